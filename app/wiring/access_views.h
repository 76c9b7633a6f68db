#pragma once
// The access-control services as the sync run and the mutation engine see them, and the
// access-control services' own calls into the sync run and the business state.

#include <optional>

#include "access_control/application/access_control_hooks.h"
#include "access_control/application/device_identity_service.h"
#include "services/sync/device_identity_view.h"
#include "services/sync/device_slot_view.h"
#include "services/sync/permission_hooks.h"

class DeviceSlotService;
class PermissionService;
class SyncService;

class DeviceSlotServiceView : public DeviceSlotView {
 public:
  explicit DeviceSlotServiceView(DeviceSlotService& service) : service_(service) {}
  DeviceSlotState state() const override;
  void heartbeat() override;

 private:
  DeviceSlotService& service_;
};

class PermissionServiceHooks : public PermissionHooks {
 public:
  explicit PermissionServiceHooks(PermissionService& service) : service_(service) {}
  QCoro::Task<> reloadIfChanged() override;
  bool hasPermission(const QString& name) const override;

 private:
  PermissionService& service_;
};

// The engine asks for the identity synchronously, while resolving it may touch the store; so it
// is resolved once when the services are wired and handed out from here.
class ResolvedDeviceIdentity : public DeviceIdentityView {
 public:
  QCoro::Task<> resolveNow(DeviceIdentityService& service);
  // Raises a StateError before resolveNow completed.
  DeviceIdentity resolve() override;

 private:
  std::optional<DeviceIdentity> identity_;
};

// Sync runs go to the program's sync service; the offline flag, the offline authorization and
// the settings refresh to the business state.
class ProgramAccessControlHooks : public AccessControlHooks {
 public:
  explicit ProgramAccessControlHooks(SyncService& sync) : sync_(sync) {}
  QCoro::Task<bool> syncOwner(QString ownerUid, bool forceFullPull) override;
  QCoro::Task<> refreshSettingsFromCloudIfStale(std::chrono::milliseconds maxAge) override;
  void clearOfflineAuthorization() override;
  bool isOfflineMode() const override;
  void clearBusinessCaches() override;
  void bindUser(const QString& userId) override;
  QCoro::Task<> mergePendingGuestData() override;

 private:
  SyncService& sync_;
};
