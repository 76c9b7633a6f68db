#pragma once
// Staff login credentials: the owner's device generates login tokens (shown as QR codes) and
// one-time codes, lists and revokes them; a staff device claims one and opens its session.

#include <qcoro/qcorotask.h>
#include <QJsonValue>
#include <QRegularExpression>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "access_control/application/credential_rows.h"
#include "core/errors.h"
#include "models/app_user.h"
#include "models/qr_login_token.h"

class LocalStorageService;

struct GeneratedOtpCredential {
  QRLoginToken token;
  // Display form "XXXX-XXXX".
  QString code;
};

class QRTokenGenerationException : public AppError {
 public:
  using AppError::AppError;
};

// The cloud did not confirm a revocation; the credential is still usable and still listed.
class QRTokenRevocationException : public AppError {
 public:
  using AppError::AppError;
};

// What a claim answered when it succeeded.
struct ClaimedQrToken {
  QString userId;
  QString email;
  QString tokenId;
  QString ownerUid;
  QString name;
  QString roleId;
  std::optional<DateTime> expiresAt;
  std::optional<qint64> maxUses;
  qint64 useCount = 1;
  std::optional<QString> retailCustomerId;
  QString credentialType;
  std::optional<DateTime> createdAt;
};

struct QrClaimResult {
  std::optional<ClaimedQrToken> claimed;
  QString reason;
  std::optional<QString> sessionToken;
};

struct QRLoginResult {
  std::optional<AppUser> appUser;
  // The session token to keep.
  std::optional<QString> token;
  std::optional<QString> error;

  static QRLoginResult success(AppUser user, QString token) {
    return {std::move(user), std::move(token), std::nullopt};
  }
  static QRLoginResult failure(QString message) { return {std::nullopt, std::nullopt, message}; }
  bool isSuccess() const { return appUser.has_value(); }
};

class QRAuthService {
 public:
  // Draws a number below `bound`; the default is the system's secure generator.
  using RandomSource = std::function<quint32(quint32 bound)>;

  static inline const QString kOtpAlphabet = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");

  static QRAuthService& instance();
  static void resetForTests();
  // Frees the instance at the program's end, once nothing runs that could still use it.
  static void release();
  void setRandomSourceForTests(RandomSource source) { random_ = std::move(source); }

  // --- owner side (qr_auth_service.cpp)
  void setOwnerUid(const QString& ownerUid);
  QCoro::Task<QRLoginToken> generateToken(std::optional<QString> email,
                                          std::chrono::seconds validity,
                                          std::optional<QString> name,
                                          std::optional<QString> retailCustomerId,
                                          std::optional<QString> roleId);
  QCoro::Task<GeneratedOtpCredential> generateOtp(std::optional<QString> email,
                                                  std::chrono::seconds validity,
                                                  std::optional<QString> name,
                                                  std::optional<QString> retailCustomerId,
                                                  std::optional<QString> roleId);
  QCoro::Task<std::optional<GeneratedOtpCredential>> loadCachedGeneratedOtp();
  // The credentials that can still be claimed and those whose sign-in still lives, past their
  // expiry too, in stored order.
  QCoro::Task<QList<ListedCredential>> listCredentials();
  QCoro::Task<QList<QRLoginToken>> getActiveTokens();
  // Revokes in the cloud, then releases the slots of the devices its user held; the sign-in it
  // opened reads as ended here at once, as the cloud ends it.
  QCoro::Task<> revokeToken(QString tokenId);
  QCoro::Task<QString> _getDefaultRoleId();
  QString makeLoginToken() const;
  // Display form.
  QString makeOtpCode() const;

  // --- staff side (qr_auth_login.cpp)
  static bool isQrTokenInput(const QString& input);
  static QString normalizeOtpCode(const QString& input);
  static bool isOtpCodeInput(const QString& input);
  static QString claimFailureMessage(const QString& reason);
  // Reads a claim reply; `isCode` also takes the session token.
  static QrClaimResult readClaimReply(const QJsonValue& reply, const QString& sentUserId,
                                      bool isCode);
  QCoro::Task<QRLoginResult> claimOtpDetailed(QString code);
  QCoro::Task<QRLoginResult> validateAndUseTokenDetailed(QString token);

 private:
  QCoro::Task<> _releaseDevicesOfCredential(QString ownerUid, QString tokenId);
  QRAuthService();
  QString _getOwnerUid() const;
  QCoro::Task<> _cacheGeneratedOtp(QRLoginToken token, QString code);
  QCoro::Task<> _clearCachedOtp(QString ownerUid, QString tokenId);
  QRLoginToken _newTokenRow(const QString& owner, const QString& roleId, const QString& credential,
                            const QString& type, std::chrono::seconds validity,
                            const std::optional<QString>& email, const std::optional<QString>& name,
                            const std::optional<QString>& retailCustomerId) const;
  QCoro::Task<QrClaimResult> _claim(QString procedure, QJsonObject arguments, QString userId,
                                    bool isCode);
  QCoro::Task<QRLoginResult> _completeClaimedLogin(ClaimedQrToken claimed, QString sessionToken);

  LocalStorageService& store_;
  RandomSource random_;
};
