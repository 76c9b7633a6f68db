// The owner's side of staff credentials: generation, the remembered one-time code, listing and
// revocation.
#include "access_control/application/qr_auth_service.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <memory>

#include "access_control/application/auth_service.h"
#include "access_control/application/backend_failure.h"
#include "access_control/application/user_onboarding_service.h"
#include "core/id.h"
#include "models/role.h"
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"

namespace {
// The one holder that instance(), resetForTests() and release() share. As a function-local static
// it is built on first use, independent of the order in which other globals start.
std::unique_ptr<QRAuthService>& slot() {
  static std::unique_ptr<QRAuthService> service;
  return service;
}

const QString kTokenPublishFailed =
    QStringLiteral("Unable to publish QR token to cloud. Check internet and try again.");
const QString kOtpPublishFailed =
    QStringLiteral("Unable to publish one-time code to cloud. Check internet and try again.");
const QString kRevokeFailed =
    QStringLiteral("Unable to revoke the credential in the cloud. Check internet and try again.");
const QString kOtpHashKey = QStringLiteral("qr_login_tokens_otp_hash_key");
// The publishing procedure's refusal when another live credential holds the code.
const QString kCodeTaken = QStringLiteral("rejected: code_taken");

// Two settings remember a one-time code: this one names the owner's latest token id, and the one
// under codeKey holds the code for that id. A reader has to go through the first to find the
// second.
QString latestKey(const QString& owner) { return QStringLiteral("otp_plaintext_latest_") + owner; }
QString codeKey(const QString& owner, const QString& tokenId) {
  return QStringLiteral("otp_plaintext_") + owner + QLatin1Char('_') + tokenId;
}

// Tells generateOtp whether a new code is worth a try. The error is rethrown to sort it by type: a
// database failure is judged by its code or by the hash key's name in its message, other errors by
// their text.
bool isCodeCollision(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppError& e) {
    if (const auto db = asDatabaseFailure(e)) {
      if (db->code == QLatin1String("23505") || db->message.contains(kOtpHashKey)) return true;
    }
    return e.toString().contains(kOtpHashKey) || e.toString().contains(kCodeTaken);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what()).contains(kOtpHashKey);
  }
}
}  // namespace

QRAuthService::QRAuthService()
    : store_(LocalStorageService::instance()),
      random_([](quint32 bound) { return QRandomGenerator::system()->bounded(bound); }) {}

// Created on first call. After release() a further call would build a new instance, while
// references taken earlier point at freed memory.
QRAuthService& QRAuthService::instance() {
  if (!slot()) slot().reset(new QRAuthService());
  return *slot();
}

// Detached work of the old instance may still be running and point at it, so it is left alive
// rather than freed; tests only.
void QRAuthService::resetForTests() { static_cast<void>(slot().release()); }

void QRAuthService::release() { slot().reset(); }

void QRAuthService::setOwnerUid(const QString& ownerUid) { store_.setScope(ownerUid); }

// No owner and a blank owner both come back as an empty string, so callers need only one isEmpty()
// test.
QString QRAuthService::_getOwnerUid() const {
  return store_.currentOwnerUid().value_or(QString()).trimmed();
}

QString QRAuthService::makeLoginToken() const {
  QStringList groups;
  QString group;
  // Each of the 16 draws adds two hex digits, padded so that 10 gives "0A". Every second draw
  // closes a group of four, which makes eight groups and leaves nothing over; with the prefix and
  // hyphens the token has 42 characters.
  for (int i = 0; i < 16; ++i) {
    group += QStringLiteral("%1").arg(random_(256), 2, 16, QLatin1Char('0')).toUpper();
    if (group.size() == 4) {
      groups << group;
      group.clear();
    }
  }
  return QStringLiteral("QU-") + groups.join(QLatin1Char('-'));
}

QString QRAuthService::makeOtpCode() const {
  QString code;
  for (int i = 0; i < 8; ++i) {
    // The bound must equal the length of kOtpAlphabet: a larger one would index past its end, a
    // smaller one would leave characters unused. Eight draws and the hyphen after the fourth give
    // nine characters.
    code += kOtpAlphabet.at(static_cast<qsizetype>(random_(32)));
    if (i == 3) code += QLatin1Char('-');
  }
  return code;
}

