// Code-login sessions of staff devices: opened after a successful claim, restored at start-up
// from the record in the secure store.
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include "access_control/application/auth_service.h"
#include "access_control/application/owed_sign_out.h"
#include "core/detached.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"

namespace {
// A field of the session record: text or null (null reads as ""); any other type is an error.
QString recordText(const QJsonObject& record, const QString& key) {
  // value() gives an undefined value for an absent key, so a missing field and a JSON null both
  // read as empty text; the caller decides which fields may be empty.
  const QJsonValue value = record.value(key);
  if (value.isUndefined() || value.isNull()) return {};
  if (!value.isString()) throw std::runtime_error("session record field of the wrong type");
  return value.toString().trimmed();
}

// The record is taken by value because the coroutine frame must own it: a detached caller has
// returned before the write ends. No value means the stored record is removed.
QCoro::Task<> writeOrRemoveRecord(std::optional<QString> record) {
  LocalStorageService& store = LocalStorageService::instance();
  if (record) {
    co_await store.saveSecureSetting(AuthService::kQrSessionKey, *record);
  } else {
    co_await store.removeSecureSetting(AuthService::kQrSessionKey);
  }
}
}  // namespace

void AuthService::setUserForQRLogin(const AuthUser& user, const QString& ownerUid,
                                    const QString& sessionToken, const QString& tokenUserId) {
  qrFlag_ = true;
  qrOwnerUid_ = ownerUid;
  qrToken_ = sessionToken;
  qrTokenUserId_ = tokenUserId;
  _setUser(user);
  // An empty token user falls back to the user's own uid, so that the backend, the saved record
  // and the slot all get the same id.
  const QString effectiveUserId = tokenUserId.isEmpty() ? user.uid : tokenUserId;
  if (BackendClient::isInitialized()) {
    BackendClient::instance().setStaffSession(sessionToken, effectiveUserId);
  }
  _persistQrSession(user, ownerUid, sessionToken, effectiveUserId);
  _startSlot(ownerUid, effectiveUserId);
}

void AuthService::_persistQrSession(const AuthUser& user, const QString& ownerUid,
                                    const QString& sessionToken, const QString& tokenUserId) {
  const QString token = sessionToken.trimmed();
  std::optional<QString> record;
  // A blank token leaves the record without a value, so writeOrRemoveRecord deletes what was
  // stored instead of saving a session that restoreQrSession would reject.
  if (!token.isEmpty()) {
    const QString tokenUser = tokenUserId.trimmed().isEmpty() ? user.uid : tokenUserId.trimmed();
    QJsonObject json;
    json.insert(QStringLiteral("user_id"), user.uid);
    json.insert(QStringLiteral("email"), user.email);
    json.insert(QStringLiteral("owner_uid"), ownerUid);
    json.insert(QStringLiteral("token"), token);
    json.insert(QStringLiteral("token_user_id"), tokenUser);
    record = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
  }
  // This function is no coroutine and cannot wait for the store, so the write runs detached and
  // may end after the caller has moved on.
  startDetached(writeOrRemoveRecord(record), QStringLiteral("Saving the code-login session"));
}

// Answers true only once the whole session is in place. A record that does not parse or lacks a
// required field is removed; one with a field of the wrong type is kept.
QCoro::Task<bool> AuthService::restoreQrSession() {
  LocalStorageService& store = LocalStorageService::instance();
  const std::optional<QString> text = co_await store.loadSecureSetting(kQrSessionKey);
  if (!text || text->trimmed().isEmpty()) co_return false;

  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    co_await store.removeSecureSetting(kQrSessionKey);
    co_return false;
  }
  const QJsonObject record = doc.object();
  QString userId, ownerUid, token, email, tokenUserId;
  // The fields are read into locals before a member changes, so an error here leaves the current
  // session state as it was.
  try {
    userId = recordText(record, QStringLiteral("user_id"));
    ownerUid = recordText(record, QStringLiteral("owner_uid"));
    token = recordText(record, QStringLiteral("token"));
    email = recordText(record, QStringLiteral("email"));
    tokenUserId = recordText(record, QStringLiteral("token_user_id"));
  } catch (const std::exception&) {
    qWarning() << "The code-login session record holds a field of the wrong type; kept as is.";
    co_return false;
  }
  // These three cannot be derived from anything else in the record, while the email and the token
  // user can be filled in below.
  if (userId.isEmpty() || ownerUid.isEmpty() || token.isEmpty()) {
    co_await store.removeSecureSetting(kQrSessionKey);
    co_return false;
  }
  // A user id "u1" without a stored email becomes "u1@" followed by kQrEmailDomain.
  if (email.isEmpty()) email = userId + QLatin1Char('@') + kQrEmailDomain;
  if (tokenUserId.isEmpty()) tokenUserId = userId;

  qrFlag_ = true;
  qrOwnerUid_ = ownerUid;
  qrToken_ = token;
  qrTokenUserId_ = tokenUserId;
  if (BackendClient::isInitialized()) {
    BackendClient::instance().setStaffSession(token, tokenUserId);
  }
  // The store is scoped to the owner, not to the staff user, and this happens before the user is
  // set and the slot started.
  store.setScope(ownerUid);
  _setUser(AuthUser{userId, email});
  _startSlot(ownerUid, tokenUserId);
  co_return true;
}

QCoro::Task<> AuthService::_endStaffSessionAtBackend() {
  if (!CloudService::isInitialized() || !qrToken_ || qrToken_->trimmed().isEmpty()) co_return;
  // The arguments are copied out of the members before the first co_await, so the call and a later
  // owed one send the same values even if the session fields change meanwhile.
  const QJsonObject args{
      {"p_user_id", qrTokenUserId_.value_or(currentUserId().value_or(QString()))},
      {"p_owner_uid", qrOwnerUid_.value_or(QString())},
      {"p_qr_token", qrToken_->trimmed()}};
  // C++ allows no co_await inside a catch handler, so the handler only sets this flag and the call
  // is kept after the try block. A refused reply leaves it false.
  bool owed = false;
  try {
    const QJsonValue reply =
        co_await CloudService::instance().callProcedure(QStringLiteral("end_staff_session"), args);
    // A session the server had ended already is refused; nothing is left to end then.
    if (!CloudService::isOkReply(reply)) qInfo() << "The server kept no session to end.";
  } catch (const std::exception& e) {
    // Unreachable now: the end is owed and sent once the cloud answers again.
    qWarning() << "Ending the staff session at the server failed; it is sent later:" << e.what();
    owed = true;
  }
  if (owed) co_await OwedSignOut::keep(QStringLiteral("end_staff_session"), args);
}
