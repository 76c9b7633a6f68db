// Login-token rows: published by the owner's device, claimed by staff devices, listed back
// without their credentials.
#include <QDebug>
#include <QJsonArray>

#include "models/cloud_row_reader.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_refusal.h"
#include "services/cloud/cloud_service.h"

namespace {
// An absent value becomes an explicit JSON null instead of a left-out column, so the row always
// names the column. A present but empty text stays text and is not turned into null.
QJsonValue optionalText(const std::optional<QString>& text) {
  return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}
}  // namespace

// Builds the row that pushQRTokens, pushOtpToken and publishLoginCredential all start from. The
// "otp" column is not set here: the callers that publish a code insert it afterwards. They can
// also correct a column this way, since QJsonObject::insert replaces the value of a key that is
// already there.
QJsonObject CloudService::_qrTokenToMap(const QRLoginToken& t) {
  QJsonObject row;
  row.insert(QStringLiteral("token_id"), t.tokenId);
  row.insert(QStringLiteral("owner_uid"), t.ownerUid);
  // An OTP record goes out with a null token whatever t.token holds, which may be just the
  // placeholder that _qrTokenFromMap made up.
  row.insert(QStringLiteral("token"),
             t.isOtp() ? QJsonValue(QJsonValue::Null) : QJsonValue(t.token));
  row.insert(QStringLiteral("role_id"), optionalText(t.roleId));
  row.insert(QStringLiteral("expires_at"), cloudTimeValue(t.expiresAt));
  row.insert(QStringLiteral("max_uses"),
             t.maxUses ? QJsonValue(*t.maxUses) : QJsonValue(QJsonValue::Null));
  row.insert(QStringLiteral("use_count"), t.useCount);
  row.insert(QStringLiteral("used_by"), optionalText(t.usedBy));
  row.insert(QStringLiteral("email"), optionalText(t.email));
  row.insert(QStringLiteral("name"), optionalText(t.name));
  row.insert(QStringLiteral("retail_customer_id"), optionalText(t.retailCustomerId));
  row.insert(QStringLiteral("credential_type"), t.credentialType);
  row.insert(QStringLiteral("created_at"), t.createdAt.toCloudText());
  row.insert(QStringLiteral("used_at"), cloudTimeValue(t.usedAt));
  // Stamped with the moment of mapping, not with t.updatedAt, so mapping the same record twice can
  // give two different rows. Any choice between copies by their age has to be made on the records,
  // before this call.
  row.insert(QStringLiteral("updated_at"), DateTime::now().toCloudText());
  return row;
}

// Turns a row into a record even when the row carries no credential. The reader's CloudRowError is
// let through: pullQRTokens and listLoginCredentials catch it for each row and go on with the
// next.
QRLoginToken CloudService::_qrTokenFromMap(const QJsonObject& row) {
  const CloudRowReader reader(QStringLiteral("qr_login_tokens"), row, QStringLiteral("token_id"));
  const QString tokenId = reader.text(QStringLiteral("token_id"), {});
  QRLoginToken t;
  // With an empty id the record keeps the tokenId it was constructed with instead of having it
  // blanked.
  if (!tokenId.isEmpty()) t.tokenId = tokenId;
  const QString token = reader.text(QStringLiteral("token"), {}).trimmed();
  // The placeholder is derived from t.tokenId, so the id has to be settled before this line.
  // pushQRTokens later tells such a record from one with a real credential by the marker at the
  // start of its token.
  t.token = token.isEmpty() ? QRLoginToken::redactedTokenFor(t.tokenId) : token;
  t.ownerUid = reader.text(QStringLiteral("owner_uid"), {});
  t.roleId = reader.optionalText(QStringLiteral("role_id"));
  t.expiresAt = reader.dateTime(QStringLiteral("expires_at"));
  t.maxUses = reader.truncatedInteger(QStringLiteral("max_uses"), 1);
  t.email = reader.optionalText(QStringLiteral("email"));
  t.name = reader.optionalText(QStringLiteral("name"));
  t.retailCustomerId = reader.optionalText(QStringLiteral("retail_customer_id"));
  t.credentialType = reader.text(QStringLiteral("credential_type"), QStringLiteral("qr"));
  t.createdAt = reader.changeTime(QStringLiteral("created_at"));
  t.updatedAt = reader.changeTime(QStringLiteral("updated_at"));
  t.useCount = reader.truncatedInteger(QStringLiteral("use_count"), 0);
  t.usedBy = reader.optionalText(QStringLiteral("used_by"));
  t.usedAt = reader.dateTime(QStringLiteral("used_at"));
  return t;
}

// The list is taken by value because a coroutine keeps its own copy in its frame, while a
// reference could dangle once the caller moves on during the co_await.
QCoro::Task<> CloudService::pushQRTokens(QList<QRLoginToken> tokens) {
  QList<QRLoginToken> publishable;
  for (const QRLoginToken& t : tokens) {
    const QString token = t.token.trimmed();
    // Codes and rows read back from the cloud carry no credential to publish.
    if (token.isEmpty() || token.startsWith(QRLoginToken::kRedactionMarker)) continue;
    publishable.append(t);
  }
  // Ends without a request when the filter has left nothing to send.
  if (publishable.isEmpty()) co_return;
  // Choosing the latest comes after the filter on purpose. If one id has a real token from 10:00
  // and a redacted copy from 10:05, the redacted one is already gone and the 10:00 token is sent;
  // in the other order the 10:05 copy would win, then be dropped, and nothing would go out.
  const QList<QRLoginToken> latest = _dedupeLatest(
      publishable, [](const QRLoginToken& t) { return t.tokenId; },
      [](const QRLoginToken& t) { return t.updatedAt; });
  QJsonArray rows;
  for (const QRLoginToken& t : latest) rows.append(_qrTokenToMap(t));
  co_await backend()
      .from(QStringLiteral("qr_login_tokens"))
      .upsert(rows, QStringLiteral("token_id"));
}