QRLoginToken QRAuthService::_newTokenRow(const QString& owner, const QString& roleId,
                                         const QString& credential, const QString& type,
                                         std::chrono::seconds validity,
                                         const std::optional<QString>& email,
                                         const std::optional<QString>& name,
                                         const std::optional<QString>& retailCustomerId) const {
  const DateTime now = DateTime::now();
  QRLoginToken row{.tokenId = newId()};
  // An empty credential marks a one-time code: the row then carries only a redacted token made
  // from its id, and generateOtp sends the code to the cloud beside the row.
  row.token = credential.isEmpty() ? QRLoginToken::redactedTokenFor(row.tokenId) : credential;
  row.ownerUid = owner;
  row.roleId = roleId;
  // Expiry and creation come from the same reading of the clock, so they lie exactly the validity
  // apart. A validity of zero or less gives a row that has already reached its expiry.
  row.expiresAt = now.addSeconds(validity.count());
  row.maxUses = 1;
  row.useCount = 0;
  row.email = email;
  row.name = name;
  row.retailCustomerId = retailCustomerId;
  row.credentialType = type;
  row.createdAt = now;
  row.updatedAt = now;
  return row;
}

QCoro::Task<QRLoginToken> QRAuthService::generateToken(std::optional<QString> email,
                                                       std::chrono::seconds validity,
                                                       std::optional<QString> name,
                                                       std::optional<QString> retailCustomerId,
                                                       std::optional<QString> roleId) {
  // Read before anything suspends, so the row keeps the owner who was in scope when the call
  // began.
  const QString owner = _getOwnerUid();
  const QString credential = makeLoginToken();
  // Kept out of a conditional expression: g++ 12 miscompiles a co_await inside one.
  QString role;
  if (roleId) {
    role = *roleId;
  } else {
    role = co_await _getDefaultRoleId();
  }
  const QRLoginToken row = _newTokenRow(owner, role, credential, QStringLiteral("qr"), validity,
                                        email, name, retailCustomerId);
  // The cloud comes first: if publishing fails, the method throws before the local write, and this
  // device lists no credential that it could not publish.
  bool published = false;
  try {
    co_await CloudService::instance().publishLoginCredential(row, std::nullopt);
    published = true;
  } catch (const std::exception& e) {
    qWarning() << "Publishing a login token failed:" << e.what();
  }
  if (!published) throw QRTokenGenerationException(kTokenPublishFailed);
  // The credential is a staff session token: shown once, never kept on this device.
  QRLoginToken stored = row;
  stored.token = QRLoginToken::redactedTokenFor(row.tokenId);
  try {
    store_.upsertQRLoginToken(stored);
  } catch (const std::exception& e) {
    // The credential is already live in the cloud at this point, so a failed local write is only
    // logged and the caller still receives it.
    qWarning() << "Storing a published login token failed:" << e.what();
  }
  // The returned row holds the real token for display, unlike the redacted copy that was stored.
  // It cannot be read back from this device later.
  co_return row;
}

QCoro::Task<GeneratedOtpCredential> QRAuthService::generateOtp(
    std::optional<QString> email, std::chrono::seconds validity, std::optional<QString> name,
    std::optional<QString> retailCustomerId, std::optional<QString> roleId) {
  const QString owner = _getOwnerUid();
  // Kept out of a conditional expression: g++ 12 miscompiles a co_await inside one.
  QString role;
  if (roleId) {
    role = *roleId;
  } else {
    role = co_await _getDefaultRoleId();
  }
  std::optional<GeneratedOtpCredential> published;
  // At most two tries. A collision on the first leads to a new code and a new row with its own id;
  // a second failure, or a first one of another kind, throws. So past the loop published is always
  // set.
  for (int attempt = 0; attempt < 2 && !published; ++attempt) {
    const QString code = makeOtpCode();
    const QRLoginToken row = _newTokenRow(owner, role, QString(), QStringLiteral("otp"), validity,
                                          email, name, retailCustomerId);
    std::exception_ptr failure;
    try {
      co_await CloudService::instance().publishLoginCredential(row, code);
      published = GeneratedOtpCredential{row, code};
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure && (attempt == 1 || !isCodeCollision(failure))) {
      throw QRTokenGenerationException(kOtpPublishFailed);
    }
  }
  QRLoginToken stored = published->token;
  bool kept = false;
  try {
    // This row can be stored as it is: _newTokenRow was given no credential, so its token is
    // already the redacted one.
    store_.upsertQRLoginToken(stored);
    kept = true;
  } catch (const std::exception& e) {
    qWarning() << "Storing a published one-time code failed:" << e.what();
  }
  // The code is remembered only if its row was stored, because loadCachedGeneratedOtp needs both
  // and would discard an entry without a row.
  if (kept) {
    try {
      co_await _cacheGeneratedOtp(published->token, published->code);
    } catch (const std::exception& e) {
      qWarning() << "Remembering a one-time code failed:" << e.what();
    }
  }
  const GeneratedOtpCredential credential = *published;
  co_return credential;
}

