// Onboarding of an owner and the repair of duplicate roles, on a device that works offline.
#include "access_control/access_fixture.h"
#include "backend/support/run_task.h"
#include "models/app_user.h"
#include "models/role.h"
#include "models/role_permission.h"

namespace {

const QString kOwner = "owner-1";

// Fixture for onboarding and role repair without a cloud. Its helpers write roles and read back
// grants in the owner's scope, while the tests drive the service itself.
class OnboardingTest : public AccessStoreTest {
 protected:
  // The base set-up runs first, so the offline hooks installed here are the ones left in place
  // when a test body starts.
  void SetUp() override {
    AccessStoreTest::SetUp();
    AccessControlHooks::setInstance(std::make_unique<OfflineHooks>());
  }
  UserOnboardingService& onboarding() { return UserOnboardingService::instance(); }
  static QString idOf(const QString& name) {
    return UserOnboardingService::deterministicRoleId(kOwner, name);
  }

  // Stores a role with one permission row per grant, and leaves the store scoped to the owner,
  // which later store calls in a test rely on. The creation time also becomes the update time, so
  // a test can make one role older than another by passing a date.
  Role addRole(const QString& id, const QString& name, const QStringList& grants,
               const DateTime& createdAt = DateTime::now()) {
    scope(kOwner);
    Role role{.roleId = id, .name = name, .createdAt = createdAt, .updatedAt = createdAt};
    store().upsertRole(role);
    for (const QString& grant : grants) {
      RolePermission rp{.roleId = id, .permissionId = "p-" + grant, .permissionName = grant};
      store().upsertRolePermission(rp);
    }
    return role;
  }
  // Sorted, so a test can compare the result with a literal list whatever order the store returns.
  QStringList grantsOf(const QString& roleId) {
    scope(kOwner);
    QStringList names;
    for (const RolePermission& rp : store().loadRolePermissions(roleId)) names << rp.permissionName;
    names.sort();
    return names;
  }
  // Reads the role table directly, because a lookup through the store returns nothing for a role
  // marked deleted. An id with no row also gives false, so a true result proves that the row is
  // still there and carries the mark.
  bool isDeleted(const QString& roleId) {
    for (const Role& role : db().roles().filter().findAll()) {
      if (role.roleId == roleId) return role.deleted;
    }
    return false;
  }
};

}  // namespace

TEST_F(OnboardingTest, FirstOfflineSignInMakesTheDefaultRolesAndTheOwner) {
  const std::optional<AppUser> user = runTask(onboarding().onboardUser("o@example.com", kOwner));
  ASSERT_TRUE(user);
  EXPECT_EQ(user->name, QString("Admin"));
  EXPECT_EQ(user->roleId, idOf("admin"));
  EXPECT_TRUE(user->isActive);

  scope(kOwner);
  const QList<Role> roles = store().loadRoles();
  // A hard stop, since the loop below would pass without checking anything on an empty list.
  ASSERT_EQ(roles.size(), 3);
  const QHash<QString, QString> descriptions = {
      {"admin", "Full system access for authenticated email/password users"},
      {"viewer", "Read-only access - can view business data"},
      {"manager", "Can manage daily operations and transactions"},
  };
  for (const Role& role : roles) {
    EXPECT_EQ(role.roleId, idOf(role.name));
    EXPECT_EQ(role.description, descriptions.value(role.name)) << role.name.toStdString();
    // Of the three defaults, admin and viewer are system roles and manager is not.
    EXPECT_EQ(role.isSystemRole, role.name != "manager");
  }
  // Roles made by onboarding already sit under their deterministic ids, so the repair has nothing
  // to merge.
  EXPECT_EQ(runTask(onboarding().dedupeDefaultRoles(kOwner)), 0);
  // A second sign-in changes nothing.
  const std::optional<AppUser> again = runTask(onboarding().onboardUser("o@example.com", kOwner));
  // A rewrite of the owner raises the version by one, so equal version and update time show that
  // the stored row was left alone.
  EXPECT_EQ(again->permissionVersion, user->permissionVersion);
  EXPECT_EQ(again->updatedAt, user->updatedAt);
}