// Writes the code straight to the table, whereas publishLoginCredential sends its row through a
// procedure. Token and type are overwritten below, so the row is an OTP row even if the record
// passed in does not say so.
QCoro::Task<> CloudService::pushOtpToken(QRLoginToken token, QString code) {
  QJsonObject row = _qrTokenToMap(token);
  row.insert(QStringLiteral("token"), QJsonValue(QJsonValue::Null));
  row.insert(QStringLiteral("credential_type"), QStringLiteral("otp"));
  row.insert(QStringLiteral("otp"), code);
  QJsonArray rows;
  rows.append(row);
  co_await backend()
      .from(QStringLiteral("qr_login_tokens"))
      .upsert(rows, QStringLiteral("token_id"));
}

QCoro::Task<QList<QRLoginToken>> CloudService::pullQRTokens(DateTime since) {
  const QJsonObject args{{"since", since.toCloudText()}};
  const QJsonValue reply = co_await callProcedure(QStringLiteral("get_qr_tokens_for_sync"), args);
  // A reply of the wrong shape fails the whole pull, so the caller cannot mistake it for an empty
  // list; a single bad row only costs that row.
  if (!reply.isArray()) {
    throw StateError(QStringLiteral("get_qr_tokens_for_sync answered something other than a list"));
  }
  QList<QRLoginToken> tokens;
  for (const QJsonValue& value : reply.toArray()) {
    try {
      // Thrown to reach the catch just below, so an element that is no object is logged and
      // skipped like an unreadable row. A reply of three elements with a number in the middle
      // gives up to two tokens.
      if (!value.isObject())
        throw CloudRowError(QStringLiteral("qr_login_tokens"), QString(), QStringLiteral("(no id)"),
                            QStringLiteral("is not an object"));
      tokens.append(_qrTokenFromMap(value.toObject()));
    } catch (const CloudRowError& e) {
      qWarning().noquote() << "Skipped a cloud row:" << e.message();
    }
  }
  co_return tokens;
}

// False covers both a refusal by the server and a call that failed, for instance on the network;
// only the log line tells the two apart. No std::exception reaches the caller.
QCoro::Task<bool> CloudService::revokeQRTokenAtomic(QString ownerUid, QString tokenId) {
  try {
    const QJsonObject args{{"p_owner_uid", ownerUid}, {"p_token_id", tokenId}};
    co_return isOkReply(co_await callAccessProcedure(QStringLiteral("revoke_qr_token"), args));
  } catch (const std::exception& e) {
    qWarning() << "revoke_qr_token failed:" << e.what();
    co_return false;
  }
}

QCoro::Task<> CloudService::publishLoginCredential(QRLoginToken token,
                                                   std::optional<QString> code) {
  QJsonObject row = _qrTokenToMap(token);
  // The code is used only for an OTP token; for any other kind it is ignored and the row keeps the
  // token that _qrTokenToMap wrote.
  if (token.isOtp()) {
    row.insert(QStringLiteral("token"), QJsonValue(QJsonValue::Null));
    row.insert(QStringLiteral("otp"), code.value_or(QString()));
  }
  const QString procedure = QStringLiteral("publish_login_credential");
  const QJsonObject args{{"p_owner_uid", token.ownerUid}, {"p_row", row}};
  const QJsonValue reply = co_await callAccessProcedure(procedure, args);
  // Unlike revokeQRTokenAtomic, a refusal here is thrown, carrying the reason from the reply, so
  // returning normally means the server accepted the credential.
  if (!isOkReply(reply)) {
    throw CloudRefusal::rejected(procedure, reply.toObject().value(QLatin1String("reason")),
                                 QStringLiteral("invalid response"));
  }
}

QCoro::Task<QList<QRLoginToken>> CloudService::listLoginCredentials(QString ownerUid) {
  const QString procedure = QStringLiteral("list_login_credentials");
  // Named first: g++ 12 fails on a braced list inside a co_await expression.
  const QJsonObject args{{"p_owner_uid", ownerUid}};
  const QJsonValue reply = co_await callAccessProcedure(procedure, args);
  if (!isOkReply(reply)) {
    throw CloudRefusal::rejected(procedure, reply.toObject().value(QLatin1String("reason")),
                                 QStringLiteral("invalid response"));
  }
  QList<QRLoginToken> tokens;
  // An accepted reply without a "rows" array gives an empty list, because toArray() of a missing
  // value is an empty array.
  for (const QJsonValue& value : reply.toObject().value(QLatin1String("rows")).toArray()) {
    try {
      tokens.append(_qrTokenFromMap(value.toObject()));
    } catch (const CloudRowError& e) {
      qWarning().noquote() << "Skipped a cloud row:" << e.message();
    }
  }
  co_return tokens;
}