QCoro::Task<> QRAuthService::_cacheGeneratedOtp(QRLoginToken token, QString code) {
  const QString owner = token.ownerUid.trimmed();
  // Without an owner the keys could not be told apart between owners, so nothing is remembered.
  if (owner.isEmpty()) co_return;
  const QString tokenId = token.tokenId.trimmed();
  QJsonObject entry;
  entry.insert(QStringLiteral("token_id"), tokenId);
  entry.insert(QStringLiteral("code"), code);
  entry.insert(QStringLiteral("expires_at"),
               token.expiresAt ? token.expiresAt->toLocal().toIso8601() : QString());
  // Each new code moves this pointer to itself. Entries of earlier codes stay under their own keys
  // but are no longer reached by loadCachedGeneratedOtp.
  co_await store_.saveSecureSetting(latestKey(owner), tokenId);
  co_await store_.saveSecureSetting(
      codeKey(owner, tokenId),
      QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
}

QCoro::Task<> QRAuthService::_clearCachedOtp(QString ownerUid, QString tokenId) {
  co_await store_.removeSecureSetting(codeKey(ownerUid, tokenId));
  const std::optional<QString> latest = co_await store_.loadSecureSetting(latestKey(ownerUid));
  // The pointer goes only if it still names this token. If a newer code was remembered while this
  // coroutine was suspended, that one stays reachable.
  if (latest && latest->trimmed() == tokenId) {
    co_await store_.removeSecureSetting(latestKey(ownerUid));
  }
}

// Returns the latest code only while its stored row is still valid and of the one-time kind.
// Validity is judged by the row, not by the expiry in the cached entry, so a code revoked here
// stops being shown once its row changes.
QCoro::Task<std::optional<GeneratedOtpCredential>> QRAuthService::loadCachedGeneratedOtp() {
  const QString owner = _getOwnerUid();
  if (owner.isEmpty()) co_return std::nullopt;
  const std::optional<QString> latest = co_await store_.loadSecureSetting(latestKey(owner));
  if (!latest || latest->trimmed().isEmpty()) co_return std::nullopt;
  const QString tokenId = latest->trimmed();
  const std::optional<QRLoginToken> row = store_.getQRLoginTokenById(tokenId);
  const std::optional<QString> entry = co_await store_.loadSecureSetting(codeKey(owner, tokenId));
  if (row && entry && !entry->trimmed().isEmpty()) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(entry->toUtf8(), &error);
    const QJsonValue code = doc.object().value(QLatin1String("code"));
    if (error.error == QJsonParseError::NoError && doc.isObject() &&
        (code.isUndefined() || code.isString())) {
      const QString text = code.toString().trimmed();
      if (row->isOtp() && row->isValid() && !text.isEmpty()) {
        co_return GeneratedOtpCredential{*row, text};
      }
    }
  }
  // Reached when the row or entry is missing, the JSON cannot be read, or the code is no longer
  // valid. Clearing both settings lets the next call end early at the absent pointer.
  co_await _clearCachedOtp(owner, tokenId);
  co_return std::nullopt;
}

QCoro::Task<QList<ListedCredential>> QRAuthService::listCredentials() {
  // A staff admin's device never syncs the owner's credentials; it reads them from the cloud.
  if (AuthService::instance().isQRUser() && CloudService::isInitialized()) {
    // Saved to the store first, so the loop below reads the same source on either kind of device.
    // An error from the cloud leaves the method instead of falling back to the rows stored
    // earlier.
    QList<QRLoginToken> rows =
        co_await CloudService::instance().listLoginCredentials(_getOwnerUid());
    store_.saveQRTokens(rows);
  }
  // Taken once, so all rows are judged against the same instant.
  const DateTime now = DateTime::now();
  QList<ListedCredential> listed;
  for (const QRLoginToken& token : store_.loadQRLoginTokens()) {
    const QString usedBy = token.usedBy.value_or(QString()).trimmed();
    // The user who claimed the credential is passed on because its standing may depend on that
    // sign-in. An unclaimed credential has a blank usedBy and is judged without a user.
    const std::optional<AppUser> user =
        usedBy.isEmpty() ? std::nullopt : store_.getAppUserById(usedBy);
    const CredentialStanding standing = credentialStanding(token, user, now);
    if (isListed(standing)) listed.append({token, standing});
  }
  co_return listed;
}

