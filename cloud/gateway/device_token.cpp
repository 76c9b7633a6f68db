#include "device_token.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace cloud {
namespace {

constexpr int kRandomBytes = 32;

QString normalisedEmail(const QString& email) { return email.trimmed().toLower(); }

// The signature of a token's random part for the e-mail. The message starts with a label of its
// own, so no other text the key signs (an access token) can pass for it.
QByteArray signature(const QByteArray& key, const QString& email, const QByteArray& randomHex) {
  const QByteArray message = "device-token\n" + normalisedEmail(email).toUtf8() + '\n' + randomHex;
  return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toHex();
}

}  // namespace

QString makeDeviceToken(const QByteArray& key, const QString& email) {
  QByteArray random(kRandomBytes, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()),
                                        kRandomBytes / int(sizeof(quint32)));
  const QByteArray randomHex = random.toHex();
  return QString::fromLatin1(randomHex + '.' + signature(key, email, randomHex));
}

bool isIssuedDeviceToken(const QByteArray& key, const QString& email, const QString& token) {
  if (token.isEmpty() || token.size() > kMaxDeviceTokenLength) return false;
  const qsizetype dot = token.indexOf(QLatin1Char('.'));
  if (dot <= 0) return false;
  const QByteArray randomHex = token.left(dot).toLatin1();
  const QByteArray given = token.mid(dot + 1).toLatin1();
  const QByteArray expected = signature(key, email, randomHex);
  if (given.size() != expected.size()) return false;
  // Compared in full whatever differs first, so the answer's time tells nothing of the signature.
  char differs = 0;
  for (qsizetype i = 0; i < given.size(); ++i) differs |= char(given[i] ^ expected[i]);
  return differs == 0;
}

QString deviceTokenKey(const QString& token) {
  return QString::fromLatin1(
      QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString deviceTokenAccountKey(const QString& email) {
  return QString::fromLatin1(
      QCryptographicHash::hash("device-token-account\n" + normalisedEmail(email).toUtf8(),
                               QCryptographicHash::Sha256)
          .toHex());
}

}  // namespace cloud
