// The access tables' pulls, pushes and procedures against the private backend.
#include "access_control/application/access_sync.h"
#include "access_control/cloud_fixture.h"

namespace {

// Runs the access tables' pushes, pulls and server procedures against the backend, signed in as an
// owner. SetUp signs in once the base fixture is ready and keeps the returned user, whose uid then
// goes into the rows a test writes and the pulls that read them back. Tests push through the
// CloudService singleton, pull with a lower time bound and check which rows and values return. The
// last two also work through the local store: one repairs a duplicate role, the other carries rows
// out and back through the sync hooks.
class AccessRowsCloudTest : public AccessCloudTest {
 protected:
  // The base set-up runs first, and the sign-in is run to its end here, so owner() has a uid
  // before a test body starts.
  void SetUp() override {
    AccessCloudTest::SetUp();
    user_ = runTask(auth().signInWithEmailAndPassword(newOwnerEmail(), kPassword));
  }
  CloudService& cloud() { return CloudService::instance(); }
  QString owner() const { return user_.uid; }
  // Worked out afresh at each call. One day back takes in whatever the running test has just
  // written.
  static DateTime since() { return DateTime::now().addDays(-1); }

  AuthUser user_;
};

}  // namespace

TEST_F(AccessRowsCloudTest, EveryTableRoundTrips) {
  // Going through whole microseconds drops anything finer, so the exact comparison of updatedAt
  // after the pull cannot fail on precision.
  const DateTime t = DateTime::fromMicrosSinceEpoch(DateTime::now().microsecondsSinceEpoch());
  Role role{.roleId = newId(),
            .ownerUid = owner(),
            .name = "cashier",
            .description = "Till",
            .permissionVersion = 7,
            .createdAt = t,
            .updatedAt = t};
  // The role goes up first because the role permission and the user below name its id.
  runTask(cloud().pushRoles({role}));
  RolePermission rp{.rolePermissionId = newId(),
                    .ownerUid = owner(),
                    .roleId = role.roleId,
                    .permissionId = "perm-1",
                    .permissionName = "sales.view",
                    .createdAt = t,
                    .updatedAt = t};
  // The copy keeps rp's rolePermissionId and differs only in its permission id, two spaces: not an
  // empty string, yet it counts as blank.
  RolePermission blank = rp;
  blank.permissionId = "  ";
  runTask(cloud().pushRolePermissions({rp, blank}));
  // An inactive user is still returned by the pull, with the flag off, rather than being filtered
  // out.
  AppUser user{.userId = "qr_" + newId(),
               .ownerUid = owner(),
               .email = "s@x",
               .name = "Sara",
               .roleId = role.roleId,
               .permissionVersion = 3,
               .isActive = false,
               .createdAt = t,
               .updatedAt = t};
  runTask(cloud().pushAppUsers({user}));
  UserPermissionOverride o{.overrideId = newId(),
                           .ownerUid = owner(),
                           .userId = user.userId,
                           .permissionId = "perm-1",
                           .permissionName = "sales.view",
                           .allowed = true,
                           .reason = "cover",
                           .createdAt = t,
                           .updatedAt = t};
  runTask(cloud().pushUserOverrides({o}));
  Permission p{.permissionId = newId(),
               .ownerUid = owner(),
               .name = "sales.view",
               .resource = "sales",
               .action = "view",
               .createdAt = t,
               .updatedAt = t};
  runTask(cloud().pushPermissions({p}));

  const QList<Role> roles = runTask(cloud().pullRoles(owner(), since()));
  ASSERT_EQ(roles.size(), 1);
  EXPECT_EQ(roles.first().name, "cashier");
  EXPECT_EQ(roles.first().permissionVersion, 7);
  // The device's own updatedAt comes back unchanged, although the pull does not choose its rows by
  // that stamp, as the next test shows.
  EXPECT_EQ(roles.first().updatedAt, t);
  const QList<RolePermission> rps = runTask(cloud().pullRolePermissions(owner(), since()));
  ASSERT_EQ(rps.size(), 1);  // the blank permission id was never sent
  EXPECT_EQ(rps.first().permissionName, "sales.view");
  const QList<AppUser> users = runTask(cloud().pullAppUsers(owner(), since()));
  ASSERT_EQ(users.size(), 1);
  EXPECT_EQ(users.first().name, QString("Sara"));
  EXPECT_FALSE(users.first().isActive);
  const QList<UserPermissionOverride> overrides =
      runTask(cloud().pullUserOverrides(owner(), since()));
  ASSERT_EQ(overrides.size(), 1);
  EXPECT_EQ(overrides.first().reason, QString("cover"));
  // Permissions are read back by name, not by time. The padded and the plain sales.view lead to
  // the same single row, while the empty and the unknown name add nothing, so four names give one
  // result.
  const QList<Permission> found = runTask(
      cloud().fetchPermissionsByNames(owner(), {" sales.view ", "sales.view", "", "missing"}));
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found.first().resource, "sales");
  // A lower bound one day ahead leaves out the role just written.
  EXPECT_TRUE(runTask(cloud().pullRoles(owner(), DateTime::now().addDays(1))).isEmpty());
  // The only user pushed here has a qr_ id, so looking up the owner's uid finds no row and gives
  // an empty result instead of an error.
  EXPECT_FALSE(runTask(cloud().pullSingleAppUser(owner())));
}