// Gives the same rows as listCredentials without their standing, so a credential past its expiry
// is included while its sign-in still lives.
QCoro::Task<QList<QRLoginToken>> QRAuthService::getActiveTokens() {
  QList<QRLoginToken> tokens;
  for (const ListedCredential& credential : co_await listCredentials()) {
    tokens.append(credential.token);
  }
  co_return tokens;
}

QCoro::Task<> QRAuthService::revokeToken(QString tokenId) {
  std::optional<QRLoginToken> row = store_.getQRLoginTokenById(tokenId);
  // An id this device does not hold ends quietly, with no call to the cloud and no error.
  if (!row) co_return;
  // The cloud decides: a credential it did not revoke stays usable, so it stays listed too.
  if (!row->ownerUid.isEmpty()) {
    const bool revoked =
        co_await CloudService::instance().revokeQRTokenAtomic(row->ownerUid, row->tokenId);
    if (!revoked) throw QRTokenRevocationException(kRevokeFailed);
  }
  const DateTime now = DateTime::now();
  // The row is closed in two ways: it expires now, and its uses are spent, so maxUses 1 with
  // useCount 0 becomes 1 of 1. Without a limit the expiry alone closes it.
  row->expiresAt = now;
  row->updatedAt = now;
  if (row->maxUses) row->useCount = *row->maxUses;
  store_.upsertQRLoginToken(*row);
  // The cloud ended the sign-in the credential opened and made its user inactive; the next sync
  // brings that row, and until then this device says the same.
  const QString usedBy = row->usedBy.value_or(QString()).trimmed();
  // Only an active user is written, so one that is already inactive keeps its earlier updatedAt.
  if (std::optional<AppUser> user = usedBy.isEmpty() ? std::nullopt : store_.getAppUserById(usedBy);
      user && user->isActive) {
    user->isActive = false;
    user->updatedAt = now;
    store_.upsertAppUser(*user);
  }
  // Comes last, after the local rows are written. The method catches standard exceptions itself,
  // so a device that cannot be released does not make the completed revocation look failed.
  if (!row->ownerUid.isEmpty()) co_await _releaseDevicesOfCredential(row->ownerUid, row->tokenId);
}

// The sessions a revoked credential opened are over, and so is the hold of their devices on
// the user's slot: the Devices page reads them as released, as after a role change, never as
// active. A device that cannot be released now keeps its row until it is released by hand.
QCoro::Task<> QRAuthService::_releaseDevicesOfCredential(QString ownerUid, QString tokenId) {
  try {
    CloudService& cloud = CloudService::instance();
    QString user;
    for (const QRLoginToken& credential : co_await cloud.listLoginCredentials(ownerUid)) {
      // The user is taken from the cloud's row for the credential, not from the local one. If that
      // row is absent or was never claimed, user stays empty and there is nothing to release.
      if (credential.tokenId == tokenId) user = credential.usedBy.value_or(QString()).trimmed();
    }
    if (user.isEmpty()) co_return;
    for (const UserDeviceRow& device : co_await cloud.pullUserDevicesForOwner(ownerUid)) {
      // Other users of the same owner are passed over, and so are this user's devices that are not
      // primary.
      if (device.userId != user || !device.isPrimary) continue;
      // A refusal is logged and the loop goes on to the next device, whereas an exception ends the
      // loop and leaves the remaining devices as they are.
      if (!co_await cloud.forceReleaseDevice(device.deviceId, device.userId)) {
        qWarning() << "A revoked credential's device was not released:" << device.deviceId;
      }
    }
  } catch (const std::exception& e) {
    qWarning() << "Releasing a revoked credential's devices failed:" << e.what();
  }
}

QCoro::Task<QString> QRAuthService::_getDefaultRoleId() {
  // An existing role is matched by its exact, case-sensitive name and used whatever its id; only
  // when none matches is one created.
  for (const Role& role : store_.loadRoles()) {
    if (role.name == QLatin1String("viewer")) co_return role.roleId;
  }
  // The id every device computes, so that two devices never make two viewer roles.
  const QString owner = _getOwnerUid();
  const DateTime now = DateTime::now();
  Role viewer{.roleId = UserOnboardingService::deterministicRoleId(owner, QStringLiteral("viewer")),
              .ownerUid = owner,
              .name = QStringLiteral("viewer"),
              .description = QStringLiteral("Read-only access"),
              .isSystemRole = true,
              .createdAt = now,
              .updatedAt = now};
  store_.upsertRole(viewer);
  co_return viewer.roleId;
}
