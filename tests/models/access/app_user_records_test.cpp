// Application users and cached permission sets: stored form and absent values.
#include <gtest/gtest.h>

#include "models/app_user.h"
#include "models/cached_permissions.h"
#include "store_fixture.h"

namespace {

// Checks how application users and cached permission sets are laid out, defaulted, saved and read
// back. The schema tests work on types and fresh objects alone, while the record tests use the
// store behind StoreFixture. Those write a record, blank some of its columns directly in the store
// and load it again to see which value stands in for a missing one. They also pin down when a put
// replaces a record and when it adds one, which depends on the key and not on the id.
class AppUserRecordsTest : public ::testing::Test, protected StoreFixture {};

// Inactive and version 3 are chosen to differ from the values used for absent columns, active and
// 1, so a test can tell a stored value from a fallback.
AppUser staffUser(const QString& userId) {
  return AppUser{.userId = userId,
                 .ownerUid = QStringLiteral("owner"),
                 .email = QStringLiteral("s@example.com"),
                 .name = QStringLiteral("Sana"),
                 .roleId = QStringLiteral("viewer"),
                 .permissionVersion = 3,
                 .isActive = false,
                 .retailCustomerId = QStringLiteral("c1"),
                 .createdAt = DateTime::local(2024, 4, 1, 9)};
}

// The order of the names matters as well, since a property is read by its number. The mark "!" is
// on the userId index, where a second plain insert is refused.
TEST(AppUserSchemaTest, PropertyNumbersAndIndexes) {
  EXPECT_EQ(
      propertyNames<AppUser>(),
      QStringList({"createdAt", "deleted", "deletedAt", "email", "isActive", "name", "ownerUid",
                   "permissionVersion", "retailCustomerId", "roleId", "updatedAt", "userId"}));
  EXPECT_EQ(indexNames<AppUser>(), QStringList({"userId!", "ownerUid", "roleId", "deleted"}));
  EXPECT_EQ(propertyNames<CachedPermissions>(),
            QStringList({"cachedAt", "isStale", "ownerUid", "ownerUserKey", "permissionVersion",
                         "permissions", "roleId", "userId"}));
  EXPECT_EQ(indexNames<CachedPermissions>(), QStringList({"ownerUserKey!", "ownerUid"}));
}

TEST(AppUserSchemaTest, ConstructorDefaults) {
  const AppUser u{.userId = QStringLiteral("u"), .email = QStringLiteral("e"), .isActive = true};
  EXPECT_EQ(u.ownerUid, QString());
  EXPECT_EQ(u.permissionVersion, 1);
  EXPECT_FALSE(u.deleted);
  EXPECT_FALSE(u.deletedAt);
  EXPECT_FALSE(u.retailCustomerId);
  // Equality is allowed, so the check holds even when both times come out the same.
  EXPECT_GE(u.updatedAt, u.createdAt);
}

TEST_F(AppUserRecordsTest, AbsentValuesLoadByTheirRules) {
  auto users = collection<AppUser>();
  AppUser u = staffUser(QStringLiteral("u1"));
  u.name.reset();
  u.retailCustomerId.reset();
  users.putByKey(u);
  // Shows that false really was stored, so the true seen further down can only come from the
  // cleared column.
  EXPECT_FALSE(users.getByKey(QStringLiteral("u1"))->isActive);

  for (const char* column : {"isActive", "permissionVersion", "createdAt"}) {
    clearColumn(QStringLiteral("AppUser"), QString::fromLatin1(column));
  }
  const auto back = users.getByKey(QStringLiteral("u1"));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isActive);  // a user stored before the flag existed is active
  EXPECT_EQ(back->permissionVersion, 1);
  EXPECT_EQ(back->createdAt, DateTime::storeNull());
  EXPECT_FALSE(back->name);  // none stays none, not ""
  EXPECT_FALSE(back->retailCustomerId);
  // Reading one property by number must apply the same fallback as loading the whole record.
  const int isActiveNo = AppUser::schema().indexOf(QStringLiteral("isActive"));
  EXPECT_TRUE(users.readProperty(u.id, isActiveNo)->toBool());
}

