// Every credential has a bounded life on the server, whatever the device asked for, and a new
// code sent for an existing credential id replaces the old code.
#include <gtest/gtest.h>

#include <QDateTime>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// Starts from the columns shared by the cases here, as a row not used yet, and lays the given
// fields over them. The code or token, its type and its expiry come only from those fields.
QJsonObject credential(const Owner& owner, const QString& tokenId, const QString& roleId,
                       const QJsonObject& fields) {
  QJsonObject row{{"token_id", tokenId}, {"owner_uid", owner.uid}, {"role_id", roleId},
                  {"use_count", 0},      {"created_at", nowIso()}, {"updated_at", nowIso()}};
  // insert() replaces a value already under the key, so a field can override a default such as
  // use_count as well as add a column.
  for (auto it = fields.begin(); it != fields.end(); ++it) row.insert(it.key(), it.value());
  return row;
}

QJsonObject stored(const Owner& owner, const QString& tokenId) {
  return Backend::select(owner, "qr_login_tokens", "token_id=eq." + tokenId).at(0).toObject();
}

// Positive for a time still ahead, negative for one past. A value that does not parse gives 0,
// because secsTo() returns 0 for an invalid date, and so fails the lower bound below.
qint64 secondsFromNow(const QJsonValue& time) {
  return QDateTime::currentDateTimeUtc().secsTo(
      QDateTime::fromString(time.toString(), Qt::ISODateWithMs));
}

}  // namespace

TEST(CredentialLifetime, LongerRequestsAreLoweredToTheCap) {
  const Owner owner = Backend::newOwner("lifetime");
  const QString role = Backend::createRole(owner, "viewer");
  struct Case {
    const char* name;
    QJsonObject fields;
    qint64 capSeconds;
    int maxUses;  // -1: no use limit expected
  };
  // Each request names no expiry or one beyond its cap, so each must end up at the cap itself: a
  // week is 604800 seconds against 3600. QJsonValue() sends an explicit null and does not leave
  // the column out.
  const Case cases[] = {
      {"code without expiry or use limit",
       {{"credential_type", "otp"},
        {"otp", randomOtp()},
        {"expires_at", QJsonValue()},
        {"max_uses", QJsonValue()}},
       3600,
       1},
      {"code asking for a week and ten uses",
       {{"credential_type", "otp"},
        {"otp", randomOtp()},
        {"expires_at", nowIso(7 * 86400)},
        {"max_uses", 10}},
       3600,
       1},
      {"login token without expiry",
       {{"credential_type", "qr"}, {"token", uniqueId("QU-")}, {"expires_at", QJsonValue()}},
       30 * 86400,
       -1},
      {"login token asking for a year",
       {{"credential_type", "qr"}, {"token", uniqueId("QU-")}, {"expires_at", nowIso(365 * 86400)}},
       30 * 86400,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString tokenId = uniqueId("tok");
    ASSERT_EQ(Backend::upsert(owner, "qr_login_tokens",
                              {credential(owner, tokenId, role, c.fields)}, "token_id"),
              201);
    const QJsonObject row = stored(owner, tokenId);
    ASSERT_FALSE(row.value("expires_at").isNull());
    EXPECT_LE(secondsFromNow(row.value("expires_at")), c.capSeconds);
    // The lower bound shows that the life was cut to the cap and no further. The 120 seconds leave
    // room for the time between storing and checking: a code must have 3481 to 3600 seconds left.
    EXPECT_GT(secondsFromNow(row.value("expires_at")), c.capSeconds - 120);
    if (c.maxUses > 0) {
      EXPECT_EQ(row.value("max_uses").toInt(), c.maxUses);
    }

    // A later push of the same credential cannot stretch it again.
    QJsonObject again = credential(owner, tokenId, role, c.fields);
    // Without the code and the token this push brings no new credential, only a later expiry on
    // the same id.
    again.remove("otp");
    again.remove("token");
    again.insert("expires_at", nowIso(400 * 86400));
    // Five seconds ahead, so that this row is newer than the stored one and is not passed over as
    // an older edit.
    again.insert("updated_at", nowIso(5));
    ASSERT_EQ(Backend::upsert(owner, "qr_login_tokens", {again}, "token_id"), 201);
    // Compares the exact stored value: a cap counted afresh from the second push would already
    // differ.
    EXPECT_EQ(stored(owner, tokenId).value("expires_at"), row.value("expires_at"));
  }

  // The capped code serves one claim only.
  const QString code = randomOtp();
  // Asks for 50 uses over 30 days, so the refusal of the second claim below can only come from the
  // cap on uses.
  Backend::publishOtp(owner, role, code, 50, 30 * 86400);
  EXPECT_TRUE(Backend::claimOtp(code).has_value());
  QString reason;
  EXPECT_FALSE(Backend::claimOtp(code, &reason).has_value());
  EXPECT_EQ(reason, "already_used");
}

TEST(CredentialLifetime, ANewCodeForAnExistingIdReplacesTheOldCode) {
  const Owner owner = Backend::newOwner("recode");
  const QString role = Backend::createRole(owner, "viewer");
  const QString tokenId = uniqueId("tok");
  const QString oldCode = randomOtp();
  const QString newCode = randomOtp();
  const QJsonObject first =
      credential(owner, tokenId, role,
                 {{"credential_type", "otp"}, {"otp", oldCode}, {"expires_at", nowIso(600)}});
  ASSERT_EQ(Backend::upsert(owner, "qr_login_tokens", {first}, "token_id"), 201);
  // Keeps the token_id of the first row, so the upsert updates that row and does not add another.
  QJsonObject second = first;
  second.insert("otp", newCode);
  second.insert("updated_at", nowIso(5));
  ASSERT_EQ(Backend::upsert(owner, "qr_login_tokens", {second}, "token_id"), 201);

  // Failed claims are counted per address, so the one expected to fail here comes from an address
  // of its own.
  const QString address = randomLoopbackAddress();
  const Response old =
      Backend::requestFrom(address, "POST", "/api/rpc/claim_otp_code",
                           QJsonDocument(QJsonObject{{"p_code", QString(oldCode).remove('-')},
                                                     {"p_user_id", uniqueId("qr_")}})
                               .toJson(QJsonDocument::Compact));
  // The old code is unknown now, not expired or used up: no row answers to it any more.
  EXPECT_EQ(old.object().value("reason").toString(), "invalid_code");
  const auto staff = Backend::claimOtp(newCode);
  ASSERT_TRUE(staff.has_value());
  EXPECT_EQ(staff->ownerUid, owner.uid);
}