// Rows written now by a device whose clock runs a month behind still reach the next pull.
TEST_F(AccessRowsCloudTest, PullsFollowTheServersWriteTimeNotTheDevicesClock) {
  // Thirty days back lies well outside since(), which reaches back one day. If the pulls went by
  // these device stamps, each of the four sizes below would be 0 instead of 1.
  const DateTime slow = DateTime::now().addDays(-30);
  const QString roleId = newId();
  runTask(cloud().pushRoles({Role{.roleId = roleId,
                                  .ownerUid = owner(),
                                  .name = "late",
                                  .permissionVersion = 1,
                                  .createdAt = slow,
                                  .updatedAt = slow}}));
  runTask(cloud().pushRolePermissions({RolePermission{.rolePermissionId = newId(),
                                                      .ownerUid = owner(),
                                                      .roleId = roleId,
                                                      .permissionId = "sales.view",
                                                      .permissionName = "sales.view",
                                                      .createdAt = slow,
                                                      .updatedAt = slow}}));
  runTask(cloud().pushAppUsers({AppUser{.userId = newId(),
                                        .ownerUid = owner(),
                                        .email = "late@example.com",
                                        .roleId = roleId,
                                        .createdAt = slow,
                                        .updatedAt = slow}}));
  // This override gives its permission by name only, without a permissionId, and is still stored
  // and pulled.
  runTask(cloud().pushUserOverrides({UserPermissionOverride{.overrideId = newId(),
                                                            .ownerUid = owner(),
                                                            .userId = owner(),
                                                            .permissionName = "sales.view",
                                                            .createdAt = slow,
                                                            .updatedAt = slow}}));
  EXPECT_EQ(runTask(cloud().pullRoles(owner(), since())).size(), 1);
  EXPECT_EQ(runTask(cloud().pullRolePermissions(owner(), since())).size(), 1);
  EXPECT_EQ(runTask(cloud().pullAppUsers(owner(), since())).size(), 1);
  EXPECT_EQ(runTask(cloud().pullUserOverrides(owner(), since())).size(), 1);
}

