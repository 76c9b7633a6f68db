#pragma once
// The permissions of the signed-in user for the whole application: resolved from the local
// access records, published as a PermissionState, and cached on the device.

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "access_control/application/permission_resolution.h"
#include "access_control/application/permission_set.h"
#include "access_control/application/permission_state.h"

class LocalStorageService;

class PermissionService {
 public:
  static PermissionService& instance();
  static void resetForTests();
  // Frees the instance at the program's end, once nothing runs that could still use it.
  static void release();

  PermissionStateNotifier& stateNotifier() { return notifier_; }
  const PermissionState& state() const { return notifier_.value(); }

  // Resolves and publishes; never raises (a failure is published).
  QCoro::Task<> initializeSession(QString userId);
  void initializeGuestOfflineSession(const QString& userId);
  // True when it re-resolved or cleared. Store errors reach the caller.
  QCoro::Task<bool> reloadIfChanged();
  void clear();

  bool hasPermission(const QString& name) const { return permissions_.contains(name); }
  // The signed-in user owns the business (not a staff code login, not the offline guest).
  bool isTenantOwner() const { return _isTenantOwner(); }
  bool isGuestOffline() const { return isGuestOffline_; }
  const std::optional<QString>& userId() const { return userId_; }

 private:
  PermissionService();

  bool _isTenantOwner() const;
  static PermissionSet _ownerPermissions();
  ResolvedPermissions _resolve(const QString& userId);
  ResolvedPermissions _resolveOwner(const QString& userId);
  ResolvedPermissions _resolveStaff(const QString& userId);
  void _takeOver(const ResolvedPermissions& built);
  void _cacheResolvedPermissions(const QString& userId, const ResolvedPermissions& built);
  void _publish(PermissionState state) { notifier_.setValue(std::move(state)); }

  LocalStorageService& store_;
  PermissionStateNotifier notifier_;
  PermissionSet permissions_;
  PermissionSet moduleAccesses_;
  qint64 version_ = 0;
  std::optional<QString> userId_;
  std::optional<QString> scopeOwnerUid_;
  std::optional<QString> roleId_;
  qint64 rolePermissionVersion_ = 0;
  qint64 userPermissionVersion_ = 0;
  bool isGuestOffline_ = false;
};
