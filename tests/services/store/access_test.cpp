#include "store_fixture.h"

namespace {

DateTime at(int hour) { return DateTime::local(2026, 7, 1, hour, 0); }

class AccessTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    scope(QStringLiteral("owner-a"));
  }
  static RolePermission grant(const char* id, bool deleted, int hour) {
    return RolePermission{.rolePermissionId = QString::fromUtf8(id),
                          .roleId = QStringLiteral("r1"),
                          .permissionName = QStringLiteral("incoming"),
                          .updatedAt = at(hour),
                          .deleted = deleted};
  }
};

TEST_F(AccessTest, SingleLookupsAndListsOfTheScopeSkipDeletedRows) {
  Role live{.roleId = QStringLiteral("r1"), .name = QStringLiteral("Manager")};
  Role gone{.roleId = QStringLiteral("r2"), .deleted = true};
  store().upsertRole(live);
  store().upsertRole(gone);
  EXPECT_TRUE(store().getRoleById(QStringLiteral("r1")));
  EXPECT_FALSE(store().getRoleById(QStringLiteral("r2")));
  EXPECT_EQ(store().loadRoles().size(), 1);
  QRLoginToken expired{.tokenId = QStringLiteral("t1"), .expiresAt = at(1)};
  store().upsertQRLoginToken(expired);
  EXPECT_EQ(store().loadQRLoginTokens().size(), 1);
  EXPECT_TRUE(store().getQRLoginTokenById(QStringLiteral("t1")));

  RolePermission p1 = grant("rp1", false, 1);
  RolePermission p2 = grant("rp2", true, 1);
  store().upsertRolePermission(p1);
  store().upsertRolePermission(p2);
  EXPECT_EQ(store().loadRolePermissions(QStringLiteral("r1")).size(), 1);
  UserPermissionOverride o{.overrideId = QStringLiteral("o1"), .userId = QStringLiteral("u1")};
  store().upsertUserOverride(o);
  EXPECT_EQ(store().loadUserOverrides(QStringLiteral("u1")).size(), 1);

  scope(QStringLiteral("owner-b"));
  EXPECT_FALSE(store().getRoleById(QStringLiteral("r1")));
  EXPECT_TRUE(store().loadQRLoginTokens().isEmpty());
  store().setScope(std::nullopt);
  expectNoUserBound([&] { store().loadRoles(); });
  Role r{.roleId = QStringLiteral("r3")};
  expectNoUserBound([&] { store().upsertRole(r); });
}

TEST_F(AccessTest, UpsertingAUserStoredUnderAnotherOwnerMovesIt) {
  scope(QStringLiteral("owner-b"));
  AppUser user{.userId = QStringLiteral("u1"), .email = QStringLiteral("a@b")};
  store().upsertAppUser(user);
  scope(QStringLiteral("owner-a"));
  AppUser again{.userId = QStringLiteral("u1"), .email = QStringLiteral("new@b")};
  store().upsertAppUser(again);
  const auto back = db().appUsers().getByKey(QStringLiteral("u1"));
  EXPECT_EQ(back->ownerUid, QStringLiteral("owner-a"));
  EXPECT_EQ(back->id, user.id);
  CachedPermissions cached{.userId = QStringLiteral("u1"), .permissions = {"sales.create"}};
  store().cachePermissions(cached);
  store().cachePermissions(cached);
  EXPECT_EQ(db().cachedPermissions().count(), 1);
}

TEST_F(AccessTest, SyncLoadsAreStrictAndTokensStayWithTheirOwner) {
  Role role{.roleId = QStringLiteral("r1"), .updatedAt = at(10)};
  store().upsertRole(role);
  EXPECT_TRUE(store().loadAllRolesForSync(at(10)).isEmpty());
  EXPECT_EQ(store().loadAllRolesForSync(at(10).addMicroseconds(-1)).size(), 1);

  QRLoginToken mine{
      .tokenId = QStringLiteral("mine"), .token = QStringLiteral("c1"), .updatedAt = at(10)};
  store().upsertQRLoginToken(mine);
  scope(QStringLiteral("owner-b"));
  QRLoginToken theirs{
      .tokenId = QStringLiteral("theirs"), .token = QStringLiteral("c2"), .updatedAt = at(10)};
  store().upsertQRLoginToken(theirs);
  scope(QStringLiteral("owner-a"));
  const QList<QRLoginToken> forSync = store().loadAllQRLoginTokensForSync(at(9));
  ASSERT_EQ(forSync.size(), 1);
  EXPECT_EQ(forSync[0].tokenId, QStringLiteral("mine"));
}

TEST_F(AccessTest, RolePermissionMergeNeverRevivesAndAlwaysAppliesDeletions) {
  struct Case {
    const char* name;
    bool storedDeleted;
    bool incomingDeleted;
    int incomingHour;
    bool written;
  };
  const QList<Case> cases = {
      {"live over tombstone, newer", true, false, 11, false},
      {"deletion over live, older", false, true, 9, true},
      {"deletion over tombstone", true, true, 9, true},
      {"live over live, same time", false, false, 10, false},
      {"live over live, newer", false, false, 11, true},
  };
  for (const Case& c : cases) {
    db().rolePermissions().clear();
    RolePermission stored = grant("rp1", c.storedDeleted, 10);
    stored.permissionName = QStringLiteral("stored");
    stored.ownerUid = QStringLiteral("owner-a");  // the scope's own row
    db().rolePermissions().putByKey(stored);
    QList<RolePermission> incoming{grant("rp1", c.incomingDeleted, c.incomingHour)};
    store().saveRolePermissions(incoming);
    EXPECT_EQ(db().rolePermissions().getByKey(QStringLiteral("rp1"))->permissionName,
              c.written ? QStringLiteral("incoming") : QStringLiteral("stored"))
        << c.name;
  }
}