TEST_F(OnboardingTest, AnOwnerWithBlanksInTheNameIsRewrittenOnce) {
  runTask(onboarding().onboardUser("o@example.com", kOwner));
  AppUser user = store().getAppUserById(kOwner).value();
  // Blanks around a stored name make the owner row count as needing a rewrite: the name is trimmed
  // and the version goes up by exactly one.
  user.name = "  Sam  ";
  store().upsertAppUser(user);
  const AppUser fixed = runTask(onboarding().onboardUser("o@example.com", kOwner)).value();
  EXPECT_EQ(fixed.name, QString("Sam"));
  EXPECT_EQ(fixed.permissionVersion, user.permissionVersion + 1);
}

TEST_F(OnboardingTest, AMissingViewerIsNotRecreatedForAStoredOwner) {
  runTask(onboarding().onboardUser("o@example.com", kOwner));
  Role viewer = store().getRoleById(idOf("viewer")).value();
  // The role is only marked deleted. With the owner already stored, the next sign-in must respect
  // that mark and not build the default role again.
  viewer.deleted = true;
  store().upsertRole(viewer);
  runTask(onboarding().onboardUser("o@example.com", kOwner));
  EXPECT_FALSE(store().getRoleById(idOf("viewer")));
}

TEST_F(OnboardingTest, RepairKeepsTheCanonicalRoleAndMovesUsers) {
  // The names differ in case only, and the repair treats them as the same role. This one already
  // has the deterministic id, so it is kept and the other is folded into it.
  addRole(idOf("manager"), "Manager", {"sales.view"});
  addRole("other-manager", "manager", {"sales.view", "sales.create"});
  AppUser staff{
      .userId = "s1", .roleId = "other-manager", .permissionVersion = 4, .isActive = true};
  store().upsertAppUser(staff);

  EXPECT_EQ(runTask(onboarding().dedupeDefaultRoles(kOwner)), 1);
  // The keeper ends with the union of both grant lists: it had sales.view and gains sales.create
  // from the duplicate.
  EXPECT_EQ(grantsOf(idOf("manager")), (QStringList{"sales.create", "sales.view"}));
  EXPECT_TRUE(isDeleted("other-manager"));
  EXPECT_TRUE(grantsOf("other-manager").isEmpty());
  scope(kOwner);
  const AppUser moved = store().getAppUserById("s1").value();
  EXPECT_EQ(moved.roleId, idOf("manager"));
  // Moving a user to another role raises the user's version, here from 4 to 5.
  EXPECT_EQ(moved.permissionVersion, 5);
  EXPECT_EQ(runTask(onboarding().dedupeDefaultRoles(kOwner)), 0);
}

// No stored role has the deterministic viewer id here, so the repair has to create the keeper. v-b
// and v-c tie at five grants and v-b is one day older; v-a has two grants and is the youngest.
TEST_F(OnboardingTest, RepairBuildsAKeeperFromTheRichestOldestRole) {
  const DateTime t1 = DateTime::local(2025, 1, 1);
  addRole("v-a", "viewer", {"a", "b"}, t1.addDays(2));
  addRole("v-b", "viewer", {"a", "b", "c", "d", "e"}, t1);
  addRole("v-c", "viewer", {"a", "b", "c", "d", "f"}, t1.addDays(1));

  // The count covers all three stored roles, since the keeper is a new row and not one of them.
  EXPECT_EQ(runTask(onboarding().dedupeDefaultRoles(kOwner)), 3);
  const Role keeper = store().getRoleById(idOf("viewer")).value();
  EXPECT_EQ(keeper.name, "viewer");
  // Neither big role is enough alone: v-b lacks f and v-c lacks e, so the six grants appear only
  // if the duplicates are merged.
  EXPECT_EQ(grantsOf(idOf("viewer")), (QStringList{"a", "b", "c", "d", "e", "f"}));
  for (const char* id : {"v-a", "v-b", "v-c"}) EXPECT_TRUE(isDeleted(id)) << id;
  EXPECT_EQ(runTask(onboarding().dedupeDefaultRoles(kOwner)), 0);
}
