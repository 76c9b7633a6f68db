// The staff side of credentials: checking typed input, claiming a login token or one-time code
// at the cloud, and storing the staff user and the claimed token row.
#include <QDebug>
#include <QJsonObject>
#include <QRegularExpression>

#include "access_control/application/auth_service.h"
#include "access_control/application/qr_auth_service.h"
#include "core/id.h"
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"

namespace {
const QString kCodeLoginFailed =
    QStringLiteral("Code login failed after validation. Ask your admin for a new code.");
const QString kTokenLoginFailed =
    QStringLiteral("QR login failed after validation. Generate a new QR code and try again.");

// A reply field of the wrong type makes the whole claim unreadable.
struct BadReply {};

// A missing key and a JSON null both give nullopt, which lets readClaimReply choose a default for
// each field with value_or. A value of another type throws and ends the whole read.
std::optional<QString> textField(const QJsonObject& reply, const QString& key) {
  const QJsonValue v = reply.value(key);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isString()) throw BadReply{};
  return v.toString();
}

std::optional<qint64> integerField(const QJsonObject& reply, const QString& key) {
  const QJsonValue v = reply.value(key);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isDouble()) throw BadReply{};
  // JSON numbers arrive as doubles, so a fraction is cut off: 2.9 becomes 2.
  return static_cast<qint64>(v.toDouble());
}

std::optional<DateTime> timeField(const QJsonObject& reply, const QString& key) {
  const std::optional<QString> text = textField(reply, key);
  return text ? DateTime::parse(*text) : std::nullopt;
}
}  // namespace

bool QRAuthService::isQrTokenInput(const QString& input) {
  // Trimming and upper-casing serve the test alone: " qu-12" matches, but the caller's input keeps
  // its form.
  return input.trimmed().toUpper().startsWith(QLatin1String("QU-"));
}

// Hyphens and whitespace go wherever they stand, so the display form "abcd-2345" becomes
// "ABCD2345". Running it on its own result changes nothing, which lets claimOtpDetailed pass an
// already normalized code to isOtpCodeInput.
QString QRAuthService::normalizeOtpCode(const QString& input) {
  static const QRegularExpression kDropped(QStringLiteral("[-\\s]"));
  return input.trimmed().toUpper().remove(kDropped);
}

bool QRAuthService::isOtpCodeInput(const QString& input) {
  // These are the 32 characters of kOtpAlphabet, without I, L, O and U. The two must change
  // together, or codes from makeOtpCode would be refused here before they reach the cloud.
  static const QRegularExpression kPattern(QStringLiteral("^[0-9ABCDEFGHJKMNPQRSTVWXYZ]{8}$"));
  return kPattern.match(normalizeOtpCode(input)).hasMatch();
}

QString QRAuthService::claimFailureMessage(const QString& reason) {
  static const QHash<QString, QString> kMessages = {
      {"already_used", "This access code was already used. Generate a new one for this employee."},
      {"expired", "This access code has expired. Generate a new one."},
      {"not_found",
       "This QR code was not found in cloud. Generate a new QR code and make sure both devices "
       "use the same app environment."},
      {"bad_args",
       "The QR code could not be read correctly. Scan again or enter the code manually."},
      {"bad_response",
       "The server returned an invalid QR validation response. Update the app and try again."},
      {"server_error",
       "Could not validate the QR code with the server. Check internet and try again."},
      {"invalid_code", "That code is invalid. Ask your admin for a new one."},
      {"rate_limited", "Too many attempts. Wait a few minutes and try again."},
      {"role_not_found",
       "The assigned role is no longer available. Ask your admin for a new code."},
      {"user_id_conflict",
       "Could not create a secure login session. Ask your admin for a new code."},
  };
  // A reason without an entry, such as the "rejected" that readClaimReply fills in, ends up in the
  // general sentence with the reason in brackets.
  const auto found = kMessages.constFind(reason);
  if (found != kMessages.cend()) return *found;
  return QStringLiteral("Invalid access code (") + reason +
         QStringLiteral("). Generate a new one and try again.");
}