TEST_F(AccessTest, AppUsersMergeByTimeAloneKeepingTheirOwner) {
  AppUser stored{
      .userId = QStringLiteral("u1"), .email = QStringLiteral("stored"), .updatedAt = at(10)};
  store().upsertAppUser(stored);
  store().setScope(std::nullopt);  // works without a scope
  QList<AppUser> same{AppUser{.userId = QStringLiteral("u1"),
                              .ownerUid = QStringLiteral("cloud"),
                              .email = QStringLiteral("same"),
                              .updatedAt = at(10)}};
  store().saveAppUsers(same);
  EXPECT_EQ(db().appUsers().getByKey(QStringLiteral("u1"))->email, QStringLiteral("stored"));
  QList<AppUser> newerDeleted{AppUser{.userId = QStringLiteral("u1"),
                                      .ownerUid = QStringLiteral("cloud"),
                                      .email = QStringLiteral("newer"),
                                      .updatedAt = at(11),
                                      .deleted = true}};
  store().saveAppUsers(newerDeleted);
  const auto back = db().appUsers().getByKey(QStringLiteral("u1"));
  EXPECT_EQ(back->email, QStringLiteral("newer"));
  EXPECT_EQ(back->ownerUid, QStringLiteral("cloud"));
  QList<UserPermissionOverride> overrides{
      UserPermissionOverride{.overrideId = QStringLiteral("o1"), .ownerUid = QStringLiteral("x")}};
  store().saveUserOverrides(overrides);
  EXPECT_EQ(db().userPermissionOverrides().getByKey(QStringLiteral("o1"))->ownerUid,
            QStringLiteral("x"));
}

TEST_F(AccessTest, TokenMergeKeepsThePlainCredentialAndTheHigherUse) {
  QRLoginToken stored{.tokenId = QStringLiteral("t1"),
                      .token = QStringLiteral("plain"),
                      .useCount = 3,
                      .usedAt = at(8),
                      .usedBy = QStringLiteral("staff")};
  store().upsertQRLoginToken(stored);
  QList<QRLoginToken> pulled{
      QRLoginToken{.tokenId = QStringLiteral("t1"),
                   .token = QRLoginToken::redactedTokenFor(QStringLiteral("t1")),
                   .ownerUid = QStringLiteral("owner-a"),
                   .useCount = 1,
                   .credentialType = QStringLiteral("otp")},
      QRLoginToken{.tokenId = QStringLiteral("t2"), .token = QStringLiteral("  ")}};
  store().saveQRTokens(pulled);
  const auto t1 = db().qRLoginTokens().getByKey(QStringLiteral("t1"));
  EXPECT_EQ(t1->token, QStringLiteral("plain"));
  EXPECT_EQ(t1->useCount, 3);
  EXPECT_EQ(t1->usedBy, QStringLiteral("staff"));
  EXPECT_EQ(t1->credentialType, QStringLiteral("otp"));
  const auto t2 = db().qRLoginTokens().getByKey(QStringLiteral("t2"));
  EXPECT_EQ(t2->token, QRLoginToken::redactedTokenFor(QStringLiteral("t2")));
  EXPECT_EQ(t2->ownerUid, QStringLiteral("owner-a"));  // blank owner takes the scope

  store().setScope(std::nullopt);
  QList<QRLoginToken> ownerless{QRLoginToken{.tokenId = QStringLiteral("t3")},
                                QRLoginToken{.tokenId = QStringLiteral("t4")}};
  ownerless[0].ownerUid = QStringLiteral("someone");
  expectNoUserBound([&] { store().saveQRTokens(ownerless); });
  EXPECT_FALSE(db().qRLoginTokens().getByKey(QStringLiteral("t3")));  // nothing written
}

TEST_F(AccessTest, DeletingARolesPermissionsMarksTheLiveOnesWithOneTime) {
  RolePermission a = grant("rp1", false, 1);
  RolePermission b = grant("rp2", false, 1);
  RolePermission other{.rolePermissionId = QStringLiteral("rp3"), .roleId = QStringLiteral("r2")};
  store().upsertRolePermission(a);
  store().upsertRolePermission(b);
  store().upsertRolePermission(other);
  store().deleteRolePermissionsForRole(QStringLiteral("r1"));
  const auto ra = db().rolePermissions().getByKey(QStringLiteral("rp1"));
  const auto rb = db().rolePermissions().getByKey(QStringLiteral("rp2"));
  EXPECT_TRUE(ra->deleted && rb->deleted);
  EXPECT_EQ(ra->deletedAt, rb->deletedAt);
  EXPECT_EQ(ra->updatedAt, *ra->deletedAt);
  EXPECT_EQ(ra->ownerUid, QStringLiteral("owner-a"));
  EXPECT_FALSE(db().rolePermissions().getByKey(QStringLiteral("rp3"))->deleted);
}

}  // namespace
