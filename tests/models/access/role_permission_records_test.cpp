// Roles, permissions, role permissions and per-user overrides: stored form, absent values,
// key indexes and the queries the permission model relies on.
#include <gtest/gtest.h>

#include "models/permission.h"
#include "models/role.h"
#include "models/role_permission.h"
#include "models/user_permission_override.h"
#include "store_fixture.h"

namespace {

// Covers roles, permissions, role permissions and per-user overrides, from their schemas and
// constructor defaults to their behaviour in the store. The schema tests need no database; the
// others save records through StoreFixture, clear columns to see the fallbacks, and query through
// the generated filters. Together they show that a record is identified by its text key, that
// putting it writes the id back into the object, and that filters compare text exactly and times
// strictly.
class RolePermissionRecordsTest : public ::testing::Test, protected StoreFixture {};

TEST(RolePermissionSchemaTest, PropertyNumbersAndIndexes) {
  EXPECT_EQ(propertyNames<Role>(),
            QStringList({"createdAt", "deleted", "deletedAt", "description", "isSystemRole", "name",
                         "ownerUid", "permissionVersion", "roleId", "updatedAt"}));
  EXPECT_EQ(propertyNames<Permission>(),
            QStringList({"action", "createdAt", "deleted", "deletedAt", "description", "name",
                         "ownerUid", "permissionId", "resource", "updatedAt"}));
  EXPECT_EQ(propertyNames<RolePermission>(),
            QStringList({"createdAt", "deleted", "deletedAt", "ownerUid", "permissionId",
                         "permissionName", "roleId", "rolePermissionId", "updatedAt"}));
  EXPECT_EQ(
      propertyNames<UserPermissionOverride>(),
      QStringList({"allowed", "createdAt", "deleted", "deletedAt", "overrideId", "ownerUid",
                   "permissionId", "permissionName", "reason", "updatedAt", "userId", "version"}));

  // Only the key index of each type carries "!". The combined indexes do not, so two roles may
  // share a name and an owner, as roles x and y do in the last test.
  EXPECT_EQ(indexNames<Role>(), QStringList({"roleId!", "ownerUid", "name_ownerUid", "deleted"}));
  EXPECT_EQ(indexNames<Permission>(),
            QStringList({"permissionId!", "ownerUid", "name_ownerUid", "deleted"}));
  EXPECT_EQ(indexNames<RolePermission>(), QStringList({"rolePermissionId!", "ownerUid",
                                                       "roleId_permissionId_ownerUid", "deleted"}));
  EXPECT_EQ(indexNames<UserPermissionOverride>(),
            QStringList({"overrideId!", "ownerUid", "userId_permissionId_ownerUid", "deleted"}));
}

TEST(RolePermissionSchemaTest, ConstructorDefaults) {
  // No roleId is given, so each object makes its own, and two otherwise equal roles still differ
  // by key.
  const Role a{.name = QStringLiteral("viewer"), .description = QStringLiteral("Reads")};
  const Role b{.name = QStringLiteral("viewer"), .description = QStringLiteral("Reads")};
  EXPECT_NE(a.roleId, b.roleId);
  EXPECT_EQ(a.roleId.size(), 36);
  EXPECT_EQ(a.ownerUid, QString());
  EXPECT_FALSE(a.isSystemRole);
  EXPECT_EQ(a.permissionVersion, 1);
  EXPECT_FALSE(a.deleted);
  EXPECT_FALSE(a.deletedAt);
  EXPECT_GE(a.updatedAt, a.createdAt);
  // The id keeps this marker until a put assigns a real one.
  EXPECT_EQ(a.id, db::kAutoIncrement);

  const Role given{.roleId = QString(), .name = QString(), .description = QString()};
  EXPECT_EQ(given.roleId, QString());  // a given key is kept, empty included

  const UserPermissionOverride o{.ownerUid = QStringLiteral("o"),
                                 .userId = QStringLiteral("u"),
                                 .permissionName = QStringLiteral("sales.create"),
                                 .allowed = true};
  EXPECT_EQ(o.version, 1);
  EXPECT_FALSE(o.reason);
}

TEST_F(RolePermissionRecordsTest, StoredRolesReadBackAndAbsentValuesFollowTheirRules) {
  auto roles = collection<Role>();
  // Version 7 and the system flag differ from the fallbacks 1 and false, so the checks after
  // clearing cannot pass on leftover values. The creation time carries 6 milliseconds and 7
  // microseconds, so equality on reading back needs full precision.
  Role role{.roleId = QStringLiteral("r1"),
            .ownerUid = QStringLiteral("owner"),
            .name = QStringLiteral("manager"),
            .description = QStringLiteral("Runs the shop"),
            .isSystemRole = true,
            .permissionVersion = 7,
            .createdAt = DateTime::local(2024, 1, 2, 3, 4, 5, 6, 7),
            .updatedAt = DateTime::local(2024, 2, 2),
            .deleted = true,
            .deletedAt = DateTime::utc(2024, 2, 2, 10)};
  const qint64 id = roles.putByKey(role);
  // The id is both returned and written into the object, which is why putByKey needs a record it
  // can change.
  EXPECT_EQ(role.id, id);

  auto back = roles.get(id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->roleId, QStringLiteral("r1"));
  EXPECT_EQ(back->name, QStringLiteral("manager"));
  EXPECT_TRUE(back->isSystemRole);
  EXPECT_EQ(back->permissionVersion, 7);
  EXPECT_EQ(back->createdAt, role.createdAt);
  // createdAt was given as local time and must come back as local, not just as the same instant.
  EXPECT_FALSE(back->createdAt.isUtc());
  EXPECT_TRUE(back->deleted);
  EXPECT_EQ(back->deletedAt, role.deletedAt);

  clearColumn(QStringLiteral("Role"), QStringLiteral("permissionVersion"));
  clearColumn(QStringLiteral("Role"), QStringLiteral("createdAt"));
  clearColumn(QStringLiteral("Role"), QStringLiteral("deletedAt"));
  clearColumn(QStringLiteral("Role"), QStringLiteral("isSystemRole"));
  // Must be loaded again: the earlier copy does not follow changes made to the columns.
  back = roles.get(id);
  EXPECT_EQ(back->permissionVersion, 1);
  // A time that cannot be none falls back to the store's null time, while the optional deletedAt
  // simply becomes none.
  EXPECT_EQ(back->createdAt, DateTime::storeNull());
  EXPECT_FALSE(back->deletedAt);
  EXPECT_FALSE(back->isSystemRole);
  const int versionNo = Role::schema().indexOf(QStringLiteral("permissionVersion"));
  // The single-property read gives the same fallback of 1 as the full load.
  EXPECT_EQ(roles.readProperty(id, versionNo)->value<qint64>(), 1);
}

TEST_F(RolePermissionRecordsTest, OverrideAbsentVersionAndReason) {
  auto overrides = collection<UserPermissionOverride>();
  // No overrideId is given, so the record is looked up by owner and user instead of by key.
  UserPermissionOverride o{.ownerUid = QStringLiteral("owner"),
                           .userId = QStringLiteral("u1"),
                           .permissionId = QString(),
                           .permissionName = QStringLiteral("sales.delete"),
                           .allowed = false,
                           .reason = QStringLiteral("too risky"),
                           .version = 4};
  overrides.putByKey(o);
  clearColumn(QStringLiteral("UserPermissionOverride"), QStringLiteral("version"));
  clearColumn(QStringLiteral("UserPermissionOverride"), QStringLiteral("reason"));

  auto query = overrides.filter();
  const auto found = UserPermissionOverrideQueryFilter::userIdEqualTo(
                         query.ownerUidEqualTo(QStringLiteral("owner")), QStringLiteral("u1"))
                         .findAll();
  // Stops the test here if nothing was found, since indexing an empty list below would be
  // undefined.
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].version, 1);
  EXPECT_FALSE(found[0].reason);
  // An empty permissionId stays an empty string and is not turned into something else.
  EXPECT_EQ(found[0].permissionId, QString());
  EXPECT_FALSE(found[0].allowed);
}

