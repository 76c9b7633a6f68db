/*
 * Turns a secret into a salted PBKDF2 key and checks candidates by deriving again and comparing.
 * createVerifier and verify both go through deriveOffThread, which runs deriveKeyBase64 on a
 * worker and resumes the caller with the result. Salts and keys travel as Base64 text and are
 * decoded just before use. Functions here share no state, so derivations may overlap.
 */
#include "services/app_lock_crypto.h"

#include <openssl/evp.h>
#include <qcoro/qcorofuture.h>

#include <QRandomGenerator>
#include <QtConcurrent>

#include "core/errors.h"

namespace AppLockCrypto {
namespace {

// Carries either a key or an error message; an empty error means success.
struct DerivationResult {
  QString keyBase64;
  QString error;
};

// Strict decoding: a foreign character gives no value instead of being skipped, so damaged text
// cannot pass as a shorter key or salt.
std::optional<QByteArray> decodeBase64(const QString& text) {
  const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return decoded.decoded;
}

}  // namespace

QByteArray randomBytes(int count) {
  QByteArray bytes(count, Qt::Uninitialized);
  QRandomGenerator* source = QRandomGenerator::system();
  for (int i = 0; i < count; ++i) bytes[i] = char(source->bounded(256));
  return bytes;
}

QByteArray pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, qint64 iterations,
                            int keyLength) {
  if (iterations < 1) throw ArgumentError(QStringLiteral("iterations: Must be positive"));
  if (keyLength < 1) throw ArgumentError(QStringLiteral("keyLength: Must be positive"));
  // OpenSSL takes the count as an int, so a larger one would be changed by the cast below.
  if (iterations > std::numeric_limits<int>::max()) {
    throw ArgumentError(QStringLiteral("iterations: Too large"));
  }
  QByteArray key(keyLength, Qt::Uninitialized);
  const int ok = PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                   reinterpret_cast<const unsigned char*>(salt.constData()),
                                   int(salt.size()), int(iterations), EVP_sha256(), keyLength,
                                   reinterpret_cast<unsigned char*>(key.data()));
  if (ok != 1) throw StateError(QStringLiteral("The key derivation failed."));
  return key;
}

QString deriveKeyBase64(const AppLockDerivationInput& input) {
  const std::optional<QByteArray> salt = decodeBase64(input.salt);
  if (!salt) throw ArgumentError(QStringLiteral("salt: Not valid Base64"));
  return QString::fromLatin1(
      pbkdf2HmacSha256(input.secret.toUtf8(), *salt, input.iterations, input.keyBytes).toBase64());
}

QCoro::Task<QString> deriveOffThread(AppLockDerivationInput input) {
  // Exceptions do not cross QtConcurrent unwrapped: the worker returns the message instead.
  QFuture<DerivationResult> future = QtConcurrent::run([input]() -> DerivationResult {
    try {
      return {deriveKeyBase64(input), {}};
    } catch (const AppError& e) {
      return {{}, e.message()};
    }
  });
  const DerivationResult result = co_await future;
  // An error caught on the worker comes out as an ArgumentError, whatever type it had there.
  if (!result.error.isEmpty()) throw ArgumentError(result.error);
  co_return result.keyBase64;
}

QCoro::Task<AppLockVerifier> createVerifier(QString secret) {
  // The 32 bytes become 44 characters of Base64. The same text goes into the derivation and the
  // verifier, so verify can repeat it exactly.
  const QString salt = QString::fromLatin1(randomBytes(32).toBase64());
  AppLockDerivationInput input{.secret = secret, .salt = salt, .iterations = kIterations};
  const QString hash = co_await deriveOffThread(input);
  co_return AppLockVerifier{
      .hash = hash, .salt = salt, .kdf = QString::fromLatin1(kKdf), .iterations = kIterations};
}

QCoro::Task<bool> verify(QString storedHash, qint64 iterations, QString storedSalt,
                         QString candidate) {
  // Checked before the worker starts, since the running time grows with the count.
  if (iterations < 1 || iterations > kMaxIterations) co_return false;
  if (storedHash.trimmed().isEmpty() || storedSalt.trimmed().isEmpty()) co_return false;
  AppLockDerivationInput input{.secret = candidate, .salt = storedSalt, .iterations = iterations};
  const QString derived = co_await deriveOffThread(input);
  co_return constantTimeEqualsBase64(derived, storedHash);
}

QString generateRecoveryCode() {
  const QByteArray alphabet(kRecoveryAlphabet);
  // One byte per symbol, 5 bits of each used, so a code holds 40 random bits. Byte 0xE3 masks to 3
  // and picks "D".
  const QByteArray bytes = randomBytes(8);
  QString code;
  // 32 divides 256, so masking a random byte to 5 bits is unbiased.
  for (char byte : bytes) code.append(QLatin1Char(alphabet[uchar(byte) & 0x1F]));
  return code;
}

bool constantTimeEqualsBase64(const QString& a, const QString& b) {
  const std::optional<QByteArray> left = decodeBase64(a);
  const std::optional<QByteArray> right = decodeBase64(b);
  if (!left || !right) return false;
  // Starts from the lengths, so unequal sizes never match: 32 against 31 bytes gives 63. Without
  // it, a key followed by zero bytes would equal the shorter one, because missing bytes are read
  // as 0 below.
  unsigned difference = unsigned(left->size() ^ right->size());
  const qsizetype longer = std::max(left->size(), right->size());
  for (qsizetype i = 0; i < longer; ++i) {
    const uchar x = i < left->size() ? uchar(left->at(i)) : 0;
    const uchar y = i < right->size() ? uchar(right->at(i)) : 0;
    // Differences are gathered without an early exit, so the time does not tell where the first
    // one lies.
    difference |= unsigned(x ^ y);
  }
  return difference == 0;
}

}  // namespace AppLockCrypto