TEST_F(AppUserRecordsTest, PutByKeyReplacesAndPlainInsertIsRefused) {
  auto users = collection<AppUser>();
  AppUser first = staffUser(QStringLiteral("u1"));
  users.putByKey(first);
  AppUser second = staffUser(QStringLiteral("u1"));
  second.email = QStringLiteral("new@example.com");
  EXPECT_ANY_THROW(users.insert(second));
  // With the id back at the auto-increment marker, the put has to find the old record by userId;
  // ids[0] equal to first.id proves that it did.
  second.id = db::kAutoIncrement;
  QList<AppUser> list{second, staffUser(QStringLiteral("u2"))};
  const auto ids = users.putAllByKey(list);
  EXPECT_EQ(ids[0], first.id);
  EXPECT_EQ(users.count(), 2);
  EXPECT_EQ(users.getByKey(QStringLiteral("u1"))->email, QStringLiteral("new@example.com"));
  // Keys match by exact case.
  EXPECT_FALSE(users.getByKey(QStringLiteral("U1")));

  auto q = users.filter();
  // The helpers narrow q itself, so the returned chain can be dropped and the count taken from q.
  // Of the two users only u2 fits.
  AppUserQueryFilter::userIdEqualTo(q.ownerUidEqualTo(QStringLiteral("owner")),
                                    QStringLiteral("u2"))
      .deletedEqualTo();
  EXPECT_EQ(q.count(), 1);
  auto changed = users.filter();
  // The bound is strict: u2, whose own time is the bound, is left out, and u1 was built earlier.
  EXPECT_EQ(AppUserQueryFilter::updatedAtGreaterThan(changed, list[1].updatedAt).count(), 0);
}

TEST_F(AppUserRecordsTest, CachedSetKeepsOrderTimeAndPlaceholderVersion) {
  auto cached = collection<CachedPermissions>();
  // Taken before construction so that the default cachedAt can be bracketed between two clock
  // readings.
  const DateTime before = DateTime::now();
  CachedPermissions set{.userId = QStringLiteral("u1"),
                        .ownerUid = QStringLiteral("owner"),
                        .permissions = {QStringLiteral("sales.read"), QStringLiteral("items.read")},
                        .permissionVersion = 5};
  EXPECT_GE(set.cachedAt, before);
  EXPECT_LE(set.cachedAt, DateTime::now());
  // A fixed past time, so that a load which stamped the current time would be noticed.
  set.cachedAt = DateTime::local(2023, 1, 1, 8);
  CachedPermissionsByIndex::putByOwnerAndUser(cached, set);

  CachedPermissions empty{.userId = QStringLiteral("u2"), .ownerUid = QStringLiteral("owner")};
  CachedPermissionsByIndex::putByOwnerAndUser(cached, empty);

  auto back = cached.get(set.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->cachedAt, DateTime::local(2023, 1, 1, 8));  // the stored time, not the load time
  EXPECT_EQ(back->permissions, QStringList({"sales.read", "items.read"}));
  EXPECT_FALSE(back->roleId);
  EXPECT_TRUE(cached.get(empty.id)->permissions.isEmpty());

  clearColumn(QStringLiteral("CachedPermissions"), QStringLiteral("permissionVersion"));
  // An absent version loads as the lowest 64-bit value here, whereas AppUser falls back to 1.
  EXPECT_EQ(cached.get(set.id)->permissionVersion, std::numeric_limits<qint64>::min());

  set.permissions = {QStringLiteral("a.b")};
  // Same owner and user as before, so the set is replaced and the count stays at 2.
  CachedPermissionsByIndex::putByOwnerAndUser(cached, set);
  EXPECT_EQ(cached.count(), 2);
  EXPECT_EQ(cached.get(set.id)->permissions, QStringList({"a.b"}));

  // The same user serving a second business keeps a set for each.
  CachedPermissions other{.userId = QStringLiteral("u1"),
                          .ownerUid = QStringLiteral("other owner"),
                          .permissions = {QStringLiteral("x.y")}};
  CachedPermissionsByIndex::putByOwnerAndUser(cached, other);
  EXPECT_EQ(cached.count(), 3);
  EXPECT_EQ(cached.get(set.id)->permissions, QStringList({"a.b"}));
}

}  // namespace