// On success claimed is set and reason is empty; on failure claimed is empty and reason holds a
// key for claimFailureMessage. Callers therefore test claimed first.
QrClaimResult QRAuthService::readClaimReply(const QJsonValue& reply, const QString& sentUserId,
                                            bool isCode) {
  if (!reply.isObject()) return {std::nullopt, QStringLiteral("bad_response"), std::nullopt};
  const QJsonObject map = reply.toObject();
  try {
    // Only a JSON true counts as success. A missing ok, the number 1 or the text "true" all take
    // the refusal branch.
    if (map.value(QLatin1String("ok")) != QJsonValue(true)) {
      return {std::nullopt,
              textField(map, QStringLiteral("reason")).value_or(QStringLiteral("rejected")),
              std::nullopt};
    }
    ClaimedQrToken claimed;
    const QString userId = textField(map, QStringLiteral("user_id")).value_or(QString()).trimmed();
    // A missing or blank id in the reply falls back to the one sent with the claim. This has to be
    // settled before the email, which is built from the id when the reply has none.
    claimed.userId = userId.isEmpty() ? sentUserId : userId;
    const QString email = textField(map, QStringLiteral("email")).value_or(QString()).trimmed();
    claimed.email =
        email.isEmpty() ? claimed.userId + QLatin1Char('@') + AuthService::kQrEmailDomain : email;
    claimed.tokenId = textField(map, QStringLiteral("token_id")).value_or(QString());
    claimed.ownerUid = textField(map, QStringLiteral("owner_uid")).value_or(QString());
    claimed.name = textField(map, QStringLiteral("name")).value_or(QStringLiteral("Staff Member"));
    claimed.roleId = textField(map, QStringLiteral("role_id")).value_or(QString());
    claimed.expiresAt = timeField(map, QStringLiteral("expires_at"));
    claimed.maxUses = integerField(map, QStringLiteral("max_uses"));
    claimed.useCount = integerField(map, QStringLiteral("use_count")).value_or(1);
    claimed.retailCustomerId = textField(map, QStringLiteral("retail_customer_id"));
    claimed.credentialType =
        textField(map, QStringLiteral("credential_type")).value_or(QStringLiteral("qr"));
    claimed.createdAt = timeField(map, QStringLiteral("created_at"));
    std::optional<QString> session;
    // For a token claim the session stays empty, because validateAndUseTokenDetailed uses the
    // scanned token itself as the session token.
    if (isCode) {
      if (auto token = textField(map, QStringLiteral("session_token"))) session = token->trimmed();
    }
    return {claimed, QString(), session};
  } catch (const BadReply&) {
    // One field of the wrong type discards the fields already read as well, so a half-filled claim
    // never leaves this method. A reply that is no object at all is told apart as bad_response.
    return {std::nullopt, QStringLiteral("server_error"), std::nullopt};
  }
}

// The arguments are taken by value because the coroutine keeps its own copies across the
// suspension; a reference to a caller's temporary could dangle by the time the reply is read.
QCoro::Task<QrClaimResult> QRAuthService::_claim(QString procedure, QJsonObject arguments,
                                                 QString userId, bool isCode) {
  try {
    const QJsonValue reply = co_await CloudService::instance().callProcedure(procedure, arguments);
    co_return readClaimReply(reply, userId, isCode);
  } catch (const std::exception& e) {
    // Never the credential itself: only which call failed and why.
    qWarning() << procedure << "failed:" << e.what();
    // A standard exception from the call becomes an ordinary result, so both claim methods handle
    // an unreachable server and a refused credential along the same path.
    co_return QrClaimResult{std::nullopt, QStringLiteral("server_error"), std::nullopt};
  }
}

