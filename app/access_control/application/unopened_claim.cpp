/*
 * Stores, reads back and deletes one claimed code per record in the secure settings, as compact
 * JSON. All three functions derive the record's key from the code in the same way, so callers must
 * pass the identical string each time; a difference in case alone finds nothing. The user is
 * rebuilt from the JSON fields, so whatever remember does not write is absent from what find
 * returns.
 */
#include "access_control/application/unopened_claim.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include "services/local_storage_service.h"

namespace UnopenedClaims {

namespace {

// The code itself is never a key: only its hash names the record.
QString keyOf(const QString& code) {
  return QStringLiteral("unopened_claim_") +
         QString::fromLatin1(
             QCryptographicHash::hash(code.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

QCoro::Task<> remember(QString code, UnopenedClaim claim) {
  // An absent name or customer id is written as an empty string, which find turns back into an
  // absent value.
  const QJsonObject record{{"user_id", claim.user.userId},
                           {"owner_uid", claim.user.ownerUid},
                           {"email", claim.user.email},
                           {"name", claim.user.name.value_or(QString())},
                           {"role_id", claim.user.roleId},
                           {"retail_customer_id", claim.user.retailCustomerId.value_or(QString())},
                           {"session_token", claim.sessionToken}};
  co_await LocalStorageService::instance().saveSecureSetting(
      keyOf(code), QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
}

QCoro::Task<std::optional<UnopenedClaim>> find(QString code) {
  const std::optional<QString> text =
      co_await LocalStorageService::instance().loadSecureSetting(keyOf(code));
  if (!text) co_return std::nullopt;
  // Text that is not valid JSON gives an empty object; every field then reads empty and the check
  // below answers nullopt.
  const QJsonObject record = QJsonDocument::fromJson(text->toUtf8()).object();
  UnopenedClaim claim;
  claim.user.userId = record.value(QLatin1String("user_id")).toString();
  claim.user.ownerUid = record.value(QLatin1String("owner_uid")).toString();
  claim.user.email = record.value(QLatin1String("email")).toString();
  const QString name = record.value(QLatin1String("name")).toString();
  if (!name.isEmpty()) claim.user.name = name;
  claim.user.roleId = record.value(QLatin1String("role_id")).toString();
  const QString customer = record.value(QLatin1String("retail_customer_id")).toString();
  if (!customer.isEmpty()) claim.user.retailCustomerId = customer;
  // The record holds no active flag, so it is set here.
  claim.user.isActive = true;
  claim.sessionToken = record.value(QLatin1String("session_token")).toString();
  // These three are required; e-mail, name and role may be empty.
  if (claim.user.userId.isEmpty() || claim.user.ownerUid.isEmpty() ||
      claim.sessionToken.isEmpty()) {
    co_return std::nullopt;
  }
  co_return claim;
}

QCoro::Task<> forget(QString code) {
  co_await LocalStorageService::instance().removeSecureSetting(keyOf(code));
}

}  // namespace UnopenedClaims
