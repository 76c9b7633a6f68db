/*
 * Checks how the local store keeps roles, permissions, overrides, app users, login tokens and
 * cached permissions apart by owner, and how it merges incoming rows into stored ones. Tests start
 * in the scope of owner-a and then change or drop that scope to see what another owner, or nobody,
 * can read and write. Records mostly go in through store(), which applies the scope and the merge
 * rules, while db() reads the tables directly and so also shows deleted rows and those of other
 * owners. The merge tests store a row first and then save another with the same key, with the
 * times of both deciding the outcome where time counts.
 */
#include "store_fixture.h"

#include <functional>

namespace {

// All times fall on one fixed day, so comparisons in the tests come down to the hour and do not
// depend on the clock.
DateTime at(int hour) { return DateTime::local(2026, 7, 1, hour, 0); }

class AccessTest : public StoreTest {
 protected:
  // The base set-up runs first, since setting the scope needs the store it prepares. Tests that
  // need another owner switch away from owner-a themselves.
  void SetUp() override {
    StoreTest::SetUp();
    scope(QStringLiteral("owner-a"));
  }
  // Leaves ownerUid blank, so a row written through the store gets its owner from there. The fixed
  // name "incoming" lets the merge test tell this row from a stored one that it renames.
  static RolePermission grant(const char* id, bool deleted, int hour) {
    return RolePermission{.rolePermissionId = QString::fromUtf8(id),
                          .roleId = QStringLiteral("r1"),
                          .permissionName = QStringLiteral("incoming"),
                          .updatedAt = at(hour),
                          .deleted = deleted};
  }
};

// Goes through both kinds of filter: deletion first, within owner-a, then ownership, by looking
// for the same ids as owner-b. At the end it drops the scope and expects a read as well as a write
// to be turned down.
TEST_F(AccessTest, SingleLookupsAndListsOfTheScopeSkipDeletedRows) {
  Role live{.roleId = QStringLiteral("r1"), .name = QStringLiteral("Manager")};
  Role gone{.roleId = QStringLiteral("r2"), .deleted = true};
  store().upsertRole(live);
  store().upsertRole(gone);
  EXPECT_TRUE(store().getRoleById(QStringLiteral("r1")));
  EXPECT_FALSE(store().getRoleById(QStringLiteral("r2")));
  EXPECT_EQ(store().loadRoles().size(), 1);
  // The expiry is a fixed time and not relative to now. The token must be listed and found on
  // either side of it, as these lookups go by deletion and owner, not by expiry.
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
  // r1 is live, so it is the owner and not a deletion that hides it here.
  EXPECT_FALSE(store().getRoleById(QStringLiteral("r1")));
  EXPECT_TRUE(store().loadQRLoginTokens().isEmpty());
  store().setScope(std::nullopt);
  expectNoUserBound([&] { store().loadRoles(); });
  Role r{.roleId = QStringLiteral("r3")};
  expectNoUserBound([&] { store().upsertRole(r); });
}

// A key another owner's row holds is that owner's record: no writer takes it over.
TEST_F(AccessTest, AnAccessRecordOfAnotherOwnerIsNeverTakenOver) {
  // One way of writing a record, paired with a way to look at the result. Write gets the text to
  // store and puts it under key k1; stored reads the table directly, so it sees the row whichever
  // owner is in scope.
  struct Writer {
    const char* name;
    std::function<void(LocalStorageService&, const QString& text)> write;
    std::function<std::optional<QString>(LocalDatabase&)> stored;  // owner + text of "k1"
  };
  // The upsert writers leave the owner blank and rely on the store to fill in the scope, while the
  // save writers name the current owner in the row, as rows of a list carry their own. Both ways
  // must stop at a foreign key. A new writer of access records needs an entry here to be held to
  // the rule.
  const QList<Writer> writers = {
      {"upsertRole",
       [](LocalStorageService& s, const QString& text) {
         Role r{.roleId = QStringLiteral("k1"), .name = text};
         s.upsertRole(r);
       },
       [](LocalDatabase& d) -> std::optional<QString> {
         const auto r = d.roles().getByKey(QStringLiteral("k1"));
         if (!r) return std::nullopt;
         return r->ownerUid + QLatin1Char('/') + r->name;
       }},
      {"upsertAppUser",
       [](LocalStorageService& s, const QString& text) {
         AppUser u{.userId = QStringLiteral("k1"), .email = text};
         s.upsertAppUser(u);
       },
       [](LocalDatabase& d) -> std::optional<QString> {
         const auto u = d.appUsers().getByKey(QStringLiteral("k1"));
         if (!u) return std::nullopt;
         return u->ownerUid + QLatin1Char('/') + u->email;
       }},
      {"saveAppUsers",
       [](LocalStorageService& s, const QString& text) {
         // App users merge by time, so the row must be newer than the stored one to be a real
         // attempt. Each call reads the clock again and adds a day, so "mine" is dated after
         // "theirs" and would win by time; only the owner rule can keep it out.
         QList<AppUser> rows{AppUser{.userId = QStringLiteral("k1"),
                                     .ownerUid = s.currentOwnerUid().value_or(QString()),
                                     .email = text,
                                     .updatedAt = DateTime::now().addDays(1)}};
         s.saveAppUsers(rows);
       },
       [](LocalDatabase& d) -> std::optional<QString> {
         const auto u = d.appUsers().getByKey(QStringLiteral("k1"));
         if (!u) return std::nullopt;
         return u->ownerUid + QLatin1Char('/') + u->email;
       }},
      {"upsertUserOverride",
       [](LocalStorageService& s, const QString& text) {
         UserPermissionOverride o{.overrideId = QStringLiteral("k1"), .permissionName = text};
         s.upsertUserOverride(o);
       },
       [](LocalDatabase& d) -> std::optional<QString> {
         const auto o = d.userPermissionOverrides().getByKey(QStringLiteral("k1"));
         if (!o) return std::nullopt;
         return o->ownerUid + QLatin1Char('/') + o->permissionName;
       }},
      {"saveUserOverrides",
       [](LocalStorageService& s, const QString& text) {
         QList<UserPermissionOverride> rows{
             UserPermissionOverride{.overrideId = QStringLiteral("k1"),
                                    .ownerUid = s.currentOwnerUid().value_or(QString()),
                                    .permissionName = text}};
         s.saveUserOverrides(rows);
       },
       [](LocalDatabase& d) -> std::optional<QString> {
         const auto o = d.userPermissionOverrides().getByKey(QStringLiteral("k1"));
         if (!o) return std::nullopt;
         return o->ownerUid + QLatin1Char('/') + o->permissionName;
       }},
      {"upsertRolePermission",
       [](LocalStorageService& s, const QString& text) {
         RolePermission p{.rolePermissionId = QStringLiteral("k1"), .permissionName = text};
         s.upsertRolePermission(p);
       },
       [](LocalDatabase& d) -> std::optional<QString> {
         const auto p = d.rolePermissions().getByKey(QStringLiteral("k1"));
         if (!p) return std::nullopt;
         return p->ownerUid + QLatin1Char('/') + p->permissionName;
       }},
      {"saveQRTokens",
       [](LocalStorageService& s, const QString& text) {
         QList<QRLoginToken> rows{
             QRLoginToken{.tokenId = QStringLiteral("k1"),
                          .token = text,
                          .ownerUid = s.currentOwnerUid().value_or(QString())}};
         s.saveQRTokens(rows);
       },
       [](LocalDatabase& d) -> std::optional<QString> {
         const auto t = d.qRLoginTokens().getByKey(QStringLiteral("k1"));
         if (!t) return std::nullopt;
         return t->ownerUid + QLatin1Char('/') + t->token;
       }},
  };
  // The tables are not cleared between writers, so saveAppUsers, for example, meets the k1 row
  // that upsertAppUser left behind. That row belongs to owner-b already, which is why owner-b
  // writes first in each round.
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    scope(QStringLiteral("owner-b"));
    w.write(store(), QStringLiteral("theirs"));
    // If owner-b's row were not there, the check after the second write would say nothing about
    // taking over, so the round stops here.
    ASSERT_EQ(w.stored(db()), QStringLiteral("owner-b/theirs"));
    scope(QStringLiteral("owner-a"));
    // Not wrapped in any expectation of an exception: the foreign row has to be passed over
    // quietly, since a throw would fail the test.
    w.write(store(), QStringLiteral("mine"));
    EXPECT_EQ(w.stored(db()), QStringLiteral("owner-b/theirs"));
  }
}

