#pragma once
// Who is signed in: a password session of an account at the backend, or a code-login session of
// a staff device. Opening and ending a session also starts and stops the services that belong to
// it (permissions, onboarding, device slot).

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <optional>

#include "models/auth_user.h"
#include "services/cloud/session_view.h"

class BackendAuthClient;
class BackendClient;
enum class BackendAuthEvent;

// The current user with a synchronous getter; the home screen listens to `changed`.
class AuthUserNotifier : public QObject {
  Q_OBJECT

 public:
  const std::optional<AuthUser>& value() const { return value_; }
  void setValue(std::optional<AuthUser> user);

 Q_SIGNALS:
  void changed();

 private:
  std::optional<AuthUser> value_;
};

class AuthService : public QObject, public SessionView {
  Q_OBJECT

 public:
  // Staff users without an e-mail get user id + "@" + this domain. It lies under a top-level
  // domain that never resolves, and the server refuses password accounts there.
  static inline const QString kQrEmailDomain = QStringLiteral("staff.quorvane.invalid");
  static inline const QString kQrSessionKey = QStringLiteral("qr_session_v1");

  static AuthService& instance();
  static void resetForTests();
  // Frees the instance at the program's end, once nothing runs that could still use it.
  static void release();

  QCoro::Task<AuthUser> signInWithEmailAndPassword(QString email, QString password);
  QCoro::Task<> restoreSession();
  // Ends the session here and at the server: a password session's refresh tokens, a code-login
  // session's sign-in (the owner then reads it as ended).
  QCoro::Task<> signOut();
  // Signs out here only: a staff login whose session could not open keeps its server session,
  // so that the same code typed again signs in with that claim.
  QCoro::Task<> signOutKeepingServerSession();

  // Code-login sessions (auth_service_qr.cpp).
  void setUserForQRLogin(const AuthUser& user, const QString& ownerUid, const QString& sessionToken,
                         const QString& tokenUserId);
  QCoro::Task<bool> restoreQrSession();

  const std::optional<AuthUser>& currentUser() const { return user_.value(); }
  AuthUserNotifier& currentUserNotifier() { return user_; }

  // SessionView
  bool isQRUser() const override;
  std::optional<QString> syncOwnerUid() const override;
  std::optional<QString> currentUserId() const override;
  std::optional<QString> qrOwnerUid() const override { return qrOwnerUid_; }
  std::optional<QString> qrToken() const override { return qrToken_; }
  std::optional<QString> qrTokenUserId() const override { return qrTokenUserId_; }

 Q_SIGNALS:
  // Every change of the signed-in user, after the notifier holds it.
  void authStateChanges(std::optional<AuthUser> user);
  // A staff device was signed out because the server ended its session (credential revoked or
  // user deactivated).
  void staffAccessRevoked();

 private:
  AuthService();

  void _setUser(std::optional<AuthUser> user);
  BackendClient& _client();
  void _onBackendAuthEvent(BackendAuthEvent event);
  // Runs onboarding onwards for a password user who was just published.
  QCoro::Task<> _openPasswordSession(AuthUser user, bool scopeAfterOnboarding);
  void _clearCodeLoginFields();
  // Steps 1-7 and 9 of sign-out; the backend sign-out only when asked.
  QCoro::Task<> _endSession(bool signOutAtBackend);
  // Tells the server that this code-login session is over; never raises.
  QCoro::Task<> _endStaffSessionAtBackend();
  void _persistQrSession(const AuthUser& user, const QString& ownerUid, const QString& sessionToken,
                         const QString& tokenUserId);
  void _startSlot(const QString& ownerUid, const QString& userId);

  AuthUserNotifier user_;
  bool qrFlag_ = false;
  std::optional<QString> qrOwnerUid_;
  std::optional<QString> qrToken_;
  std::optional<QString> qrTokenUserId_;
  BackendAuthClient* listenedAuth_ = nullptr;
};