QCoro::Task<QRLoginResult> QRAuthService::claimOtpDetailed(QString code) {
  try {
    const QString normalized = normalizeOtpCode(code);
    // Malformed input ends here without a call to the cloud, with the same message as a code the
    // server reports as invalid_code.
    if (!isOtpCodeInput(normalized)) {
      co_return QRLoginResult::failure(claimFailureMessage(QStringLiteral("invalid_code")));
    }
    // The id is made on this device before the claim and sent along. It becomes the staff user's
    // id unless the reply names another.
    const QString userId = QStringLiteral("qr_") + newId();
    const QJsonObject args{{"p_code", normalized}, {"p_user_id", userId}};
    const QrClaimResult result =
        co_await _claim(QStringLiteral("claim_otp_code"), args, userId, true);
    if (!result.claimed) co_return QRLoginResult::failure(claimFailureMessage(result.reason));
    // The typed code never stands in for the session the server did not make.
    if (!result.sessionToken || result.sessionToken->isEmpty()) {
      co_return QRLoginResult::failure(claimFailureMessage(QStringLiteral("user_id_conflict")));
    }
    co_return co_await _completeClaimedLogin(*result.claimed, *result.sessionToken);
  } catch (const std::exception& e) {
    // _claim turns its own standard exceptions into a result, so what arrives here comes mainly
    // from storing the login. The code may already be used up by then, which is why the message
    // asks for a new one.
    qWarning() << "Code login failed after the claim:" << e.what();
  }
  co_return QRLoginResult::failure(kCodeLoginFailed);
}

// The token is sent exactly as given, with no trimming or format check, and the same text is
// handed on as the session token once the claim succeeds.
QCoro::Task<QRLoginResult> QRAuthService::validateAndUseTokenDetailed(QString token) {
  try {
    const QString userId = QStringLiteral("qr_") + newId();
    const QJsonObject args{{"p_token", token}, {"p_user_id", userId}};
    const QrClaimResult result =
        co_await _claim(QStringLiteral("claim_qr_token"), args, userId, false);
    if (!result.claimed) co_return QRLoginResult::failure(claimFailureMessage(result.reason));
    co_return co_await _completeClaimedLogin(*result.claimed, token);
  } catch (const std::exception& e) {
    qWarning() << "Token login failed after the claim:" << e.what();
  }
  co_return QRLoginResult::failure(kTokenLoginFailed);
}

QCoro::Task<QRLoginResult> QRAuthService::_completeClaimedLogin(ClaimedQrToken claimed,
                                                                QString sessionToken) {
  // The store moves to the claim's owner before either row is written, so scope and rows name the
  // same owner. From here on the scope stays changed, even if a write below throws.
  store_.setScope(claimed.ownerUid);
  const DateTime now = DateTime::now();
  AppUser user{.userId = claimed.userId,
               .ownerUid = claimed.ownerUid,
               .email = claimed.email,
               .name = claimed.name,
               .roleId = claimed.roleId,
               .isActive = true,
               .retailCustomerId = claimed.retailCustomerId,
               .createdAt = now,
               .updatedAt = now};
  store_.upsertAppUser(user);

  // A reply without a token id gets a fresh one, because the redacted token below is derived from
  // the id.
  QRLoginToken row{.tokenId = claimed.tokenId.isEmpty() ? newId() : claimed.tokenId};
  // The session token stays with the running session and its secure record only.
  row.token = QRLoginToken::redactedTokenFor(row.tokenId);
  row.ownerUid = claimed.ownerUid;
  row.roleId = claimed.roleId;
  row.expiresAt = claimed.expiresAt;
  row.maxUses = claimed.maxUses;
  row.useCount = claimed.useCount;
  row.email = claimed.email;
  row.name = claimed.name;
  row.retailCustomerId = claimed.retailCustomerId;
  row.credentialType = claimed.credentialType;
  // One timestamp serves both rows, so the user's creation and the token's use carry the same
  // instant. It also stands in when the reply gave no creation time.
  row.createdAt = claimed.createdAt.value_or(now);
  row.usedAt = now;
  row.usedBy = claimed.userId;
  row.updatedAt = now;
  store_.upsertQRLoginToken(row);
  co_return QRLoginResult::success(user, sessionToken);
}
