/*
 * Reads access records from the local store and carries changes along one path: check that the
 * signed-in user may make the change, write it locally, send it through cloud_, then start a
 * detached sync. The identity behind the checks comes from AuthService, and what a staff admin
 * holds comes from PermissionService. A local write is not undone when the cloud refuses; the
 * caller learns of it through Outcome::cloudFailed. Role and active changes share
 * sendAccessChange, while override saves have their own order.
 */
#include "access_control/application/access_admin_service.h"

#include <QSet>

#include "access_control/application/access_control_hooks.h"
#include "access_control/application/auth_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/application/user_list.h"
#include "core/detached.h"
#include "core/errors.h"
#include "services/local_storage_service.h"

namespace {
std::unique_ptr<AccessAdminService>& processService() {
  static std::unique_ptr<AccessAdminService> service;
  return service;
}
}  // namespace

AccessAdminService::AccessAdminService() : cloud_(std::make_unique<AccessAdminCloud>()) {}

AccessAdminService& AccessAdminService::instance() {
  auto& service = processService();
  // The constructor is private, so std::make_unique could not call it. After a reset or release,
  // the next call here builds a fresh service with the default cloud.
  if (!service) service.reset(new AccessAdminService);
  return *service;
}

void AccessAdminService::resetForTests() { processService().reset(); }

void AccessAdminService::release() { processService().reset(); }

void AccessAdminService::setCloudForTests(std::unique_ptr<AccessAdminCloud> cloud) {
  cloud_ = cloud ? std::move(cloud) : std::make_unique<AccessAdminCloud>();
}

std::optional<QString> AccessAdminService::ownerUid() const {
  return AuthService::instance().syncOwnerUid();
}

QString AccessAdminService::signedInUserId() const {
  return AuthService::instance().currentUserId().value_or(QString());
}

AccessDirectory AccessAdminService::loadDirectory() {
  LocalStorageService& store = LocalStorageService::instance();
  return {sortUsersForDisplay(store.loadAppUsers()), store.loadRoles()};
}

QString AccessAdminService::accessChangeRefusal(const AppUser& user) const {
  AuthService& auth = AuthService::instance();
  // Set for a staff session alone; a password session passes no owner, which tells the rule that
  // the signed-in user is not staff.
  const std::optional<QString> staffOfOwner =
      auth.isQRUser() ? ownerUid() : std::optional<QString>();
  // The leading :: picks the free function; without it the name would resolve to this member,
  // which takes one argument.
  return ::accessChangeRefusal(user, signedInUserId(), staffOfOwner);
}

void AccessAdminService::refuseLockedAccess(const AppUser& user) const {
  const QString reason = accessChangeRefusal(user);
  if (!reason.isEmpty()) throw ArgumentError(reason);
}

void AccessAdminService::startSync(const QString& ownerUid) const {
  // The lambda captures nothing and takes the owner as a by-value parameter, which is kept in the
  // coroutine's frame. A capture would live in the temporary lambda and be gone once this
  // statement ends, while the sync may still be running.
  startDetached(
      [](QString owner) -> QCoro::Task<> {
        co_await AccessControlHooks::instance().syncOwner(owner);
      }(ownerUid),
      QStringLiteral("access change sync"));
}

QCoro::Task<AccessAdminService::Outcome> AccessAdminService::sendAccessChange(
    AppUser user, std::optional<QString> roleId, std::optional<bool> isActive) {
  const std::optional<QString> owner = ownerUid();
  // Offline, without an owner, the local change is all there is.
  if (!owner || owner->isEmpty()) co_return Outcome::done;
  const bool accepted = co_await cloud_->updateAppUserAccess(*owner, user.userId, roleId, isActive);
  // The sync starts whether or not the cloud accepted the change, unlike in saveOverrides.
  startSync(*owner);
  co_return accepted ? Outcome::done : Outcome::cloudFailed;
}

