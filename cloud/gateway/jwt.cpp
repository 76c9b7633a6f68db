/*
 * Signs and verifies compact JWTs with HMAC-SHA256. Both directions compute the MAC over the
 * encoded header and payload joined by a dot, so no JSON has to be reproduced byte for byte.
 * Verification checks the algorithm and signature before it parses the claims, and gives nullopt
 * for each refusal without saying why.
 */
#include "jwt.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace cloud {
namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray mac(const QByteArray& data, const QByteArray& key) {
  return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Gathers the differences of all bytes instead of stopping at the first, so the time taken does
  // not tell how much of a signature matched.
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

QByteArray signJwt(const QJsonObject& claims, const QByteArray& key) {
  const QByteArray header =
      QJsonDocument(QJsonObject{{"alg", "HS256"}, {"typ", "JWT"}}).toJson(QJsonDocument::Compact);
  const QByteArray body = header.toBase64(kBase64Url) + '.' +
                          QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kBase64Url);
  return body + '.' + mac(body, key).toBase64(kBase64Url);
}

std::optional<QJsonObject> verifyJwt(const QByteArray& token, const QByteArray& key,
                                     qint64 nowSeconds) {
  const QList<QByteArray> parts = token.split('.');
  if (parts.size() != 3) return std::nullopt;
  const auto header = QByteArray::fromBase64Encoding(parts[0], kBase64Url);
  const auto payload = QByteArray::fromBase64Encoding(parts[1], kBase64Url);
  const auto signature = QByteArray::fromBase64Encoding(parts[2], kBase64Url);
  if (!header || !payload || !signature) return std::nullopt;
  // Text that is not a JSON object gives an empty object here, so its alg is empty and fails the
  // next test.
  const QJsonObject h = QJsonDocument::fromJson(*header).object();
  // Only HS256: a token naming another algorithm ("none") is never accepted.
  if (h.value("alg").toString() != QLatin1String("HS256")) return std::nullopt;
  if (!constantTimeEquals(mac(parts[0] + '.' + parts[1], key), *signature)) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(*payload);
  if (!doc.isObject()) return std::nullopt;
  const QJsonObject claims = doc.object();
  // The expiry second itself is too late: exp 1000 passes at 999 and fails at 1000. An exp that is
  // not a number reads as 0 and counts as long past.
  if (claims.contains("exp") && claims.value("exp").toDouble() <= double(nowSeconds)) {
    return std::nullopt;
  }
  return claims;
}

}  // namespace cloud
