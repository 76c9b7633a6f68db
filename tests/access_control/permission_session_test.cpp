// Permission sessions resolved from the local access records.
#include <algorithm>

#include "access_control/access_fixture.h"
#include "access_control/application/permission_modules.h"
#include "access_control/resolution_cases.h"
#include "backend/support/run_task.h"
#include "models/app_user.h"
#include "models/cached_permissions.h"
#include "models/role.h"
#include "models/role_permission.h"
#include "models/user_permission_override.h"

namespace {

const QString kOwner = "owner-1";

// Takes the list by value, so sorting leaves the caller's list as it was.
QStringList sorted(QStringList list) {
  std::sort(list.begin(), list.end());
  return list;
}

// Fixture that writes a staff user's records, opens that user's session and then lets the
// permission service resolve them. Records have to be stored before the session is initialised,
// because the service resolves from what the store holds then.
class PermissionSessionTest : public AccessStoreTest {
 protected:
  PermissionService& permissions() { return PermissionService::instance(); }

  // A staff user of the owner on a role, stored in the owner's scope.
  void storeStaff(const QString& userId, const QString& roleName, const QStringList& grants,
                  const QList<PermissionOverrideInput>& overrides = {}, bool active = true,
                  bool roleDeleted = false, qint64 roleVersion = 1, qint64 userVersion = 1) {
    scope(kOwner);
    // The role id is built from the user id, so each user gets a role of their own and grants from
    // one case cannot leak into the next.
    Role role{.roleId = "role-" + userId,
              .name = roleName,
              .permissionVersion = roleVersion,
              .deleted = roleDeleted};
    store().upsertRole(role);
    // The permission name doubles as its id, for grants and overrides alike, so an override refers
    // to the same permission as a grant of that name.
    for (const QString& name : grants) {
      RolePermission rp{.roleId = role.roleId, .permissionId = name, .permissionName = name};
      store().upsertRolePermission(rp);
    }
    for (const auto& o : overrides) {
      UserPermissionOverride row{.userId = userId,
                                 .permissionId = o.permissionName,
                                 .permissionName = o.permissionName,
                                 .allowed = o.allowed};
      store().upsertUserOverride(row);
    }
    AppUser user{.userId = userId,
                 .roleId = role.roleId,
                 .permissionVersion = userVersion,
                 .isActive = active};
    store().upsertAppUser(user);
  }

  // Opens a staff device's session for the owner, as the code login does.
  void openStaffSession(const QString& userId) {
    AuthService::instance().setUserForQRLogin(AuthUser{userId, ""}, kOwner, "session-token",
                                              userId);
  }
};

}  // namespace

TEST_F(PermissionSessionTest, SharedResolutionCasesThroughTheStore) {
  int index = 0;
  for (const ResolutionCase& c : loadResolutionCases()) {
    // Cases share one store within this test, so each gets a fresh user: the first is staff-0 with
    // role-staff-0, the next staff-1 with role-staff-1.
    const QString userId = QString("staff-%1").arg(index++);
    storeStaff(userId, c.role, c.rolePermissions, c.overrides, c.userActive, c.roleDeleted);
    openStaffSession(userId);
    runTask(permissions().initializeSession(userId));
    const PermissionState& state = permissions().state();
    // Permissions are a set, so both sides are sorted before comparing. The module accesses on the
    // next line are compared in the order the table gives them.
    EXPECT_EQ(sorted(state.permissions.toList()), sorted(c.permissions)) << c.name.toStdString();
    EXPECT_EQ(state.moduleAccesses.toList(), c.moduleAccesses) << c.name.toStdString();
    // Holds for each case, including one with an inactive user or a deleted role: such a user ends
    // with the permissions the table lists, not with an error or a signed-out state.
    EXPECT_TRUE(state.isAuthenticated);
    EXPECT_FALSE(state.error);
  }
}