// Counts rows in the table itself. Caching the same user twice leaves 1 row, and the same user id
// under a second owner makes it 2, so the owner is part of what identifies an entry.
TEST_F(AccessTest, PermissionsAreCachedOncePerOwnerAndUser) {
  CachedPermissions cached{.userId = QStringLiteral("u1"), .permissions = {"sales.create"}};
  store().cachePermissions(cached);
  store().cachePermissions(cached);
  EXPECT_EQ(db().cachedPermissions().count(), 1);
  scope(QStringLiteral("owner-b"));
  CachedPermissions second{.userId = QStringLiteral("u1"), .permissions = {"sales.view"}};
  store().cachePermissions(second);
  EXPECT_EQ(db().cachedPermissions().count(), 2);
}

TEST_F(AccessTest, SyncLoadsAreStrictAndTokensStayWithTheirOwner) {
  Role role{.roleId = QStringLiteral("r1"), .updatedAt = at(10)};
  store().upsertRole(role);
  // The bound is exclusive: a role updated at exactly 10:00 is not returned for 10:00, but is
  // returned for one microsecond earlier. A caller that passes the last time it has seen does not
  // get that row again.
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
  // Both tokens were updated at 10:00, after the given 9:00, so time alone would return two; the
  // scope leaves just the one of owner-a.
  const QList<QRLoginToken> forSync = store().loadAllQRLoginTokensForSync(at(9));
  ASSERT_EQ(forSync.size(), 1);
  EXPECT_EQ(forSync[0].tokenId, QStringLiteral("mine"));
}