QCoro::Task<AccessAdminService::Outcome> AccessAdminService::changeRole(AppUser user,
                                                                        QString roleId) {
  // Must come before the local write, so that a refused change leaves no trace in the store. As
  // this is a coroutine, the ArgumentError surfaces when the caller awaits the task.
  refuseLockedAccess(user);
  user.roleId = roleId;
  user.permissionVersion += 1;
  user.updatedAt = DateTime::now();
  LocalStorageService::instance().upsertAppUser(user);
  co_return co_await sendAccessChange(user, roleId, std::nullopt);
}

QCoro::Task<AccessAdminService::Outcome> AccessAdminService::setActive(AppUser user, bool active) {
  refuseLockedAccess(user);
  user.isActive = active;
  user.permissionVersion += 1;
  user.updatedAt = DateTime::now();
  LocalStorageService::instance().upsertAppUser(user);
  // The unset role keeps this change to the active flag, the mirror image of changeRole.
  co_return co_await sendAccessChange(user, std::nullopt, active);
}

QList<UserPermissionOverride> AccessAdminService::loadOverrides(const QString& userId) {
  return LocalStorageService::instance().loadUserOverrides(userId);
}

QString AccessAdminService::overridesOwnerFor(const AppUser& user) const {
  const std::optional<QString> owner = ownerUid();
  // The user's own owner is used only when the session has none set.
  return (owner ? *owner : user.ownerUid).trimmed();
}

// A staff admin hands out only what they hold themselves; a grant the user already had may
// stay. The server checks the same.
void AccessAdminService::refuseGrantsBeyondOwn(const OverrideSavePlan& plan) const {
  if (!AuthService::instance().isQRUser()) return;
  const PermissionState& held = PermissionService::instance().state();
  QSet<QString> alreadyGranted;
  // The retired rows stand for what the user had before this save. If they allowed "a" and the
  // live rows allow "a" and "b", a staff admin needs to hold only "b" for the save to pass.
  for (const UserPermissionOverride& row : plan.retired) {
    if (row.allowed) alreadyGranted.insert(row.permissionName);
  }
  for (const UserPermissionOverride& row : plan.live) {
    if (row.allowed && !alreadyGranted.contains(row.permissionName) &&
        !held.can(row.permissionName)) {
      throw ArgumentError(QStringLiteral("You cannot grant a permission you do not hold: ") +
                          row.permissionName);
    }
  }
}

QCoro::Task<AccessAdminService::Outcome> AccessAdminService::saveOverrides(OverrideSavePlan plan,
                                                                           QString ownerUid) {
  refuseLockedAccess(plan.user);
  refuseGrantsBeyondOwn(plan);
  LocalStorageService& store = LocalStorageService::instance();
  store.runInTransaction([&] {
    for (UserPermissionOverride& row : plan.retired) store.upsertUserOverride(row);
    for (UserPermissionOverride& row : plan.live) store.upsertUserOverride(row);
    store.upsertAppUser(plan.user);
  });
  // Only the live rows are sent, because the call replaces the user's whole set in the cloud; the
  // retired ones matter to the local store alone.
  const bool accepted =
      co_await cloud_->replaceUserOverrides(plan.live, ownerUid, plan.user.userId);
  if (!accepted) co_return Outcome::cloudFailed;
  startSync(ownerUid);
  co_return Outcome::done;
}

bool AccessAdminService::isSignedIn() const {
  const std::optional<QString> owner = ownerUid();
  return AuthService::instance().currentUser() && owner && !owner->isEmpty();
}

QCoro::Task<QList<UserDeviceRow>> AccessAdminService::loadDevices() {
  // Also guards the dereference below: a staff session can have a user while its owner is unset.
  if (!isSignedIn()) throw StateError(QStringLiteral("Not signed in."));
  co_return co_await cloud_->pullUserDevices(*ownerUid());
}

QCoro::Task<bool> AccessAdminService::forceRelease(UserDeviceRow row) {
  co_return co_await cloud_->forceReleaseDevice(row.deviceId, row.userId);
}

QCoro::Task<QList<StaffSignIn>> AccessAdminService::loadSignIns() {
  if (!isSignedIn()) throw StateError(QStringLiteral("Not signed in."));
  co_return co_await cloud_->listSignIns(*ownerUid());
}