TEST_F(PermissionSessionTest, TheOwnerGetsTheCatalogueAndAVersionFromTheRecords) {
  runTask(permissions().initializeSession(kOwner));
  EXPECT_EQ(permissions().state().permissions.size(), 50);
  // No role or user row has been stored by the test yet, so this is the version an owner gets
  // without them.
  EXPECT_EQ(permissions().state().version, 1000000);
  EXPECT_TRUE(permissions().hasPermission("admin.manage_users"));

  scope(kOwner);
  Role admin{.roleId = "admin-role", .name = "admin", .permissionVersion = 3};
  store().upsertRole(admin);
  // The user version is chosen above one million to test how the two versions are combined.
  AppUser owner{
      .userId = kOwner, .roleId = "admin-role", .permissionVersion = 1000007, .isActive = true};
  store().upsertAppUser(owner);
  runTask(permissions().initializeSession(kOwner));
  // The role version counts in millions and the user version adds its remainder: 3 * 1000000 +
  // 1000007 % 1000000 = 3000007. Plain addition would give 4000007, letting a large user version
  // look like a newer role.
  EXPECT_EQ(permissions().state().version, 3000007);

  const QList<CachedPermissions> cached = db().cachedPermissions().filter().findAll();
  // The owner's session was initialised twice, yet one cached row may remain, and the checks below
  // show that it belongs to the second run.
  ASSERT_EQ(cached.size(), 1);
  EXPECT_EQ(cached.first().permissions, sorted(PermissionModules::allPermissions()));
  EXPECT_EQ(cached.first().permissionVersion, 3000007);
  EXPECT_EQ(cached.first().roleId, QString("admin-role"));
}

TEST_F(PermissionSessionTest, ReloadActsOnlyOnRealChanges) {
  // The role is stored without grants or overrides, so the sales.view checked below cannot come
  // from a permission row.
  storeStaff("s1", "viewer", {});
  openStaffSession("s1");
  runTask(permissions().initializeSession("s1"));
  ASSERT_TRUE(permissions().hasPermission("sales.view"));

  int published = 0;
  QObject::connect(&permissions().stateNotifier(), &PermissionStateNotifier::changed,
                   [&] { ++published; });
  // With unchanged records the reload reports false and publishes nothing, so listeners are not
  // woken for no reason.
  EXPECT_FALSE(runTask(permissions().reloadIfChanged()));
  EXPECT_EQ(published, 0);

  AppUser user = store().getAppUserById("s1").value();
  // A higher user version alone counts as a change, even though the resolved permissions stay the
  // same.
  user.permissionVersion += 1;
  store().upsertAppUser(user);
  EXPECT_TRUE(runTask(permissions().reloadIfChanged()));
  EXPECT_TRUE(permissions().hasPermission("sales.view"));

  // The version is not raised this time, so the reload has to notice the active flag itself.
  // Losing it resets the state to signed out rather than to an empty permission set.
  user.isActive = false;
  store().upsertAppUser(user);
  EXPECT_TRUE(runTask(permissions().reloadIfChanged()));
  EXPECT_EQ(permissions().state(), PermissionState::signedOut());
  EXPECT_FALSE(runTask(permissions().reloadIfChanged()));  // nobody held any more
}

TEST_F(PermissionSessionTest, GuestOfflineSessions) {
  // An id made of blanks is treated as no guest at all and leaves the state signed out.
  permissions().initializeGuestOfflineSession("   ");
  EXPECT_EQ(permissions().state(), PermissionState::signedOut());

  // The id is trimmed before it is stored in the state, so the expected user id has no blanks.
  permissions().initializeGuestOfflineSession(" guest-1 ");
  const PermissionState& state = permissions().state();
  EXPECT_TRUE(state.isAuthenticated);
  EXPECT_TRUE(state.isOffline);
  EXPECT_EQ(state.userId, QString("guest-1"));
  EXPECT_EQ(state.version, 0);
  // A guest gets fewer permissions than the 50 of the owner, and version 0, which keeps the
  // session apart from versions built from records.
  EXPECT_EQ(state.permissions.size(), 45);
  EXPECT_EQ(state.moduleAccesses.size(), 6);
  // A guest session has nothing to reload and leaves no cached row behind, so it lives only in the
  // service's state.
  EXPECT_FALSE(runTask(permissions().reloadIfChanged()));
  EXPECT_TRUE(db().cachedPermissions().filter().findAll().isEmpty());
}