// Runs through the combinations of stored and incoming state that matter. The stored row is dated
// 10:00 in each case, so an incoming hour of 9 is older, 10 the same and 11 newer.
TEST_F(AccessTest, RolePermissionMergeNeverRevivesAndAlwaysAppliesDeletions) {
  struct Case {
    const char* name;
    bool storedDeleted;
    bool incomingDeleted;
    int incomingHour;
    bool written;
  };
  // A deletion is written even when it is older, and a live row never replaces a tombstone,
  // however new it is. Time decides only between two live rows, and there an equal time keeps the
  // stored one.
  const QList<Case> cases = {
      {"live over tombstone, newer", true, false, 11, false},
      {"deletion over live, older", false, true, 9, true},
      {"deletion over tombstone", true, true, 9, true},
      {"live over live, same time", false, false, 10, false},
      {"live over live, newer", false, false, 11, true},
  };
  for (const Case& c : cases) {
    // Each case needs a table with nothing but its own stored row, as all of them use the key rp1.
    db().rolePermissions().clear();
    RolePermission stored = grant("rp1", c.storedDeleted, 10);
    stored.permissionName = QStringLiteral("stored");
    stored.ownerUid = QStringLiteral("owner-a");  // the scope's own row
    // Written straight to the table, past the store's own rules, so that the deleted mark, time
    // and owner are exactly those of the case.
    db().rolePermissions().putByKey(stored);
    QList<RolePermission> incoming{grant("rp1", c.incomingDeleted, c.incomingHour)};
    store().saveRolePermissions(incoming);
    // The name shows which row won, even where both are deleted and the mark could not tell.
    EXPECT_EQ(db().rolePermissions().getByKey(QStringLiteral("rp1"))->permissionName,
              c.written ? QStringLiteral("incoming") : QStringLiteral("stored"))
        << c.name;
  }
}

