#pragma once
// PIN and password verifiers for the app lock: PBKDF2-HMAC-SHA256 over a random salt, derived
// off the UI thread, compared in constant time. Only verifiers are stored, never secrets.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>

#include "models/app_lock_settings.h"

struct AppLockVerifier {
  QString hash;  // Base64 of the 32-byte key
  QString salt;  // Base64 of 32 random bytes
  QString kdf;
  qint64 iterations = 0;
};

// What a derivation needs, copied by value to the worker.
struct AppLockDerivationInput {
  QString secret;
  QString salt;  // Base64
  qint64 iterations = 0;
  int keyBytes = 32;
};

namespace AppLockCrypto {

inline constexpr const char* kKdf = "pbkdf2-hmac-sha256";
// New verifiers; older ones keep the count stored beside them.
inline constexpr qint64 kIterations = kAppLockNewVerifierIterations;
// A stored count above this is refused unread, so a tampered or synced value cannot hang the
// worker. There is no floor beyond 1: verifiers made with 20,000 must keep working.
inline constexpr qint64 kMaxIterations = 10000000;
inline constexpr const char* kRecoveryAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

QCoro::Task<AppLockVerifier> createVerifier(QString secret);
// False without deriving for a count outside 1..kMaxIterations or a blank hash or salt; false
// for a hash that is not Base64. A salt that is not Base64 raises an ArgumentError.
QCoro::Task<bool> verify(QString storedHash, qint64 iterations, QString storedSalt,
                         QString candidate);
// 8 symbols of the recovery alphabet from the system's secure random source.
QString generateRecoveryCode();
// Decodes both; runs over the whole longer input whatever it finds.
bool constantTimeEqualsBase64(const QString& a, const QString& b);
QByteArray randomBytes(int count = 32);

// Raises ArgumentError for a count or key length below 1.
QByteArray pbkdf2HmacSha256(const QByteArray& password, const QByteArray& salt, qint64 iterations,
                            int keyLength);
// The worker's entry point: Base64 of the derived key. Raises ArgumentError for a salt that is
// not Base64.
QString deriveKeyBase64(const AppLockDerivationInput& input);
// Runs deriveKeyBase64 on a worker thread; its error is raised here.
QCoro::Task<QString> deriveOffThread(AppLockDerivationInput input);

}  // namespace AppLockCrypto
