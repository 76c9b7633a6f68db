// Login tokens: validity at its boundaries, the redaction marker and the stored form.
#include <gtest/gtest.h>

#include "models/qr_login_token.h"
#include "store_fixture.h"

namespace {

// Pins down when a login token is valid, how a redacted credential is recognized, and what the
// store keeps. Validity is first tried on plain objects with a given reading time, so those cases
// do not depend on the clock. The store tests then save tokens, alter columns directly and load
// them again, which separates the validity written at save time from the one worked out on the
// loaded record. They also show that the credential text is unique in its own right, besides the
// token id.
class QRLoginTokenStoreTest : public ::testing::Test, protected StoreFixture {};

// Expiry and use limit are left unset, so each test adds just the limits it is about.
QRLoginToken makeToken(const QString& tokenId, const QString& token) {
  return QRLoginToken{.tokenId = tokenId,
                      .token = token,
                      .ownerUid = QStringLiteral("owner"),
                      .roleId = QStringLiteral("viewer"),
                      .email = QStringLiteral("staff@example.com")};
}

// isValid and hasRedactedToken are methods on the record, yet they are stored as properties too,
// so a stored copy can lag behind the live answer.
TEST(QRLoginTokenTest, PropertyNumbersAndIndexes) {
  EXPECT_EQ(propertyNames<QRLoginToken>(),
            QStringList({"createdAt", "credentialType", "email", "expiresAt", "hasRedactedToken",
                         "isValid", "maxUses", "name", "ownerUid", "retailCustomerId", "roleId",
                         "token", "tokenId", "updatedAt", "useCount", "usedAt", "usedBy"}));
  EXPECT_EQ(indexNames<QRLoginToken>(),
            QStringList({"tokenId!", "token!", "ownerUid", "updatedAt"}));
}

TEST(QRLoginTokenTest, ValidityAtTheBoundaries) {
  // The last argument gives 500 microseconds, and the expiry cases differ by a single microsecond
  // around this instant.
  const DateTime t = DateTime::local(2024, 6, 1, 12, 0, 0, 0, 500);
  struct Case {
    const char* name;
    std::optional<DateTime> expiresAt;
    std::optional<qint64> maxUses;
    qint64 useCount;
    DateTime readAt;
    bool valid;
  };
  // The same value that a cleared useCount column loads as, in the store test further down.
  const qint64 unknownCount = std::numeric_limits<qint64>::min();
  // A token is valid up to and including its expiry instant, and while its count is below the
  // limit: 3 of 3 is used up, 0 of 1 is not. An unknown count fails against a limit of 5 even
  // though the number itself is lower, but does no harm when there is no limit.
  const Case cases[] = {
      {"at the expiry instant", t, std::nullopt, 0, t, true},
      {"one microsecond after expiry", t, std::nullopt, 0, t.addMicroseconds(1), false},
      {"no limits, any count", std::nullopt, std::nullopt, 1000, t, true},
      {"no limits, unknown count", std::nullopt, std::nullopt, unknownCount, t, true},
      {"one use left", std::nullopt, 1, 0, t, true},
      {"count at the limit", std::nullopt, 3, 3, t, false},
      {"count past the limit", std::nullopt, 3, 4, t, false},
      {"limit zero", std::nullopt, 0, 0, t, false},
      {"limit set, count unknown", std::nullopt, 5, unknownCount, t, false},
      {"unexpired but used up", t, 2, 2, t.addSeconds(-10), false},
  };
  for (const Case& c : cases) {
    QRLoginToken token = makeToken(QStringLiteral("k"), QStringLiteral("secret"));
    token.expiresAt = c.expiresAt;
    token.maxUses = c.maxUses;
    token.useCount = c.useCount;
    EXPECT_EQ(token.isValidAt(c.readAt), c.valid) << c.name;
  }
}

TEST(QRLoginTokenTest, CredentialTypeAndRedactionMarker) {
  QRLoginToken token = makeToken(QStringLiteral("k"), QStringLiteral("secret"));
  EXPECT_EQ(token.credentialType, QStringLiteral("qr"));
  EXPECT_EQ(token.useCount, 0);
  EXPECT_FALSE(token.usedAt);
  EXPECT_FALSE(token.isOtp());
  // The type is compared by exact case, so "OTP" does not count as a one-time password.
  token.credentialType = QStringLiteral("OTP");
  EXPECT_FALSE(token.isOtp());
  token.credentialType = QStringLiteral("otp");
  EXPECT_TRUE(token.isOtp());

  EXPECT_EQ(QRLoginToken::redactedTokenFor(QStringLiteral("abc")),
            QStringLiteral("__redacted_qr_token__abc"));
  // With no id the marker stands alone, and the check below still recognizes it. It must come
  // first in the text: with "x" in front it is not a marker.
  EXPECT_EQ(QRLoginToken::redactedTokenFor(QString()), QStringLiteral("__redacted_qr_token__"));
  token.token = QStringLiteral("__redacted_qr_token__");
  EXPECT_TRUE(token.hasRedactedToken());
  token.token = QStringLiteral("x__redacted_qr_token__");
  EXPECT_FALSE(token.hasRedactedToken());
}

TEST_F(QRLoginTokenStoreTest, StoredValidityIsTheValueAtSaveTime) {
  auto tokens = collection<QRLoginToken>();
  QRLoginToken token = makeToken(QStringLiteral("k1"), QStringLiteral("secret-1"));
  token.expiresAt = DateTime::now().addSeconds(3600);
  tokens.putByKey(token);
  // Expire it in the store without saving the record again.
  database->execute(QStringLiteral("UPDATE \"QRLoginToken\" SET \"expiresAt\" = 0"));

  const int isValidNo = QRLoginToken::schema().indexOf(QStringLiteral("isValid"));
  // The column still says true because the update touched only expiresAt; the loaded record works
  // validity out again from the new expiry and says false.
  EXPECT_TRUE(tokens.readProperty(token.id, isValidNo)->toBool());
  const auto back = tokens.getByKey(QStringLiteral("k1"));
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->isValid());
}

