#include <gtest/gtest.h>

#include "backend/support/run_task.h"
#include "core/errors.h"
#include "services/app_lock_crypto.h"

namespace {

TEST(AppLockPbkdf2, MatchesThePublishedSha256Vectors) {
  // RFC 7914, section 11.
  const struct {
    QByteArray password;
    QByteArray salt;
    qint64 iterations;
    const char* hex;
  } vectors[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(AppLockCrypto::pbkdf2HmacSha256(v.password, v.salt, v.iterations, 64).toHex(),
              QByteArray(v.hex));
  }
  EXPECT_THROW(AppLockCrypto::pbkdf2HmacSha256("p", "s", 0, 32), ArgumentError);
  EXPECT_THROW(AppLockCrypto::pbkdf2HmacSha256("p", "s", 1, 0), ArgumentError);
}

TEST(AppLockVerifierRoundTrip, VerifiesItsSecretAndNoOther) {
  const AppLockVerifier verifier = runTask(AppLockCrypto::createVerifier(QStringLiteral("4821")));
  EXPECT_EQ(verifier.iterations, 600000);
  EXPECT_EQ(verifier.kdf, QStringLiteral("pbkdf2-hmac-sha256"));
  EXPECT_EQ(verifier.hash.size(), 44);
  EXPECT_EQ(QByteArray::fromBase64(verifier.salt.toLatin1()).size(), 32);
  const auto check = [&](const QString& candidate, qint64 iterations) {
    return runTask(AppLockCrypto::verify(verifier.hash, iterations, verifier.salt, candidate));
  };
  EXPECT_TRUE(check(QStringLiteral("4821"), verifier.iterations));
  EXPECT_FALSE(check(QStringLiteral("4822"), verifier.iterations));
  EXPECT_FALSE(check(QStringLiteral("4821 "), verifier.iterations));  // callers trim first
  // Counts outside 1..10,000,000 answer false instead of deriving (0 would raise in PBKDF2).
  EXPECT_FALSE(check(QStringLiteral("4821"), 0));
  EXPECT_FALSE(check(QStringLiteral("4821"), -5));
  EXPECT_FALSE(runTask(AppLockCrypto::verify({}, verifier.iterations, verifier.salt, "4821")));
  EXPECT_FALSE(runTask(AppLockCrypto::verify(verifier.hash, verifier.iterations, "  ", "4821")));
}

TEST(AppLockVerifierRoundTrip, AStoredLegacyCountStillVerifies) {
  const QString salt = QString::fromLatin1(AppLockCrypto::randomBytes().toBase64());
  const QString hash = AppLockCrypto::deriveKeyBase64(
      {.secret = QStringLiteral("old-pin"), .salt = salt, .iterations = 20000});
  EXPECT_TRUE(runTask(AppLockCrypto::verify(hash, 20000, salt, QStringLiteral("old-pin"))));
  EXPECT_FALSE(runTask(AppLockCrypto::verify(hash, 600000, salt, QStringLiteral("old-pin"))));
}

TEST(AppLockVerifierRoundTrip, BadBase64InHashGivesFalseAndInSaltRaises) {
  const QString salt = QString::fromLatin1(AppLockCrypto::randomBytes().toBase64());
  EXPECT_FALSE(runTask(AppLockCrypto::verify(QStringLiteral("not*base64"), 1, salt, "x")));
  EXPECT_THROW(
      runTask(AppLockCrypto::verify(QStringLiteral("AAAA"), 1, QStringLiteral("%%%"), "x")),
      ArgumentError);
}

TEST(AppLockCompare, PrefixesAndLengthsNeverMatch) {
  const QString full = QString::fromLatin1(QByteArray("abcdefgh").toBase64());
  const QString prefix = QString::fromLatin1(QByteArray("abcd").toBase64());
  const QString withZeros = QString::fromLatin1(QByteArray("abcd\0\0\0\0", 8).toBase64());
  EXPECT_TRUE(AppLockCrypto::constantTimeEqualsBase64(full, full));
  EXPECT_FALSE(AppLockCrypto::constantTimeEqualsBase64(full, prefix));
  EXPECT_FALSE(AppLockCrypto::constantTimeEqualsBase64(prefix, full));
  // A shorter input padded with zero bytes still differs by its length.
  EXPECT_FALSE(AppLockCrypto::constantTimeEqualsBase64(prefix, withZeros));
  EXPECT_FALSE(AppLockCrypto::constantTimeEqualsBase64(full, QStringLiteral("@@@")));
}

TEST(AppLockRecoveryCode, UsesOnlyTheAlphabet) {
  const QString alphabet = QString::fromLatin1(AppLockCrypto::kRecoveryAlphabet);
  ASSERT_EQ(alphabet.size(), 32);
  QSet<QString> codes;
  for (int i = 0; i < 300; ++i) {
    const QString code = AppLockCrypto::generateRecoveryCode();
    ASSERT_EQ(code.size(), 8);
    for (const QChar c : code) {
      EXPECT_TRUE(alphabet.contains(c)) << code.toStdString();
      EXPECT_FALSE(QStringLiteral("IO01").contains(c)) << code.toStdString();
    }
    codes.insert(code);
  }
  EXPECT_GT(codes.size(), 295) << "codes must not repeat";
}

}  // namespace