// The calls share one role and one user row, so their order matters: the role is removed near the
// end, and the final pull reads the mark that removal left.
TEST_F(AccessRowsCloudTest, ProceduresAnswerTheirMainPathAndARefusal) {
  Role role{.roleId = newId(), .ownerUid = owner(), .name = "cashier"};
  runTask(cloud().pushRoles({role}));
  // The user id is the owner's own uid, which makes the signed-in caller the target of the
  // override and access calls below.
  AppUser owned{.userId = owner(),
                .ownerUid = owner(),
                .email = "o",
                .roleId = role.roleId,
                .isActive = true};
  runTask(cloud().pushAppUsers({owned}));
  EXPECT_EQ(runTask(cloud().pullSingleAppUser(owner()))->roleId, role.roleId);

  RolePermission rp{.ownerUid = owner(),
                    .roleId = role.roleId,
                    .permissionId = "perm-2",
                    .permissionName = "expenses.view"};
  EXPECT_TRUE(runTask(cloud().replaceRolePermissionsAtomic(owner(), role.roleId, {rp})));
  // An unknown role is answered with false, not with an exception, even though the rows offered
  // are the same ones just accepted.
  EXPECT_FALSE(runTask(cloud().replaceRolePermissionsAtomic(owner(), "no-role", {rp})));

  UserPermissionOverride live{.permissionName = "sales.view", .allowed = true};
  UserPermissionOverride gone{.permissionName = "sales.delete", .deleted = true};
  // No caller changes its own overrides; nothing of the refused call reaches the cloud.
  EXPECT_FALSE(
      runTask(cloud().replaceUserPermissionOverridesAtomic({live, gone}, owner(), owner())));
  EXPECT_TRUE(runTask(cloud().pullUserOverrides(owner(), since())).isEmpty());
  // Here the target is not the caller but an id that no user row in this test carries, and the
  // answer is again false.
  EXPECT_FALSE(runTask(cloud().replaceUserPermissionOverridesAtomic({live}, owner(), "nobody")));

  // Nor its own access record.
  EXPECT_FALSE(runTask(cloud().updateAppUserAccessAtomic(owner(), owner(), std::nullopt, true)));
  // The call above leaves the role out and passes true; this one passes only a role, and one that
  // does not exist. Both are refused by the returned value.
  EXPECT_FALSE(
      runTask(cloud().updateAppUserAccessAtomic(owner(), owner(), "no-role", std::nullopt)));

  runTask(cloud().deleteRolePermissionsForRole(owner(), role.roleId));
  // This procedure returns nothing to test, so a refusal arrives as a StateError whose message
  // joins the procedure's name and the reason.
  try {
    runTask(cloud().deleteRolePermissionsForRole("someone-else", role.roleId));
    // Without this line a call that wrongly went through would leave the test passing, since the
    // checks sit in the catch block.
    ADD_FAILURE() << "another owner's call must be refused";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), "soft_delete_role_permissions_for_role failed: forbidden");
  }
  EXPECT_TRUE(runTask(cloud().softDeleteRoleAtomic(owner(), role.roleId)));
  EXPECT_FALSE(runTask(cloud().softDeleteRoleAtomic(owner(), "no-role")));
  // Removal only marks the row. It is still pulled, with deleted set, which is how another device
  // can learn that the role is gone.
  EXPECT_TRUE(runTask(cloud().pullRoles(owner(), since())).first().deleted);
}

TEST_F(AccessRowsCloudTest, RolesTheServerRefusesAreNamedAfterTheRowByRowRetry) {
  // A role naming another owner is refused under row-level security; a role id another owner
  // holds is no obstacle, since role ids are keyed within their owner.
  OwnerSession stranger;
  const QString taken = newId();
  // Written through the stranger's own client, because the row names the stranger as its owner and
  // the test's signed-in owner could not store it.
  runTask(stranger.client->from("roles").upsert(
      QJsonArray{QJsonObject{{"id", taken},
                             {"owner_uid", stranger.uid},
                             {"name", "x"},
                             {"updated_at", DateTime::now().toCloudText()}}},
      "id"));
  // The same role id as the stranger's row but under this owner, so the two differ only by owner
  // when the server looks for a conflict.
  Role mine{.roleId = taken, .ownerUid = owner(), .name = "mine"};
  Role foreign{.roleId = newId(), .ownerUid = stranger.uid, .name = "foreign"};
  try {
    // One acceptable and one refused role travel in the same push. The error must name the refused
    // id alone, and the acceptable role must be stored even though the call throws.
    runTask(cloud().pushRoles({mine, foreign}));
    ADD_FAILURE() << "the refused role must be reported";
  } catch (const StateError& e) {
    EXPECT_TRUE(e.message().contains(foreign.roleId));
    EXPECT_FALSE(e.message().contains(taken));
  }
  const QList<Role> stored = runTask(cloud().pullRoles(owner(), since()));
  // The size of 1 also shows that the stranger's role with the same id does not leak into this
  // owner's pull.
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored.first().roleId, taken);
  EXPECT_EQ(stored.first().name, "mine");
}

