/*
 * Holds one session's permissions in memory and publishes each change of them as a state. Starting
 * a session clears the old one, fixes the user and the store scope, resolves by the owner or the
 * staff path, takes the result over, publishes it and caches it. A reload compares the stored role
 * and versions with those taken over, and either leaves the session alone, resolves it again or
 * clears it. The owner test reads the session fields, so these must be set before anything is
 * resolved.
 */
#include "access_control/application/permission_service.h"

#include <QDebug>
#include <algorithm>
#include <memory>

#include "access_control/application/auth_service.h"
#include "access_control/application/permission_modules.h"
#include "models/app_user.h"
#include "models/cached_permissions.h"
#include "models/role.h"
#include "models/role_permission.h"
#include "models/user_permission_override.h"
#include "services/local_storage_service.h"

namespace {
std::unique_ptr<PermissionService>& slot() {
  static std::unique_ptr<PermissionService> service;
  return service;
}

// AppError is tried first so that its own text is used; other exceptions give only their what().
QString errorText(const std::exception& e) {
  if (const auto* app = dynamic_cast<const AppError*>(&e)) return app->toString();
  return QString::fromUtf8(e.what());
}
}  // namespace

PermissionService::PermissionService() : store_(LocalStorageService::instance()) {}

PermissionService& PermissionService::instance() {
  if (!slot()) slot().reset(new PermissionService());
  return *slot();
}

// Detached work of the old instance may still be running and point at it, so it is left alive
// rather than freed; tests only.
void PermissionService::resetForTests() { static_cast<void>(slot().release()); }

void PermissionService::release() { slot().reset(); }

bool PermissionService::_isTenantOwner() const {
  if (isGuestOffline_) return false;
  if (AuthService::instance().isQRUser()) return false;
  // Two empty optionals compare equal, so without the check on userId_ a cleared service would
  // count as the owner.
  return userId_ && !userId_->isEmpty() && userId_ == scopeOwnerUid_;
}

PermissionSet PermissionService::_ownerPermissions() {
  return PermissionSet(PermissionModules::allPermissions());
}

QCoro::Task<> PermissionService::initializeSession(QString userId) {
  // Copied before clear() empties them, so that the loading state can still carry the previous
  // permissions.
  const PermissionSet previousPermissions = permissions_;
  const PermissionSet previousModules = moduleAccesses_;
  clear();
  userId_ = userId;
  // Without a sync owner the user's own id becomes the scope, which makes anyone but a QR user the
  // tenant owner.
  scopeOwnerUid_ = AuthService::instance().syncOwnerUid().value_or(userId);
  // Decided before the try block because the handler needs it to choose between the full catalogue
  // and an empty set.
  const bool owner = _isTenantOwner();
  try {
    store_.setScope(scopeOwnerUid_);
    _publish(PermissionState::loading(userId, previousPermissions, previousModules));
    const ResolvedPermissions built = _resolve(userId);
    // The fields change before the publish, so hasPermission() already agrees with the state that
    // is announced.
    _takeOver(built);
    _publish(PermissionState::authenticated(userId, permissions_, moduleAccesses_, version_));
    _cacheResolvedPermissions(userId, built);
  } catch (const std::exception& e) {
    // An owner keeps every permission even when the store fails; version 0 marks no stored
    // version. Anyone else ends with no permissions and the error text in the state.
    if (owner) {
      ResolvedPermissions fallback{.permissions = _ownerPermissions()};
      fallback.moduleAccesses = PermissionModules::heldModuleAccesses(fallback.permissions);
      _takeOver(fallback);
      _publish(PermissionState::authenticated(userId, permissions_, moduleAccesses_, 0));
    } else {
      _takeOver(ResolvedPermissions{});
      _publish(PermissionState::authenticated(
          userId, {}, {}, 0, false, QStringLiteral("Failed to load permissions: ") + errorText(e)));
    }
  }
  // Nothing is awaited above, so this statement is what makes the function a coroutine.
  co_return;
}

ResolvedPermissions PermissionService::_resolve(const QString& userId) {
  return _isTenantOwner() ? _resolveOwner(userId) : _resolveStaff(userId);
}

ResolvedPermissions PermissionService::_resolveOwner(const QString& userId) {
  std::optional<AppUser> user;
  std::optional<Role> role;
  // The records supply only the role id and the versions here, never the permissions, so a read
  // failure is logged and the defaults below apply. If only the role read fails, the user's values
  // are still used.
  try {
    user = store_.getAppUserById(userId);
    if (user) role = store_.getRoleById(user->roleId);
  } catch (const std::exception& e) {
    qWarning() << "Owner's access records unreadable; using the full catalogue:" << e.what();
  }
  ResolvedPermissions built{.permissions = _ownerPermissions()};
  // With neither record found the versions are 1 and 0, which combine to 1,000,000.
  built.rolePermissionVersion = role ? role->permissionVersion : 1;
  built.userPermissionVersion = user ? user->permissionVersion : 0;
  if (user) built.roleId = user->roleId;
  built.moduleAccesses = PermissionModules::heldModuleAccesses(built.permissions);
  built.version = PermissionResolution::combinedVersion(built.rolePermissionVersion,
                                                        built.userPermissionVersion);
  return built;
}