// Unlike the role permissions above, app users have no special rule for tombstones in what is
// tested here: the same time leaves the stored row alone, and a later row replaces it, deleted or
// not.
TEST_F(AccessTest, AppUsersMergeByTimeAloneKeepingTheirOwner) {
  AppUser stored{
      .userId = QStringLiteral("u1"), .email = QStringLiteral("stored"), .updatedAt = at(10)};
  // Done while owner-a is in scope, because the blank owner is filled from it; the merges that
  // follow run without a scope and name the owner themselves.
  store().upsertAppUser(stored);
  store().setScope(std::nullopt);  // works without a scope
  QList<AppUser> same{AppUser{.userId = QStringLiteral("u1"),
                              .ownerUid = QStringLiteral("owner-a"),
                              .email = QStringLiteral("same"),
                              .updatedAt = at(10)}};
  store().saveAppUsers(same);
  EXPECT_EQ(db().appUsers().getByKey(QStringLiteral("u1"))->email, QStringLiteral("stored"));
  QList<AppUser> newerDeleted{AppUser{.userId = QStringLiteral("u1"),
                                      .ownerUid = QStringLiteral("owner-a"),
                                      .email = QStringLiteral("newer"),
                                      .updatedAt = at(11),
                                      .deleted = true}};
  store().saveAppUsers(newerDeleted);
  const auto back = db().appUsers().getByKey(QStringLiteral("u1"));
  EXPECT_EQ(back->email, QStringLiteral("newer"));
  EXPECT_EQ(back->ownerUid, QStringLiteral("owner-a"));
  QList<UserPermissionOverride> overrides{
      UserPermissionOverride{.overrideId = QStringLiteral("o1"), .ownerUid = QStringLiteral("x")}};
  store().saveUserOverrides(overrides);
  // Without a scope the owner named in the row is kept as it is, here "x".
  EXPECT_EQ(db().userPermissionOverrides().getByKey(QStringLiteral("o1"))->ownerUid,
            QStringLiteral("x"));
}

// Merges field by field instead of taking one row whole. For t1 the stored text "plain" beats the
// redacted one, the use count becomes the higher of 3 and 1 with its user kept, and the credential
// type comes from the pulled row.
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
  // Shows that a text of blanks counts as none.
  EXPECT_EQ(t2->token, QRLoginToken::redactedTokenFor(QStringLiteral("t2")));
  EXPECT_EQ(t2->ownerUid, QStringLiteral("owner-a"));  // blank owner takes the scope

  store().setScope(std::nullopt);
  QList<QRLoginToken> ownerless{QRLoginToken{.tokenId = QStringLiteral("t3")},
                                QRLoginToken{.tokenId = QStringLiteral("t4")}};
  // Just the first token gets an owner; the second stays without one, and with no scope there is
  // nothing to fill it from.
  ownerless[0].ownerUid = QStringLiteral("someone");
  expectNoUserBound([&] { store().saveQRTokens(ownerless); });
  // t3 has an owner and comes first, yet must not be stored: one token without an owner turns down
  // the whole list, so no part of it may remain written.
  EXPECT_FALSE(db().qRLoginTokens().getByKey(QStringLiteral("t3")));  // nothing written
}

// Two live permissions of r1 and one of r2, so that both the shared time and the limit to one role
// can be seen.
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
  // Equal times mean that the clock is read once for the whole role, not once for each row.
  EXPECT_EQ(ra->deletedAt, rb->deletedAt);
  // The deletion moves updatedAt too. The sync loads tested above select by that field, so a row
  // that was marked but kept its old time would look unchanged to a load of that kind.
  EXPECT_EQ(ra->updatedAt, *ra->deletedAt);
  EXPECT_EQ(ra->ownerUid, QStringLiteral("owner-a"));
  EXPECT_FALSE(db().rolePermissions().getByKey(QStringLiteral("rp3"))->deleted);
}

}  // namespace