TEST_F(AccessRowsCloudTest, TheRoleRepairIsMirroredOnline) {
  scope(owner());
  // The id follows from the owner and the role name, so the test can work it out without searching
  // for the role.
  const QString canonical = UserOnboardingService::deterministicRoleId(owner(), "manager");
  const QString duplicate = newId();
  // Both roles exist in the cloud already, as two devices would have pushed them.
  Role keeper = store().getRoleById(canonical).value();
  // The name differs from the default role's only in its capital letter and still counts as a
  // duplicate.
  Role dup{.roleId = duplicate, .ownerUid = owner(), .name = "Manager"};
  store().upsertRole(dup);
  RolePermission rp{.ownerUid = owner(),
                    .roleId = duplicate,
                    .permissionId = "perm-3",
                    .permissionName = "sales.create"};
  store().upsertRolePermission(rp);
  runTask(cloud().pushRoles({keeper, dup}));
  runTask(cloud().pushRolePermissions({rp}));

  // Two manager roles become one, so the repair reports 1.
  EXPECT_EQ(runTask(UserOnboardingService::instance().dedupeDefaultRoles(owner())), 1);
  bool duplicateDeleted = false;
  for (const Role& r : runTask(cloud().pullRoles(owner(), since()))) {
    if (r.roleId == duplicate) duplicateDeleted = r.deleted;
  }
  EXPECT_TRUE(duplicateDeleted);
  QStringList keeperNames;
  for (const RolePermission& row : runTask(cloud().pullRolePermissions(owner(), since()))) {
    if (row.roleId == canonical && !row.deleted) keeperNames << row.permissionName;
    if (row.roleId == duplicate) {
      EXPECT_TRUE(row.deleted);
    }
  }
  // The only permission pushed belonged to the duplicate, so a live sales.create under the
  // canonical role can only have come from the repair moving it there.
  EXPECT_EQ(keeperNames, QStringList{"sales.create"});
  EXPECT_EQ(hooks_.syncs, 1);
}

// Follows access rows round the whole loop: store, loadChanged, push, cleared store, pull, merge,
// store. Roles are pushed before the users and permissions that refer to them.
TEST_F(AccessRowsCloudTest, TheSyncHooksCarryLocalAccessRowsToTheCloudAndBack) {
  AccessControlSyncHooks hooks(cloud(), store());
  scope(owner());
  // After the sign-in's own default roles.
  const DateTime before = DateTime::now();
  // None of these rows sets ownerUid, yet the later pull for owner() returns them, so the owner is
  // filled in before they reach the cloud.
  Role role{.roleId = newId(), .name = "packer"};
  store().upsertRole(role);
  AppUser user{.userId = "qr_" + newId(), .email = "p@x", .roleId = role.roleId};
  store().upsertAppUser(user);
  RolePermission permission{.rolePermissionId = newId(),
                            .roleId = role.roleId,
                            .permissionId = "perm-1",
                            .permissionName = "sales.view"};
  store().upsertRolePermission(permission);

  // The same bound serves this local read and the cloud pull below. Rows written before it, such
  // as the default roles, stay out, which leaves exactly one row in each list.
  const AccessRows local = hooks.loadChanged(before);
  ASSERT_EQ(local.roles.size(), 1);
  ASSERT_EQ(local.appUsers.size(), 1);
  ASSERT_EQ(local.rolePermissions.size(), 1);
  runTask(hooks.pushRoles(local.roles));
  runTask(hooks.pushAppUsers(local.appUsers));
  runTask(hooks.pushRolePermissions(local.rolePermissions));

  // A second device of the owner: an empty store that pulls and merges.
  runTask(store().clearAll());
  scope(owner());
  const AccessRows pulled = runTask(hooks.pull(owner(), before));
  ASSERT_EQ(pulled.roles.size(), 1);
  // value(0) gives a default row when the list is empty, so a missing row shows up as a failed
  // comparison and not as an out-of-range access.
  EXPECT_EQ(pulled.appUsers.value(0).userId, user.userId);
  EXPECT_EQ(pulled.rolePermissions.value(0).permissionName, "sales.view");
  hooks.merge(pulled);
  // Stops the test here if the merge did not bring the role in, because the next line dereferences
  // the result.
  ASSERT_TRUE(store().getRoleById(role.roleId));
  EXPECT_EQ(store().getRoleById(role.roleId)->name, "packer");
  EXPECT_EQ(store().getAppUserById(user.userId).value_or(AppUser{}).roleId, role.roleId);
  EXPECT_EQ(store().loadRolePermissions(role.roleId).size(), 1);
}