ResolvedPermissions PermissionService::_resolveStaff(const QString& userId) {
  const std::optional<AppUser> user = store_.getAppUserById(userId);
  if (!user) return {};
  // Carries no permissions and a combined version of 0, but keeps the role id and user version. It
  // serves a deleted or inactive user as well as a missing or deleted role.
  const ResolvedPermissions inactive{.roleId = user->roleId,
                                     .userPermissionVersion = user->permissionVersion};
  if (user->deleted || !user->isActive) return inactive;
  const std::optional<Role> role = store_.getRoleById(user->roleId);
  if (!role || role->deleted) return inactive;

  QStringList granted;
  for (const RolePermission& row : store_.loadRolePermissions(role->roleId)) {
    granted << row.permissionName;
  }
  QList<PermissionOverrideInput> overrides;
  // Denials are passed on along with grants; resolveStaff() decides which wins.
  for (const UserPermissionOverride& row : store_.loadUserOverrides(userId)) {
    overrides.append({row.permissionName, row.allowed});
  }
  ResolvedPermissions built;
  built.permissions = PermissionResolution::resolveStaff(role->name, granted, overrides);
  built.moduleAccesses = PermissionModules::heldModuleAccesses(built.permissions);
  built.roleId = user->roleId;
  built.rolePermissionVersion = role->permissionVersion;
  built.userPermissionVersion = user->permissionVersion;
  built.version =
      PermissionResolution::combinedVersion(role->permissionVersion, user->permissionVersion);
  return built;
}

void PermissionService::_takeOver(const ResolvedPermissions& built) {
  permissions_ = built.permissions;
  moduleAccesses_ = built.moduleAccesses;
  version_ = built.version;
  roleId_ = built.roleId;
  rolePermissionVersion_ = built.rolePermissionVersion;
  userPermissionVersion_ = built.userPermissionVersion;
}

void PermissionService::_cacheResolvedPermissions(const QString& userId,
                                                  const ResolvedPermissions& built) {
  const QString owner = scopeOwnerUid_.value_or(QString()).trimmed();
  if (owner.isEmpty()) return;
  QStringList names = built.permissions.toList();
  // Sorting makes equal sets give the same cached list, whatever order their names were added in.
  std::sort(names.begin(), names.end());
  CachedPermissions cached{.userId = userId,
                           .ownerUid = owner,
                           .permissions = names,
                           .roleId = built.roleId,
                           .permissionVersion = built.version,
                           .cachedAt = DateTime::now(),
                           .isStale = false};
  store_.cachePermissions(cached);
}

void PermissionService::initializeGuestOfflineSession(const QString& userId) {
  const QString id = userId.trimmed();
  clear();
  // A blank id leaves the service signed out, since clear() has already run.
  if (id.isEmpty()) return;
  // Set after clear(), which resets the flag. While it is set, the owner test fails although user
  // and scope are the same id, and reloadIfChanged() does nothing.
  isGuestOffline_ = true;
  userId_ = id;
  scopeOwnerUid_ = id;
  store_.setScope(id);
  permissions_ = PermissionModules::offlineBusinessPermissions();
  moduleAccesses_ = PermissionModules::heldModuleAccesses(permissions_);
  version_ = 0;
  _publish(PermissionState::authenticated(id, permissions_, moduleAccesses_, 0, true));
}

QCoro::Task<bool> PermissionService::reloadIfChanged() {
  if (isGuestOffline_ || !userId_) co_return false;
  // A copy, because clear() resets userId_ while the id is still needed.
  const QString userId = *userId_;
  std::optional<QString> scope = scopeOwnerUid_;
  if (!scope) scope = AuthService::instance().syncOwnerUid();
  store_.setScope(scope.value_or(userId));

  if (_isTenantOwner()) {
    // An owner's set does not depend on stored versions, so only a name missing from the held set
    // causes a new resolve.
    const PermissionSet all = _ownerPermissions();
    bool complete = true;
    for (const QString& name : all) complete = complete && permissions_.contains(name);
    if (complete) co_return false;
    co_await initializeSession(userId);
    co_return true;
  }

  const std::optional<AppUser> user = store_.getAppUserById(userId);
  // An ended user clears the whole session here, whereas initializeSession() would publish an
  // authenticated state without permissions.
  if (!user || user->deleted || !user->isActive) {
    clear();
    co_return true;
  }
  const std::optional<Role> role = store_.getRoleById(user->roleId);
  if (!role || role->deleted) {
    clear();
    co_return true;
  }
  // Changed role or override rows are noticed only through the role id or a raised version. The
  // versions are compared one by one because the combined number repeats: user versions 5 and
  // 1,000,005 give the same one.
  const bool changed = std::optional<QString>(user->roleId) != roleId_ ||
                       role->permissionVersion != rolePermissionVersion_ ||
                       user->permissionVersion != userPermissionVersion_;
  if (!changed) co_return false;
  co_await initializeSession(userId);
  co_return true;
}

// Both ways of starting a session call this first, so a signed-out state is published before the
// new one. The fields are reset before that publish, so the service and its state agree.
void PermissionService::clear() {
  permissions_ = {};
  moduleAccesses_ = {};
  version_ = 0;
  rolePermissionVersion_ = 0;
  userPermissionVersion_ = 0;
  userId_.reset();
  scopeOwnerUid_.reset();
  roleId_.reset();
  isGuestOffline_ = false;
  _publish(PermissionState::signedOut());
}
