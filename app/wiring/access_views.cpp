/*
 * Thin adapters that pass calls between the sync side, access control and the business state. The
 * wrappers over a service hold only a reference, so that service has to outlive them, while calls
 * for the business state look up AppState each time. The device identity is the one value kept
 * here: it is awaited once and answered synchronously afterwards.
 */
#include "wiring/access_views.h"

#include "access_control/application/device_slot_service.h"
#include "access_control/application/permission_service.h"
#include "core/detached.h"
#include "core/errors.h"
#include "services/sync/sync_service.h"
#include "state/app_state.h"

DeviceSlotState DeviceSlotServiceView::state() const { return service_.currentState(); }

void DeviceSlotServiceView::heartbeat() {
  // The caller gets control back without waiting for the touch, and its outcome is not returned.
  startDetached(service_.heartbeat(), QStringLiteral("Device slot touch"));
}

QCoro::Task<> PermissionServiceHooks::reloadIfChanged() { co_await service_.reloadIfChanged(); }

bool PermissionServiceHooks::hasPermission(const QString& name) const {
  return service_.hasPermission(name);
}

QCoro::Task<> ResolvedDeviceIdentity::resolveNow(DeviceIdentityService& service) {
  // The assignment happens only after the await succeeds, so an exception leaves the earlier
  // value, or none, in place.
  identity_ = co_await service.resolve();
}

DeviceIdentity ResolvedDeviceIdentity::resolve() {
  if (!identity_) throw StateError(QStringLiteral("This device's identity is not known yet."));
  return *identity_;
}

QCoro::Task<bool> ProgramAccessControlHooks::syncOwner(QString ownerUid, bool forceFullPull) {
  const bool completed = co_await sync_.sync(ownerUid, forceFullPull);
  co_return completed;
}

QCoro::Task<> ProgramAccessControlHooks::refreshSettingsFromCloudIfStale(
    std::chrono::milliseconds maxAge) {
  // The cast cuts toward zero: 1500 ms becomes 1 second and 999 ms becomes 0.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(maxAge).count();
  co_await AppState::instance().refreshSettingsFromCloudIfStale(seconds);
}

void ProgramAccessControlHooks::clearOfflineAuthorization() {
  AppState::instance().clearOfflineAuthorization();
}

bool ProgramAccessControlHooks::isOfflineMode() const {
  return AppState::instance().isOfflineMode();
}

void ProgramAccessControlHooks::clearBusinessCaches() { AppState::instance().clearAllCaches(); }

void ProgramAccessControlHooks::bindUser(const QString& userId) {
  AppState::instance().bindUser(userId, false);
}

QCoro::Task<> ProgramAccessControlHooks::mergePendingGuestData() {
  co_await AppState::instance().tryPendingGuestOfflineMerge();
}
