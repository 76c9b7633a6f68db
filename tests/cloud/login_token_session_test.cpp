// A session opened with a login token ends when the token expires: the token is the session's
// secret. A session opened with a one-time code outlives the code, which is only for signing in.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// Dates the token one second into the past by the database's own clock, through the admin
// connection, so a test need not wait. It takes the token's id, not the secret that signs in.
void expire(const QString& tokenId) {
  Backend::adminScalar(QString("UPDATE public.qr_login_tokens SET expires_at = now() - "
                               "interval '1 second' WHERE token_id = '%1'")
                           .arg(tokenId));
}

// The read probe. A reply that is not an object, or has no "ok", also gives false, so a false
// means a refusal only where the same session was seen to get true before.
bool settingsOpen(const Staff& staff) {
  return Backend::rpc("pull_owner_settings", {{"p_owner_uid", staff.ownerUid},
                                              {"p_token_user_id", staff.userId},
                                              {"p_token", staff.sessionToken}})
      .toObject()
      .value("ok")
      .toBool();
}

// The write probe: gives "ok", or the reason the server named, which is an empty string when the
// reply holds neither.
QString pushParty(const Staff& staff, const QString& partyId) {
  const QJsonObject reply =
      Backend::rpc("push_owner_delta",
                   {{"p_owner_uid", staff.ownerUid},
                    {"p_actor_user_id", staff.userId},
                    {"p_token", staff.sessionToken},
                    {"p_changes",
                     QJsonObject{{"parties", QJsonArray{QJsonObject{{"party_id", partyId},
                                                                    {"name", "Late"},
                                                                    {"created_at", nowIso()},
                                                                    {"updated_at", nowIso()}}}}}}})
          .toObject();
  return reply.value("ok").toBool() ? QStringLiteral("ok") : reply.value("reason").toString();
}

}  // namespace

TEST(LoginTokenSession, EndsWhenItsTokenExpires) {
  const Owner owner = Backend::newOwner("tokensession");
  const QString role = Backend::createRole(owner, "manager");
  const QString tokenId = uniqueId("tok");
  const QString token = newLoginToken();
  // The claim below spends the single use, so the later calls rest on the opened session and not
  // on a further claim. The hour's life leaves expire() as what ends it during the test.
  ASSERT_TRUE(Backend::rpc("publish_login_credential",
                           {{"p_owner_uid", owner.uid},
                            {"p_row", QJsonObject{{"token_id", tokenId},
                                                  {"role_id", role},
                                                  {"credential_type", "qr"},
                                                  {"token", token},
                                                  {"max_uses", 1},
                                                  {"expires_at", nowIso(3600)}}}},
                           owner.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
  const QString userId = uniqueId("qr_");
  ASSERT_TRUE(Backend::rpc("claim_qr_token", {{"p_token", token}, {"p_user_id", userId}})
                  .toObject()
                  .value("ok")
                  .toBool());
  // The published token itself goes in as the session token; nothing is taken from the claim's
  // reply.
  const Staff staff{owner.uid, userId, token};
  // Both probes must pass first, or the refusals after the expiry would prove nothing.
  ASSERT_TRUE(settingsOpen(staff));
  ASSERT_EQ(pushParty(staff, uniqueId("party")), "ok");

  expire(tokenId);
  EXPECT_FALSE(settingsOpen(staff));
  // A fresh id, so that a row found under it could only come from the refused push.
  const QString partyId = uniqueId("party");
  EXPECT_EQ(pushParty(staff, partyId), "forbidden");
  EXPECT_TRUE(Backend::select(owner, "parties", "party_id=eq." + partyId).isEmpty());
  // The snapshot is a separate way to read the owner's data, so it has to refuse the dead session
  // as well.
  const QJsonObject snapshot =
      Backend::rpc("pull_owner_snapshot",
                   {{"p_owner_uid", owner.uid}, {"p_token", token}, {"p_token_user_id", userId}})
          .toObject();
  EXPECT_EQ(snapshot.value("reason").toString(), "forbidden");
}

TEST(LoginTokenSession, ACodeSessionOutlivesItsCode) {
  const Owner owner = Backend::newOwner("codesession");
  const QString role = Backend::createRole(owner, "manager");
  const QString code = randomOtp();
  const QString tokenId = Backend::publishOtp(owner, role, code);
  const auto staff = Backend::claimOtp(code);
  ASSERT_TRUE(staff.has_value());
  // The same expiry as in the test above, but here the id belongs to the code's row, and the
  // session claimed with the code must keep both reading and writing.
  expire(tokenId);
  EXPECT_TRUE(settingsOpen(*staff));
  EXPECT_EQ(pushParty(*staff, uniqueId("party")), "ok");
}