TEST_F(RolePermissionRecordsTest, KeyIndexRefusesPlainInsertAndPutReplaces) {
  auto permissions = collection<Permission>();
  Permission first{.permissionId = QStringLiteral("p1"),
                   .ownerUid = QStringLiteral("o"),
                   .name = QStringLiteral("sales.create"),
                   .description = QStringLiteral("Create sales"),
                   .resource = QStringLiteral("sales"),
                   .action = QStringLiteral("create")};
  permissions.putByKey(first);
  Permission second = first;
  // The copy also took over first.id. Resetting it makes the insert a real duplicate of key "p1"
  // and forces the put to find the record by that key.
  second.id = db::kAutoIncrement;
  second.description = QStringLiteral("Second");
  EXPECT_ANY_THROW(permissions.insert(second));
  permissions.putByKey(second);
  // The put hands the existing id to the new object, so the record keeps its id while its
  // description changes.
  EXPECT_EQ(second.id, first.id);
  const auto all = permissions.findAll();
  ASSERT_EQ(all.size(), 1);
  EXPECT_EQ(all[0].description, QStringLiteral("Second"));
}

TEST_F(RolePermissionRecordsTest, FiltersAreExactAndChainTogether) {
  auto grants = collection<RolePermission>();
  const DateTime t0 = DateTime::local(2024, 5, 1, 12);
  // Each grant gets its own offset in seconds from t0, so a time bound can fall exactly on one of
  // them.
  auto grant = [&](const QString& key, const QString& owner, const QString& role, bool deleted,
                   qint64 secondsAfter) {
    return RolePermission{.rolePermissionId = key,
                          .ownerUid = owner,
                          .roleId = role,
                          .permissionId = QStringLiteral("p"),
                          .permissionName = QStringLiteral("sales.read"),
                          .updatedAt = t0.addSeconds(secondsAfter),
                          .deleted = deleted};
  };
  // Each entry after "a" misses the first query for one reason: b is deleted, c has another role,
  // d differs in case, e has a leading space and f has an empty owner.
  QList<RolePermission> list{
      grant("a", "owner", "r1", false, 0),  grant("b", "owner", "r1", true, 1),
      grant("c", "owner", "r2", false, 2),  grant("d", "OWNER", "r1", false, 3),
      grant("e", " owner", "r1", false, 4), grant("f", "", "r1", false, 5)};
  const auto ids = grants.putAllByKey(list);
  ASSERT_EQ(ids.size(), 6);
  // The ids come back in list order and are also written into the list's records.
  EXPECT_EQ(list[5].id, ids[5]);

  auto keysOf = [](const QList<RolePermission>& found) {
    QStringList keys;
    for (const auto& r : found) keys << r.rolePermissionId;
    // Sorted so that the comparison does not depend on the order in which the query returns
    // records.
    keys.sort();
    return keys;
  };
  auto live = grants.filter();
  // Called without an argument, deletedEqualTo keeps the records that are not deleted, so b drops
  // out and only a is left.
  RolePermissionQueryFilter::roleIdEqualTo(live.ownerUidEqualTo(QStringLiteral("owner")),
                                           QStringLiteral("r1"))
      .deletedEqualTo();
  EXPECT_EQ(keysOf(live.findAll()), QStringList({"a"}));

  auto empty = grants.filter();
  // An empty owner is matched as a value of its own and does not switch the filter off.
  EXPECT_EQ(keysOf(empty.ownerUidEqualTo(QString()).findAll()), QStringList({"f"}));

  // Strictly later: the record whose time equals the bound is left out.
  auto changed = grants.filter();
  // For "owner" the offsets are 0, 1 and 2 seconds for a, b and c. With the bound at 1 only c is
  // later; d, e and f are later too but belong to other owners.
  RolePermissionQueryFilter::updatedAtGreaterThan(changed.ownerUidEqualTo(QStringLiteral("owner")),
                                                  t0.addSeconds(1));
  EXPECT_EQ(keysOf(changed.findAll()), QStringList({"c"}));

  auto roles = collection<Role>();
  // The two roles are one microsecond apart. Had the times been cut to milliseconds, y would equal
  // the bound t0 and the strict filter would find nothing.
  QList<Role> roleList{
      Role{.roleId = "x", .ownerUid = "o", .name = "n", .description = "d", .updatedAt = t0},
      Role{.roleId = "y",
           .ownerUid = "o",
           .name = "n",
           .description = "d",
           .updatedAt = t0.addMicroseconds(1)}};
  // Taken by reference because the put writes the new id into each role.
  for (Role& r : roleList) roles.putByKey(r);
  auto later = roles.filter();
  const auto laterRoles = RoleQueryFilter::updatedAtGreaterThan(later, t0).findAll();
  ASSERT_EQ(laterRoles.size(), 1);
  EXPECT_EQ(laterRoles[0].roleId, QStringLiteral("y"));
  auto byKey = roles.filter();
  // The stored key is "x", so a search for "X" finds nothing: keys are matched with their case.
  EXPECT_EQ(RoleQueryFilter::roleIdEqualTo(byKey, QStringLiteral("X")).count(), 0);
}

}  // namespace
