#include "services/backend/backend_auth_client.h"

#include <qcoro/qcorosignal.h>
#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QUrlQuery>
#include <algorithm>

#include "platform/secure_store.h"
#include "services/backend/backend_errors.h"
#include "services/backend/backend_json.h"
#include "services/backend/http_transport.h"

namespace {

bool isRefusal(const AuthApiError& error) {
  const int status = error.status().toInt();
  return status >= 400 && status < 500;
}

// The secure-store key of the device token for an account: named by a digest of its e-mail as
// the cloud matches it (trimmed, lower case), so the store's key names show no e-mail.
QString deviceTokenKey(const BackendConfig& config, const QString& email) {
  return config.deviceTokenStoreKeyPrefix +
         QString::fromLatin1(QCryptographicHash::hash(email.trimmed().toLower().toUtf8(),
                                                      QCryptographicHash::Sha256)
                                 .toHex());
}

}  // namespace

QString toString(BackendAuthEvent event) {
  switch (event) {
    case BackendAuthEvent::InitialSession:
      return QStringLiteral("INITIAL_SESSION");
    case BackendAuthEvent::SignedIn:
      return QStringLiteral("SIGNED_IN");
    case BackendAuthEvent::SignedOut:
      return QStringLiteral("SIGNED_OUT");
    case BackendAuthEvent::TokenRefreshed:
      return QStringLiteral("TOKEN_REFRESHED");
  }
  return {};
}

BackendAuthClient::BackendAuthClient(const BackendConfig& config, HttpTransport& transport,
                                     SecureStore& store, QObject* parent)
    : QObject(parent), config_(config), transport_(transport), store_(store) {
  refreshTimer_.setSingleShot(true);
  connect(&refreshTimer_, &QTimer::timeout, this, [this] { refreshOnTimer(); });
}

std::optional<BackendUser> BackendAuthClient::currentUser() const {
  if (!session_) return std::nullopt;
  return session_->user;
}

QUrl BackendAuthClient::authUrl(const QString& path) const {
  QUrl url = config_.endpoint;
  url.setPath(url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0) +
              QStringLiteral("/api/auth/") + path);
  return url;
}

namespace {

HttpRequest authRequest(QByteArray method, QUrl url, const QString& clientKey,
                        const QString& bearer, QByteArray body = {}) {
  HttpRequest request{std::move(method), std::move(url), {}, std::move(body)};
  request.addHeader(BackendConfig::kClientKeyHeader, clientKey.toUtf8());
  request.addHeader("Authorization", "Bearer " + bearer.toUtf8());
  request.addHeader("Content-Type", "application/json");
  request.addHeader("Accept", "application/json");
  return request;
}

AuthApiError authErrorOf(const HttpResponse& response) {
  const QJsonObject body = BackendJson::parseObject(response.body);
  const bool reasonGiven = !body.value(QLatin1String("message")).toString().trimmed().isEmpty();
  return AuthApiError(QString::number(response.status),
                      BackendJson::errorMessage(body, response.status), reasonGiven);
}

}  // namespace

QCoro::Task<BackendAuthResponse> BackendAuthClient::signInWithPassword(QString email,
                                                                       QString password) {
  // The device token the cloud gave this device for the account: with it, others' failed
  // sign-ins at this device's address do not hold this sign-in back.
  const QString tokenKey = deviceTokenKey(config_, email);
  QJsonObject grant{{QStringLiteral("grant_type"), QStringLiteral("password")},
                    {QStringLiteral("email"), email},
                    {QStringLiteral("password"), password}};
  const std::optional<QString> deviceToken = co_await store_.get(tokenKey);
  if (deviceToken && !deviceToken->isEmpty()) {
    grant.insert(QStringLiteral("device_token"), *deviceToken);
  }
  const HttpResponse response = co_await transport_.send(
      authRequest("POST", authUrl(QStringLiteral("token")), config_.clientKey, config_.clientKey,
                  BackendJson::compact(grant)));
  if (response.status < 200 || response.status >= 300) throw authErrorOf(response);

  const QJsonObject json = BackendJson::parseObject(response.body);
  const QString issued = json.value(QLatin1String("device_token")).toString();
  if (!issued.isEmpty()) co_await keepDeviceToken(tokenKey, issued);
  BackendAuthResponse result;
  result.session = BackendSession::fromJson(json);
  result.user = result.session
                    ? result.session->user
                    : BackendUser::fromJson(json.value(QLatin1String("user")).toObject());
  if (result.session && result.session->user) {
    co_await adopt(*result.session, BackendAuthEvent::SignedIn);
  }
  co_return result;
}

