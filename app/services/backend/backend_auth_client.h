#pragma once
// Password authentication against /api/auth: sign-in, a session persisted in the secure store
// and refreshed before it expires, sign-out that revokes the refresh token, and a signal for
// every change of the session.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QTimer>
#include <exception>
#include <optional>

#include "services/backend/backend_config.h"
#include "services/backend/backend_session.h"

class HttpTransport;
class SecureStore;

enum class BackendAuthEvent {
  // A persisted session was restored at start-up.
  InitialSession,
  SignedIn,
  SignedOut,
  TokenRefreshed,
};

QString toString(BackendAuthEvent event);

// What a password sign-in answered.
struct BackendAuthResponse {
  std::optional<BackendUser> user;
  std::optional<BackendSession> session;
};

class BackendAuthClient : public QObject {
  Q_OBJECT

 public:
  BackendAuthClient(const BackendConfig& config, HttpTransport& transport, SecureStore& store,
                    QObject* parent = nullptr);

  // Reads the persisted session; refreshes it when it is due. A session the server no longer
  // accepts is forgotten; one that cannot be checked for want of a network is kept.
  QCoro::Task<> restoreSession();

  // Throws AuthApiError when the auth endpoint refuses (status "400" for bad credentials). Presents
  // the device token kept for the account, and keeps the one the cloud gives.
  QCoro::Task<BackendAuthResponse> signInWithPassword(QString email, QString password);

  // Revokes the refresh token at the server, then forgets the session whatever the server
  // answered, so the device is signed out even without a network.
  QCoro::Task<> signOut();

  // Exchanges the refresh token for a new pair. Concurrent callers share one exchange, since
  // the server treats a refresh token presented twice as stolen.
  QCoro::Task<BackendSession> refreshSession();

  // The live account as the server sees it now.
  QCoro::Task<BackendUser> getUser();

  // A current access token, refreshed first when it is about to expire; none when signed out.
  QCoro::Task<std::optional<QString>> accessToken();

  const std::optional<BackendSession>& currentSession() const { return session_; }
  std::optional<BackendUser> currentUser() const;

 Q_SIGNALS:
  void authStateChanged(BackendAuthEvent event);
  // Internal: a shared refresh exchange ended; waiters read its result.
  void refreshFinished();

 private:
  QCoro::Task<BackendSession> exchangeRefreshToken(QString refreshToken);
  // Keeps the device token the cloud gave for an account; a store that refuses costs only the
  // token.
  QCoro::Task<> keepDeviceToken(QString key, QString token);
  QCoro::Task<> adopt(BackendSession session, BackendAuthEvent event);
  QCoro::Task<> forget();
  void scheduleRefresh();
  QCoro::Task<> refreshOnTimer();
  QUrl authUrl(const QString& path) const;

  BackendConfig config_;
  HttpTransport& transport_;
  SecureStore& store_;
  std::optional<BackendSession> session_;
  QTimer refreshTimer_;
  bool refreshing_ = false;
  std::optional<BackendSession> lastRefreshResult_;
  std::exception_ptr lastRefreshError_;
  int refreshRetries_ = 0;
};
