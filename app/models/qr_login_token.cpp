/*
 * Decides whether a login token can still be used and describes how it is stored. isValid() takes
 * the current time and hands it to isValidAt(), which tests expiry first and the use limit second.
 * Both only read the token: counting a use is left to the code that accepts it.
 */
#include "models/qr_login_token.h"

bool QRLoginToken::isValid() const { return isValidAt(DateTime::now()); }

bool QRLoginToken::isValidAt(const DateTime& now) const {
  // The comparison is strict, so a token is still valid at the exact moment of expiry. Without
  // expiresAt it does not expire.
  if (expiresAt && now > *expiresAt) return false;
  // Without a limit the use count is not looked at, so an unknown count does not matter here.
  if (!maxUses) return true;
  // A stored token without a use count reads the placeholder; with a limit set, an unknown
  // count must not pass as "never used".
  if (useCount == db::kAutoIncrement) return false;
  // With a limit of 3, counts 0, 1 and 2 pass and 3 fails.
  return useCount < *maxUses;
}

const db::Schema<QRLoginToken>& QRLoginToken::schema() {
  using Q = QRLoginToken;
  // isValid is derived from the clock as well as the fields, so its value can change while the
  // record stays the same.
  static const auto schema =
      db::Schema<Q>(QStringLiteral("QRLoginToken"))
          .localId(&Q::id)
          .text(QStringLiteral("tokenId"), &Q::tokenId)
          .text(QStringLiteral("token"), &Q::token)
          .text(QStringLiteral("ownerUid"), &Q::ownerUid)
          .text(QStringLiteral("roleId"), &Q::roleId)
          .dateTime(QStringLiteral("expiresAt"), &Q::expiresAt)
          .integer(QStringLiteral("maxUses"), &Q::maxUses)
          .integer(QStringLiteral("useCount"), &Q::useCount)
          .text(QStringLiteral("email"), &Q::email)
          .text(QStringLiteral("name"), &Q::name)
          .text(QStringLiteral("retailCustomerId"), &Q::retailCustomerId)
          .text(QStringLiteral("credentialType"), &Q::credentialType, QStringLiteral("qr"))
          .dateTime(QStringLiteral("createdAt"), &Q::createdAt)
          .dateTime(QStringLiteral("usedAt"), &Q::usedAt)
          .text(QStringLiteral("usedBy"), &Q::usedBy)
          .dateTime(QStringLiteral("updatedAt"), &Q::updatedAt)
          .derivedBool(QStringLiteral("hasRedactedToken"),
                       [](const Q& t) { return t.hasRedactedToken(); })
          .derivedBool(QStringLiteral("isValid"), [](const Q& t) { return t.isValid(); })
          .key(QStringLiteral("tokenId"))
          .index({QStringLiteral("token")}, true)
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("updatedAt")});
  return schema;
}

namespace QRLoginTokenQueryFilter {
db::Query<QRLoginToken>& tokenIdEqualTo(db::Query<QRLoginToken>& query, const QString& tokenId) {
  // The field is looked up by text, so this name has to match the one given in the schema.
  return query.equalTo(QStringLiteral("tokenId"), tokenId);
}
}  // namespace QRLoginTokenQueryFilter