QCoro::Task<> BackendAuthClient::keepDeviceToken(QString key, QString token) {
  try {
    co_await store_.set(key, token);
  } catch (const SecureStoreError& error) {
    // The sign-in stands; the next one presents no token and is given another.
    qWarning().noquote() << "BackendAuthClient: the device token could not be kept:"
                         << error.message();
  }
}

QCoro::Task<> BackendAuthClient::restoreSession() {
  const std::optional<QString> stored = co_await store_.get(config_.sessionStoreKey);
  if (!stored) co_return;
  auto session = BackendSession::fromJson(QJsonDocument::fromJson(stored->toUtf8()).object());
  if (!session || !session->user) {
    // Unreadable leftovers are of no use to anybody.
    co_await store_.remove(config_.sessionStoreKey);
    co_return;
  }
  session_ = session;
  if (session_->expiresWithin(config_.refreshMargin)) {
    try {
      co_await refreshSession();
    } catch (const AuthApiError& error) {
      // refreshSession forgot a session the server refused; anything else keeps it.
      if (isRefusal(error)) co_return;
    } catch (const BackendNetworkError&) {
      // Offline start: keep the session; the timer retries the refresh.
    }
  }
  if (!session_) co_return;
  scheduleRefresh();
  Q_EMIT authStateChanged(BackendAuthEvent::InitialSession);
}

QCoro::Task<BackendSession> BackendAuthClient::refreshSession() {
  if (refreshing_) {
    co_await qCoro(this, &BackendAuthClient::refreshFinished);
    if (lastRefreshError_) std::rethrow_exception(lastRefreshError_);
    // A copy: QCoro 0.8 moves from a non-const lvalue given to co_return.
    co_return BackendSession(*lastRefreshResult_);
  }
  if (!session_) throw AuthApiError(QStringLiteral("401"), QStringLiteral("Auth session missing."));

  refreshing_ = true;
  lastRefreshResult_.reset();
  lastRefreshError_ = nullptr;
  bool refused = false;
  // The session this refresh is for. A sign-out or a new sign-in while the exchange is in
  // flight ends it; its answer must not bring it back.
  const BackendSession refreshed = *session_;
  const auto stillCurrent = [this, &refreshed] {
    return session_ && session_->refreshToken == refreshed.refreshToken;
  };
  try {
    BackendSession fresh = co_await exchangeRefreshToken(refreshed.refreshToken);
    if (!stillCurrent()) {
      throw AuthApiError(QStringLiteral("401"),
                         QStringLiteral("The session ended while it was being refreshed."));
    }
    if (!fresh.user) fresh.user = refreshed.user;
    co_await adopt(fresh, BackendAuthEvent::TokenRefreshed);
    lastRefreshResult_ = fresh;
  } catch (const AuthApiError& error) {
    lastRefreshError_ = std::current_exception();
    // A refusal of a session that is no longer the current one says nothing about the current.
    refused = isRefusal(error) && stillCurrent();
    if (refused) {
      qWarning().noquote() << "BackendAuthClient: the session was refused, signing out:"
                           << error.message();
    }
  } catch (...) {
    lastRefreshError_ = std::current_exception();
  }
  if (refused) co_await forget();
  refreshing_ = false;
  Q_EMIT refreshFinished();
  if (lastRefreshError_) std::rethrow_exception(lastRefreshError_);
  co_return BackendSession(*lastRefreshResult_);
}

QCoro::Task<BackendSession> BackendAuthClient::exchangeRefreshToken(QString refreshToken) {
  const QByteArray body = BackendJson::compact(
      QJsonObject{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                  {QStringLiteral("refresh_token"), refreshToken}});
  const HttpResponse response = co_await transport_.send(authRequest(
      "POST", authUrl(QStringLiteral("token")), config_.clientKey, config_.clientKey, body));
  if (response.status < 200 || response.status >= 300) throw authErrorOf(response);
  auto session = BackendSession::fromJson(BackendJson::parseObject(response.body));
  if (!session) {
    throw AuthApiError(QString::number(response.status),
                       QStringLiteral("The refresh answer carried no session."));
  }
  co_return *session;
}