TEST_F(QRLoginTokenStoreTest, AbsentValuesAndTheSecondUniqueIndex) {
  auto tokens = collection<QRLoginToken>();
  QRLoginToken token = makeToken(QStringLiteral("k1"), QStringLiteral("secret-1"));
  // The limit is what makes the lost count matter, since without one an unknown count would leave
  // the token valid.
  token.maxUses = 1;
  tokens.putByKey(token);
  for (const char* column : {"credentialType", "tokenId", "useCount", "createdAt"}) {
    clearColumn(QStringLiteral("QRLoginToken"), QString::fromLatin1(column));
  }
  // Fetched by id, because the tokenId column has just been cleared and "k1" can no longer be
  // looked up.
  auto back = tokens.get(token.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->credentialType, QStringLiteral("qr"));
  EXPECT_EQ(back->tokenId, QString());  // not a new key
  EXPECT_EQ(back->useCount, std::numeric_limits<qint64>::min());
  EXPECT_EQ(back->createdAt, DateTime::storeNull());
  EXPECT_EQ(back->maxUses, 1);
  EXPECT_FALSE(back->isValid());  // a limited token with an unknown count is used up

  // Another key holding the same credential text is refused, by insert and by put alike.
  QRLoginToken other = makeToken(QStringLiteral("k2"), QStringLiteral("secret-1"));
  EXPECT_ANY_THROW(tokens.insert(other));
  other.id = db::kAutoIncrement;
  // A put replaces only the record with its own tokenId. No record has "k2", so this would be a
  // new one, and it collides on the unique token index.
  EXPECT_ANY_THROW(tokens.putByKey(other));

  QRLoginToken third = makeToken(QStringLiteral("k3"), QStringLiteral("secret-3"));
  tokens.putByKey(third);
  third.useCount = 1;
  third.usedBy = QStringLiteral("staff-1");
  // The second put updates the k3 record in place, so the count is 2: the cleared record and this
  // one.
  tokens.putByKey(third);
  EXPECT_EQ(tokens.count(), 2);
  auto q = tokens.filter();
  const auto found = QRLoginTokenQueryFilter::tokenIdEqualTo(
                         q.ownerUidEqualTo(QStringLiteral("owner")), QStringLiteral("k3"))
                         .findAll();
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].useCount, 1);
  EXPECT_EQ(found[0].usedBy, QStringLiteral("staff-1"));
}

}  // namespace
