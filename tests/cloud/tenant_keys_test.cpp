// Access records are keyed within their owner: another tenant who writes rows with an owner's
// role ids, app-user id or other access ids first blocks nothing of that owner.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

struct AccessTable {
  const char* table;
  const char* key;
  const char* textColumn;  // a column a later push changes
  QJsonObject extra;       // columns the row needs besides its key and owner
};

QJsonObject accessRow(const AccessTable& t, const QString& owner, const QString& id) {
  QJsonObject row = t.extra;
  row.insert(t.key, id);
  row.insert("owner_uid", owner);
  row.insert("updated_at", nowIso());
  return row;
}

}  // namespace

TEST(TenantKeys, AnotherTenantCannotSquatAnOwnersAccessIds) {
  const Owner holder = Backend::newOwner("keyholder");
  const Owner squatter = Backend::newOwner("keysquatter");
  const QString roleId = uniqueId("role");
  const AccessTable tables[] = {
      {"roles",
       "id",
       "description",
       {{"name", "viewer"}, {"created_at", nowIso()}, {"deleted", false}}},
      {"app_users",
       "user_id",
       "name",
       {{"name", "Admin"}, {"role_id", roleId}, {"is_active", true}, {"deleted", false}}},
      {"permissions",
       "id",
       "description",
       {{"name", "sales.view"}, {"resource", "sales"}, {"action", "view"}}},
  };
  const QString ids[] = {roleId, holder.uid, uniqueId("perm")};

  for (int i = 0; i < 3; ++i) {
    const AccessTable& t = tables[i];
    SCOPED_TRACE(t.table);
    // The squatter writes first, with the holder's ids, under its own owner id.
    ASSERT_EQ(Backend::upsert(squatter, t.table, {accessRow(t, squatter.uid, ids[i])}, t.key), 201);
    // The holder's device pushes its own rows as it always has, naming the id alone.
    EXPECT_EQ(Backend::upsert(holder, t.table, {accessRow(t, holder.uid, ids[i])}, t.key), 201);
    const QJsonArray mine =
        Backend::select(holder, t.table, QString("%1=eq.%2").arg(t.key, ids[i]));
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine.at(0).toObject().value("owner_uid").toString(), holder.uid);
    const QJsonArray theirs =
        Backend::select(squatter, t.table, QString("%1=eq.%2").arg(t.key, ids[i]));
    ASSERT_EQ(theirs.size(), 1);
    EXPECT_EQ(theirs.at(0).toObject().value("owner_uid").toString(), squatter.uid);
    // A later push of the holder changes its own row only.
    QJsonObject later = accessRow(t, holder.uid, ids[i]);
    later.insert("updated_at", nowIso(5));
    later.insert(t.textColumn, "changed by the holder");
    EXPECT_EQ(Backend::upsert(holder, t.table, {later}, t.key), 201);
    EXPECT_EQ(Backend::select(holder, t.table, QString("%1=eq.%2").arg(t.key, ids[i]))
                  .at(0)
                  .toObject()
                  .value(t.textColumn)
                  .toString(),
              "changed by the holder");
    EXPECT_NE(Backend::select(squatter, t.table, QString("%1=eq.%2").arg(t.key, ids[i]))
                  .at(0)
                  .toObject()
                  .value(t.textColumn)
                  .toString(),
              "changed by the holder");
  }

  // The holder still onboards staff on the squatted role id.
  const QString code = randomOtp();
  Backend::publishOtp(holder, roleId, code);
  QString reason;
  const auto staff = Backend::claimOtp(code, &reason);
  ASSERT_TRUE(staff.has_value()) << qPrintable(reason);
  EXPECT_EQ(staff->ownerUid, holder.uid);
  EXPECT_EQ(Backend::adminScalar(
                QString("SELECT count(*) FROM public.roles WHERE id = '%1'").arg(roleId)),
            "2");
}

TEST(TenantKeys, ACredentialIdOfAnotherTenantIsNoObstacle) {
  const Owner holder = Backend::newOwner("tokholder");
  const Owner squatter = Backend::newOwner("toksquatter");
  const QString tokenId = uniqueId("tok");
  const QString squatterRole = Backend::createRole(squatter, "viewer");
  const QString holderRole = Backend::createRole(holder, "viewer");
  auto tokenRow = [&](const Owner& o, const QString& role, const QString& code) {
    return QJsonObject{{"token_id", tokenId},
                       {"owner_uid", o.uid},
                       {"role_id", role},
                       {"expires_at", nowIso(600)},
                       {"max_uses", 1},
                       {"use_count", 0},
                       {"credential_type", "otp"},
                       {"created_at", nowIso()},
                       {"updated_at", nowIso()},
                       {"otp", code}};
  };
  ASSERT_EQ(Backend::upsert(squatter, "qr_login_tokens",
                            {tokenRow(squatter, squatterRole, randomOtp())}, "token_id"),
            201);
  const QString code = randomOtp();
  EXPECT_EQ(
      Backend::upsert(holder, "qr_login_tokens", {tokenRow(holder, holderRole, code)}, "token_id"),
      201);
  QString reason;
  const auto staff = Backend::claimOtp(code, &reason);
  ASSERT_TRUE(staff.has_value()) << qPrintable(reason);
  EXPECT_EQ(staff->ownerUid, holder.uid);
}
