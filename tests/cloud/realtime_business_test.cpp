// Realtime stays within each business: a row reaches only the channels of its own business,
// whatever filter a channel chose, and one business's stream of changes, however many staff
// sessions listen to it, never holds back another business's changes or joins. A login token
// opens a bounded number of sessions.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <memory>
#include <vector>

#include "cloud_test_env.h"
#include "realtime_channel.h"

using namespace cloudtest;

namespace {

QJsonObject ownerAuth(const Owner& owner) { return {{"access_token", owner.accessToken}}; }

QJsonObject staffAuth(const Staff& s) {
  return {{"session_token", s.sessionToken}, {"user_id", s.userId}};
}

QJsonObject overrideRow(const Owner& writer, const QString& userId) {
  return {{"id", uniqueId("ovr")},
          {"owner_uid", writer.uid},
          {"user_id", userId},
          {"permission_id", "sales.view"},
          {"permission_name", "sales.view"},
          {"allowed", true},
          {"updated_at", nowIso()},
          {"deleted", false}};
}

QJsonObject appUserRow(const Owner& writer, const QString& userId, bool deleted) {
  return {{"user_id", userId},     {"owner_uid", writer.uid}, {"email", userId + "@staff.invalid"},
          {"name", "Borrowed id"}, {"role_id", "none"},       {"is_active", true},
          {"deleted", deleted},    {"updated_at", nowIso()}};
}

// Publishes a login token for the role; its text.
QString publishLoginToken(const Owner& owner, const QString& role, const QString& tokenId) {
  const QString token = newLoginToken();
  EXPECT_TRUE(Backend::rpc("publish_login_credential",
                           {{"p_owner_uid", owner.uid},
                            {"p_row", QJsonObject{{"token_id", tokenId},
                                                  {"role_id", role},
                                                  {"credential_type", "qr"},
                                                  {"token", token},
                                                  {"max_uses", 1000},
                                                  {"expires_at", nowIso(3600)}}}},
                           owner.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
  return token;
}

// Claims the login token as a new staff device; the reason when it is refused.
std::optional<Staff> claimLoginToken(const Owner& owner, const QString& token, QString& reason) {
  const QString userId = uniqueId("qr_");
  const QJsonObject o =
      Backend::rpc("claim_qr_token", {{"p_token", token}, {"p_user_id", userId}}).toObject();
  if (!o.value("ok").toBool()) {
    reason = o.value("reason").toString();
    return std::nullopt;
  }
  return Staff{owner.uid, userId, token};
}

int openSessionsOf(const QString& tokenId) {
  return Backend::adminScalar(
             "SELECT count(*) FROM internal.staff_sessions WHERE revoked_at IS NULL AND "
             "token_id = '" +
             tokenId + "'")
      .toInt();
}

// A bulk write of the role's permission rows: one request, one change per row.
void writePermissions(const Owner& owner, const QString& role, int rows, const QString& round) {
  QJsonArray grants;
  for (int i = 0; i < rows; ++i) {
    grants.append(QJsonObject{{"id", uniqueId("rp")},
                              {"owner_uid", owner.uid},
                              {"role_id", role},
                              {"permission_id", "bulk." + round + QString::number(i)},
                              {"permission_name", "bulk." + round + QString::number(i)},
                              {"updated_at", nowIso()},
                              {"deleted", false}});
  }
  ASSERT_EQ(Backend::upsert(owner, "role_permissions", grants, "owner_uid,role_id,permission_id"),
            201);
}

}  // namespace

// An owner channel filtered by the owner's own id on a table whose rows name users hears that
// business's rows only, however another business names the owner's id; another business's
// rows never end a staff member's channels either.
TEST(RealtimeBusiness, ARowReachesOnlyItsOwnBusiness) {
  const Owner a = Backend::newOwner("rt-own-a");
  const Owner b = Backend::newOwner("rt-own-b");
  const Staff staff = Backend::newStaff(a, "cashier");
  Channel ownerChannel;
  ASSERT_EQ(ownerChannel.join("overrides", "user_permission_overrides", "user_id=eq." + a.uid,
                              ownerAuth(a)),
            "ok");
  ASSERT_EQ(ownerChannel.join("users", "app_users", "user_id=eq." + a.uid, ownerAuth(a)), "ok");
  Channel staffChannel;
  ASSERT_EQ(staffChannel.join("self", "app_users", "user_id=eq." + staff.userId, staffAuth(staff)),
            "ok");

  // The other business writes rows naming the owner's id and the staff member's id, then deletes
  // its row of the staff member's id.
  ASSERT_EQ(Backend::upsert(b, "user_permission_overrides", {overrideRow(b, a.uid)}, "id"), 201);
  ASSERT_EQ(Backend::upsert(b, "app_users", {appUserRow(b, a.uid, false)}, "owner_uid,user_id"),
            201);
  ASSERT_EQ(
      Backend::upsert(b, "app_users", {appUserRow(b, staff.userId, false)}, "owner_uid,user_id"),
      201);
  ASSERT_EQ(
      Backend::upsert(b, "app_users", {appUserRow(b, staff.userId, true)}, "owner_uid,user_id"),
      201);
  // The owner's own row naming its id comes through, and only it.
  ASSERT_EQ(Backend::upsert(a, "user_permission_overrides", {overrideRow(a, a.uid)}, "id"), 201);
  ASSERT_TRUE(ownerChannel.waitForChanges(1, 5000));
  const QList<QJsonObject> heard = ownerChannel.changes(1000);
  for (const QJsonObject& change : heard) {
    EXPECT_EQ(change.value("new").toObject().value("owner_uid").toString(), a.uid)
        << QJsonDocument(change).toJson().constData();
  }
  EXPECT_EQ(heard.size(), 1);
  EXPECT_FALSE(staffChannel.frame("closed", 500).has_value());
  EXPECT_TRUE(staffChannel.changes(0).isEmpty());
  EXPECT_TRUE(staffChannel.heartbeat());
}

// A login token opens at most its share of sessions; beyond it, a claim is refused as used up and
// no session is opened.
TEST(RealtimeBusiness, ALoginTokenOpensABoundedNumberOfSessions) {
  const int cap = Backend::adminScalar(
                      "SELECT value FROM internal.settings WHERE key = 'sessions_per_login_token'")
                      .toInt();
  ASSERT_GE(cap, 24);
  ASSERT_LE(cap, 64);
  const Owner owner = Backend::newOwner("rt-token-cap");
  const QString role = Backend::createRole(owner, "cashier");
  const QString tokenId = uniqueId("tok");
  const QString token = publishLoginToken(owner, role, tokenId);
  int opened = 0;
  QString reason;
  for (int i = 0; i < cap + 5; ++i) {
    if (claimLoginToken(owner, token, reason)) ++opened;
  }
  EXPECT_EQ(opened, cap);
  EXPECT_EQ(reason, "already_used");
  EXPECT_EQ(openSessionsOf(tokenId), cap);
  // A session that ends frees its place.
  Backend::adminScalar(
      "UPDATE internal.staff_sessions SET revoked_at = now() WHERE id = (SELECT "
      "min(id) FROM internal.staff_sessions WHERE token_id = '" +
      tokenId + "')");
  EXPECT_TRUE(claimLoginToken(owner, token, reason).has_value());
  EXPECT_EQ(openSessionsOf(tokenId), cap);
}

// Business B has many staff sessions listening and writes a burst of changes each of them may
// read. Business A's own change and a new join of A's, made right after, are served before B's
// burst has reached B's staff. How long each waits is measured in bench/cloud, not here.
TEST(RealtimeBusiness, OneBusinessesBurstDoesNotHoldBackAnother) {
  const Owner a = Backend::newOwner("rt-fair-a");
  const Owner b = Backend::newOwner("rt-fair-b");
  const QString role = Backend::createRole(b, "cashier");
  constexpr int kTokens = 2;
  constexpr int kSessionsPerToken = 24;
  constexpr int kChannelsPerSocket = 8;
  constexpr int kBurst = 100;

  std::vector<Staff> sessions;
  for (int t = 0; t < kTokens; ++t) {
    const QString token = publishLoginToken(b, role, uniqueId("tok"));
    QString reason;
    for (int i = 0; i < kSessionsPerToken; ++i) {
      const auto staff = claimLoginToken(b, token, reason);
      ASSERT_TRUE(staff.has_value()) << qPrintable(reason);
      sessions.push_back(*staff);
    }
  }
  std::vector<std::unique_ptr<Channel>> staffSockets;
  for (size_t i = 0; i < sessions.size(); ++i) {
    if (i % kChannelsPerSocket == 0) staffSockets.push_back(std::make_unique<Channel>());
    ASSERT_EQ(staffSockets.back()->join("perm" + QString::number(i), "role_permissions",
                                        "owner_uid=eq." + b.uid, staffAuth(sessions[i])),
              "ok");
  }
  // The last session's channel, on a socket with a few others.
  Channel& lastListener = *staffSockets.back();
  const QString lastChannel = "perm" + QString::number(sessions.size() - 1);
  Channel ownerA;
  ASSERT_EQ(ownerA.join("settings", "user_settings", "owner_uid=eq." + a.uid, ownerAuth(a)), "ok");

  // B's staff all hear a burst of B's, so every channel is live before the one that counts.
  writePermissions(b, role, kBurst, "first");
  ASSERT_TRUE(lastListener.waitForChanges(kBurst, 60000, lastChannel));

  // B's burst again; A joins a new channel and changes its settings right after it. Both are
  // served while B's burst is still on its way to B's staff: A did not wait behind it.
  writePermissions(b, role, kBurst, "loaded");
  Channel newcomer;
  ASSERT_EQ(newcomer.join("settings", "user_settings", "owner_uid=eq." + a.uid, ownerAuth(a)),
            "ok");
  const int heardByBAtJoin = lastListener.changeCount(lastChannel) - kBurst;
  ASSERT_EQ(
      Backend::upsert(
          a, "user_settings",
          {QJsonObject{{"owner_uid", a.uid}, {"app_name", "A's own"}, {"updated_at", nowIso()}}},
          "owner_uid"),
      201);
  ASSERT_TRUE(ownerA.waitForChanges(1, 60000));
  const int heardByBAtChange = lastListener.changeCount(lastChannel) - kBurst;
  ASSERT_TRUE(lastListener.waitForChanges(2 * kBurst, 60000, lastChannel));

  EXPECT_LT(heardByBAtJoin, kBurst) << "B's whole burst reached B's staff before A's join";
  EXPECT_LT(heardByBAtChange, kBurst) << "B's whole burst reached B's staff before A's change";
}