QCoro::Task<BackendUser> BackendAuthClient::getUser() {
  const std::optional<QString> token = co_await accessToken();
  if (!token) throw AuthApiError(QStringLiteral("401"), QStringLiteral("Auth session missing."));
  const HttpResponse response = co_await transport_.send(
      authRequest("GET", authUrl(QStringLiteral("account")), config_.clientKey, *token));
  if (response.status < 200 || response.status >= 300) throw authErrorOf(response);
  auto user = BackendUser::fromJson(BackendJson::parseObject(response.body));
  if (!user) throw AuthApiError(QString::number(response.status), QStringLiteral("No user."));
  co_return *user;
}

QCoro::Task<std::optional<QString>> BackendAuthClient::accessToken() {
  if (!session_) co_return std::nullopt;
  if (session_->expiresWithin(config_.refreshMargin)) {
    try {
      co_await refreshSession();
    } catch (const BackendError&) {
      // A refused session is gone now; an unreachable server gets the old token and answers
      // for itself.
    }
  }
  if (!session_) co_return std::nullopt;
  co_return QString(session_->accessToken);
}

QCoro::Task<> BackendAuthClient::signOut() {
  if (session_) {
    try {
      // A token still valid, so the server can tell which session to revoke.
      const std::optional<QString> token = co_await accessToken();
      if (token) {
        const HttpResponse response = co_await transport_.send(
            authRequest("POST", authUrl(QStringLiteral("sign-out")), config_.clientKey, *token));
        if (response.status >= 300 && response.status != 401 && response.status != 404) {
          qWarning().noquote() << "BackendAuthClient: sign-out was not confirmed by the server:"
                               << authErrorOf(response).toString();
        }
      }
    } catch (const BackendError& error) {
      qWarning().noquote() << "BackendAuthClient: sign-out could not reach the server:"
                           << error.toString();
    }
  }
  co_await forget();
}

QCoro::Task<> BackendAuthClient::adopt(BackendSession session, BackendAuthEvent event) {
  session_ = session;
  refreshRetries_ = 0;
  co_await store_.set(config_.sessionStoreKey,
                      QString::fromUtf8(BackendJson::compact(session.toJson())));
  scheduleRefresh();
  Q_EMIT authStateChanged(event);
}

QCoro::Task<> BackendAuthClient::forget() {
  refreshTimer_.stop();
  const bool hadSession = session_.has_value();
  session_.reset();
  // Signed out in this run before the stored copy goes: should the secure store refuse, the
  // error reaches the caller, who can sign out again to remove it.
  if (hadSession) Q_EMIT authStateChanged(BackendAuthEvent::SignedOut);
  co_await store_.remove(config_.sessionStoreKey);
}

void BackendAuthClient::scheduleRefresh() {
  if (!session_) {
    refreshTimer_.stop();
    return;
  }
  const qint64 dueInMs = DateTime::now().microsecondsTo(session_->expiresAt) / 1000 -
                         config_.refreshMargin.count() * 1000;
  refreshTimer_.start(static_cast<int>(std::clamp<qint64>(dueInMs, 0, 24LL * 3600 * 1000)));
}

QCoro::Task<> BackendAuthClient::refreshOnTimer() {
  if (!session_ || transport_.isShutDown()) co_return;
  try {
    co_await refreshSession();
  } catch (const BackendError& error) {
    // A refused session was already forgotten and reported as signed out; anything else (no
    // network, a server error) is tried again later, further apart each time.
    if (const auto* auth = dynamic_cast<const AuthApiError*>(&error); auth && isRefusal(*auth)) {
      co_return;
    }
    const auto delay = std::min<std::chrono::milliseconds>(
        config_.refreshRetryMaxDelay,
        config_.refreshRetryMinDelay * (1LL << std::min(refreshRetries_, 10)));
    ++refreshRetries_;
    if (session_ && !transport_.isShutDown()) refreshTimer_.start(delay);
  }
}
