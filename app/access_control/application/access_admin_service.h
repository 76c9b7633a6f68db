#pragma once
// What the user-management, overrides and devices screens do to access records: read them from
// the local store, write a change there first, then send it to the cloud in one atomic call and
// start a sync for the owner. Nobody changes their own access here.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "access_control/application/access_admin_cloud.h"
#include "access_control/application/override_save_plan.h"
#include "models/app_user.h"
#include "models/role.h"
#include "models/user_device_row.h"
#include "models/user_permission_override.h"

struct AccessDirectory {
  QList<AppUser> users;  // sorted for display
  QList<Role> roles;     // every live role, to name a user's role
};

class AccessAdminService {
 public:
  // How a change ended after its local write.
  enum class Outcome { done, cloudFailed };

  static AccessAdminService& instance();
  static void resetForTests();
  // Frees the instance at the program's end, once nothing runs that could still use it.
  static void release();
  // Null restores the cloud service's calls.
  void setCloudForTests(std::unique_ptr<AccessAdminCloud> cloud);

  // The owner whose access records these are (the code-login owner for a staff admin).
  std::optional<QString> ownerUid() const;
  QString signedInUserId() const;
  // Why the signed-in user may not change this user's access, or empty.
  QString accessChangeRefusal(const AppUser& user) const;

  // The business's live users and roles from the local store; store errors are raised.
  AccessDirectory loadDirectory();
  QCoro::Task<Outcome> changeRole(AppUser user, QString roleId);
  QCoro::Task<Outcome> setActive(AppUser user, bool active);

  QList<UserPermissionOverride> loadOverrides(const QString& userId);
  // The owner an overrides save writes for: the sync owner, else the user's own, trimmed.
  QString overridesOwnerFor(const AppUser& user) const;
  // Writes the plan in one local transaction (all or nothing), then replaces the user's
  // overrides in the cloud; a sync starts only when the cloud took them.
  QCoro::Task<Outcome> saveOverrides(OverrideSavePlan plan, QString ownerUid);

  // Someone is signed in and the owner of the business is known.
  bool isSignedIn() const;
  // The devices of the session's business (the code-login owner for a staff admin).
  QCoro::Task<QList<UserDeviceRow>> loadDevices();
  QCoro::Task<bool> forceRelease(UserDeviceRow row);
  // The staff sign-ins of the session's business, as the cloud keeps them.
  QCoro::Task<QList<StaffSignIn>> loadSignIns();

 private:
  AccessAdminService();
  // Raises an ArgumentError with the reason when the signed-in user may not change `user`.
  void refuseLockedAccess(const AppUser& user) const;
  void refuseGrantsBeyondOwn(const OverrideSavePlan& plan) const;
  QCoro::Task<Outcome> sendAccessChange(AppUser user, std::optional<QString> roleId,
                                        std::optional<bool> isActive);
  void startSync(const QString& ownerUid) const;

  std::unique_ptr<AccessAdminCloud> cloud_;
};
