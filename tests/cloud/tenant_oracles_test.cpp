// Refusals across tenants tell nothing about the other tenant: not the time of its reset, not
// which staff user ids it holds.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

// A resets its data, then B posts a row in A's name three times with a different idea of when that
// reset was. The answers must be the same, or B could learn the time from them.
TEST(TenantOracles, AnotherOwnersRowIsRefusedBeforeItsResetIsConsulted) {
  const Owner a = Backend::newOwner("oracle-a");
  const Owner b = Backend::newOwner("oracle-b");
  ASSERT_TRUE(Backend::rpc("mark_owner_reset", {{"p_owner_uid", a.uid}}, a.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
  // The row is serialised once, so the three requests differ only in their header.
  const QByteArray row = QJsonDocument(QJsonArray{QJsonObject{{"party_id", uniqueId("party")},
                                                              {"owner_uid", a.uid},
                                                              {"name", "Probe"},
                                                              {"updated_at", nowIso()}}})
                             .toJson(QJsonDocument::Compact);
  // The values stand for no known reset, one long before A's and one long after it. If the reset
  // were compared first, the far future value could be answered differently from the others, and B
  // could narrow the time down step by step.
  for (const QByteArray& seen : {QByteArray("none"), QByteArray("2000-01-01T00:00:00Z"),
                                 QByteArray("2999-01-01T00:00:00Z")}) {
    SCOPED_TRACE(seen.constData());
    const Response r =
        Backend::request("POST", "/api/tables/parties?upsert=update&conflict=party_id", row,
                         b.accessToken, {{"X-Quorvane-Seen-Reset", seen}});
    EXPECT_EQ(r.status, 403) << r.body.constData();
    // 42501 is PostgreSQL's code for insufficient privilege, so the refusal is about ownership and
    // does not mention a reset.
    EXPECT_EQ(r.object().value("code").toString(), "42501");
  }
  // The owner's own stale device is still told to clear first.
  const Response own =
      Backend::request("POST", "/api/tables/parties?upsert=update&conflict=party_id",
                       QJsonDocument(QJsonArray{QJsonObject{{"party_id", uniqueId("party")},
                                                            {"owner_uid", a.uid},
                                                            {"updated_at", nowIso()}}})
                           .toJson(QJsonDocument::Compact),
                       a.accessToken, {{"X-Quorvane-Seen-Reset", "none"}});
  // This also shows that the reset was in force during the loop, so B's plain refusals were not
  // due to a missing marker.
  EXPECT_EQ(own.object().value("message").toString(), "stale_device");
}

TEST(TenantOracles, AClaimNamingATakenUserIdIsAnOrdinaryCountedRefusal) {
  const Owner other = Backend::newOwner("oracle-other");
  const Staff theirs = Backend::newStaff(other, "viewer");
  const Owner owner = Backend::newOwner("oracle-owner");
  const QString code = randomOtp();
  // The code is genuine and unused, so the user id is the only thing that can make the claims
  // below fail.
  const QString tokenId = Backend::publishOtp(owner, Backend::createRole(owner, "viewer"), code);

  // Failures are counted by client address; a random one keeps other tests' failures out of the
  // count checked below.
  const QString address = randomLoopbackAddress();
  // The claim is sent without a token and with the hyphens taken out of the code. The code is
  // copied first because remove changes the string in place.
  auto claimAs = [&](const QString& userId) {
    return Backend::requestFrom(address, "POST", "/api/rpc/claim_otp_code",
                                QJsonDocument(QJsonObject{{"p_code", QString(code).remove('-')},
                                                          {"p_user_id", userId}})
                                    .toJson(QJsonDocument::Compact))
        .object();
  };
  // One id belongs to a staff user and the other to an owner. Both get the reason a wrong code
  // would get, so the caller cannot tell that the id exists.
  for (const QString& taken : {theirs.userId, other.uid}) {
    const QJsonObject reply = claimAs(taken);
    EXPECT_FALSE(reply.value("ok").toBool());
    EXPECT_EQ(reply.value("reason").toString(), "invalid_code");
  }
  EXPECT_EQ(
      Backend::adminScalar("SELECT count(*) FROM internal.claim_failures WHERE client_addr = '" +
                           address + "'"),
      "2");
  // A refused claim must not use up the code, which allows the final claim to succeed.
  EXPECT_EQ(Backend::select(owner, "qr_login_tokens", "token_id=eq." + tokenId)
                .at(0)
                .toObject()
                .value("use_count")
                .toInt(),
            0);
  // The same code from the same address works with a fresh user id, which proves that the taken
  // ids caused the refusals. It has to come after the use_count check.
  EXPECT_TRUE(claimAs(uniqueId("qr_")).value("ok").toBool());
}
