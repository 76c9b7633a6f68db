// Reading token answers and persisted sessions.
#include <gtest/gtest.h>

#include "services/backend/backend_errors.h"
#include "services/backend/backend_json.h"
#include "services/backend/backend_session.h"

namespace {

// The token has the three dot-separated parts of a JWT, with header and payload in base64url
// without padding. The signature is the literal text sig, so the expiry tests depend only on the
// payload being decodable.
QString jwtWithExpiry(qint64 exp) {
  const QByteArray header =
      QByteArray(R"({"alg":"HS256"})")
          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  const QByteArray payload =
      QByteArray(R"({"sub":"u","exp":)" + QByteArray::number(exp) + "}")
          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  return QString::fromLatin1(header + "." + payload + ".sig");
}

TEST(BackendSession, ExpiryComesFromExpiresAtThenExpiresInThenTheTokenClaim) {
  // The three sources are given different instants, so the result shows which one was used: at
  // itself, 900 seconds from now, or at + 500.
  const qint64 at = 1900000000;
  QJsonObject json{{"access_token", jwtWithExpiry(at + 500)},
                   {"refresh_token", "r"},
                   {"expires_at", double(at)},
                   {"expires_in", 900},
                   {"user", QJsonObject{{"id", "u1"}, {"email", "a@b.c"}}}};
  auto session = BackendSession::fromJson(json);
  ASSERT_TRUE(session);
  // Seconds become microseconds by a factor of 1000000: 1900000000 turns into 1900000000000000,
  // which fits because at is a qint64.
  EXPECT_EQ(session->expiresAt.microsecondsSinceEpoch(), at * 1000000);
  EXPECT_EQ(session->user->id, "u1");
  EXPECT_EQ(session->user->email, "a@b.c");

  json.remove("expires_at");
  // A relative expiry depends on the clock during parsing, so it is bracketed between a time taken
  // before the call and one taken after it.
  const DateTime before = DateTime::now();
  session = BackendSession::fromJson(json);
  EXPECT_GE(session->expiresAt, before.addSeconds(900));
  EXPECT_LE(session->expiresAt, DateTime::now().addSeconds(900));

  json.remove("expires_in");
  EXPECT_EQ(BackendSession::fromJson(json)->expiresAt.microsecondsSinceEpoch(),
            (at + 500) * 1000000);

  // No way to know: due now, so the first use refreshes.
  json.insert("access_token", "opaque");
  EXPECT_TRUE(BackendSession::fromJson(json)->expiresWithin(std::chrono::seconds(1)));
}

TEST(BackendSession, RoundTripsThroughItsStoredForm) {
  const BackendSession session{.accessToken = "a",
                               .refreshToken = "r",
                               .expiresAt = DateTime::utc(2030, 1, 1),
                               .user = BackendUser{.id = "u", .email = ""}};
  // An empty e-mail must come back as an empty string and must not cost the session its user.
  const auto back = BackendSession::fromJson(session.toJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->accessToken, "a");
  EXPECT_EQ(back->refreshToken, "r");
  EXPECT_EQ(back->expiresAt, session.expiresAt);
  EXPECT_EQ(back->user->id, "u");
  EXPECT_EQ(back->user->email, "");
}

TEST(BackendSession, IncompleteAnswersAreNoSession) {
  // Each token is tried alone, because a session needs both the access and the refresh token.
  EXPECT_FALSE(BackendSession::fromJson({{"access_token", "a"}}));
  EXPECT_FALSE(BackendSession::fromJson({{"refresh_token", "r"}}));
  // A user needs an id; an account without e-mail has "".
  EXPECT_FALSE(BackendUser::fromJson({{"email", "a@b.c"}}));
  EXPECT_EQ(BackendUser::fromJson({{"id", "x"}})->email, "");
}

TEST(BackendJson, ReadsScalarsObjectsAndEmptyBodies) {
  // An empty body counts as JSON null and does not raise, unlike the cut-off object below.
  EXPECT_EQ(BackendJson::parse(""), QJsonValue(QJsonValue::Null));
  EXPECT_EQ(BackendJson::parse("true"), QJsonValue(true));
  EXPECT_EQ(BackendJson::parse("42"), QJsonValue(42));
  EXPECT_EQ(BackendJson::parse("\"x\""), QJsonValue("x"));
  EXPECT_EQ(BackendJson::parse(R"({"ok":true})").toObject().value("ok"), QJsonValue(true));
  EXPECT_THROW(BackendJson::parse("{"), BackendError);
  // Inside one pair of brackets this text would read [1] , [2], which is two values, so a bare
  // value cannot be accepted merely because brackets around it balance.
  EXPECT_THROW(BackendJson::parse("1] , [2"), BackendError);
}

}  // namespace
