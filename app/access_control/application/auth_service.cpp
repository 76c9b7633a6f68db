/*
 * Opens, restores and ends the session and publishes its user through user_ and authStateChanges.
 * A password sign-in publishes the user first, then runs onboarding and permissions, and leaves
 * the listeners and the device slot to detached tasks. Ending runs the other way: the listeners
 * stop, the session's state is cleared, and the user is withdrawn last. The code-login fields
 * decide whose data a session works on, so they are cleared before a password user is published.
 */
#include "access_control/application/auth_service.h"

#include <QDebug>
#include <memory>

#include "access_control/application/access_control_hooks.h"
#include "access_control/application/backend_failure.h"
#include "access_control/application/device_slot_realtime_service.h"
#include "access_control/application/device_slot_service.h"
#include "access_control/application/ended_access.h"
#include "access_control/application/owed_sign_out.h"
#include "access_control/application/permission_realtime_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/application/user_onboarding_service.h"
#include "core/detached.h"
#include "services/backend/backend_client.h"
#include "services/local_storage_service.h"

namespace {
std::unique_ptr<AuthService>& slot() {
  static std::unique_ptr<AuthService> service;
  return service;
}

AuthException mapSignInError(std::exception_ptr error) {
  // Rethrowing lets the error be sorted by type. An AuthException passes unchanged, and status 400
  // becomes the fixed credentials text. With a reason given, status 429 sets the last argument to
  // true, while 500 leaves it false.
  try {
    std::rethrow_exception(error);
  } catch (const AuthException& e) {
    return e;
  } catch (const AppError& e) {
    if (const auto api = asAuthApiFailure(e)) {
      if (api->status == QLatin1String("400")) {
        return AuthException(QStringLiteral("invalid-credentials"),
                             QStringLiteral("Invalid email or password."));
      }
      // A refusal the cloud explains (held back after failed sign-ins) is told in its words.
      const bool refusedWithReason = api->reasonGiven && api->status.startsWith(QLatin1Char('4'));
      return AuthException(QStringLiteral("sign-in-error"), api->message, refusedWithReason);
    }
    return AuthException(QStringLiteral("sign-in-error"), e.toString());
  } catch (const std::exception& e) {
    return AuthException(QStringLiteral("sign-in-error"), QString::fromUtf8(e.what()));
  }
}
}  // namespace

void AuthUserNotifier::setValue(std::optional<AuthUser> user) {
  if (user == value_) return;
  // The value is stored before the signal, so a listener that reads value() sees the new user. An
  // equal user causes no signal.
  value_ = std::move(user);
  Q_EMIT changed();
}

AuthService::AuthService() {
  // Starts listening at once when the backend is ready; otherwise the first later call of
  // _client() does it.
  if (BackendClient::isInitialized()) _client();
}

AuthService& AuthService::instance() {
  if (!slot()) slot().reset(new AuthService());
  return *slot();
}

// Detached work of the old instance may still be running and point at it, so it is left alive
// rather than freed; tests only.
void AuthService::resetForTests() { static_cast<void>(slot().release()); }

void AuthService::release() { slot().reset(); }

BackendClient& AuthService::_client() {
  BackendClient& client = BackendClient::instance();
  // The listener follows the client, which start-up (or a test) may replace.
  if (listenedAuth_ != &client.auth()) {
    listenedAuth_ = &client.auth();
    connect(listenedAuth_, &BackendAuthClient::authStateChanged, this,
            [this](BackendAuthEvent event) { _onBackendAuthEvent(event); });
  }
  return client;
}

void AuthService::_onBackendAuthEvent(BackendAuthEvent event) {
  if (event != BackendAuthEvent::TokenRefreshed) return;
  startDetached(
      [](PermissionService& permissions) -> QCoro::Task<> {
        co_await permissions.reloadIfChanged();
      }(PermissionService::instance()),
      QStringLiteral("Permission reload after a token refresh"));
}

void AuthService::_setUser(std::optional<AuthUser> user) {
  // A new session makes the last ended one old news.
  if (user) EndedAccessNotice::clear();
  // The notifier stays silent for an equal user, whereas authStateChanges is emitted on every
  // call.
  user_.setValue(user);
  Q_EMIT authStateChanges(user);
}

bool AuthService::isQRUser() const {
  if (qrFlag_) return true;
  const auto& user = user_.value();
  // The address alone also marks a staff user, for a session whose flag is not set.
  return user && user->email.endsWith(QLatin1Char('@') + kQrEmailDomain);
}

std::optional<QString> AuthService::syncOwnerUid() const {
  // A staff session without a known owner gives no value; it does not fall back to the staff
  // user's own id.
  if (isQRUser()) return qrOwnerUid_;
  if (const auto& user = user_.value()) return user->uid;
  return std::nullopt;
}

std::optional<QString> AuthService::currentUserId() const {
  if (const auto& user = user_.value()) return user->uid;
  return std::nullopt;
}

void AuthService::_clearCodeLoginFields() {
  qrFlag_ = false;
  qrOwnerUid_.reset();
  qrToken_.reset();
  qrTokenUserId_.reset();
  // The client may not exist yet, and then it has no staff session to clear.
  if (BackendClient::isInitialized()) {
    BackendClient::instance().setStaffSession(std::nullopt, std::nullopt);
  }
}

QCoro::Task<AuthUser> AuthService::signInWithEmailAndPassword(QString email, QString password) {
  bool published = false;
  // A catch block cannot contain co_await, so the error is kept here and the clean-up runs after
  // the block.
  std::exception_ptr failure;
  try {
    // Blanks may belong to a password, so only the e-mail is trimmed.
    const BackendAuthResponse response =
        co_await _client().auth().signInWithPassword(email.trimmed(), password);
    if (!response.user) {
      throw AuthException(QStringLiteral("sign-in-failed"),
                          QStringLiteral("Sign in failed. Try again."));
    }
    const AuthUser user{response.user->id, response.user->email};
    // Cleared before publishing, or listeners would still see the new password user as staff of
    // the former owner.
    _clearCodeLoginFields();
    _setUser(user);
    published = true;
    co_await LocalStorageService::instance().removeSecureSetting(kQrSessionKey);
    co_await _openPasswordSession(user, false);
    OwedSignOut::sendOwedSoon();
    co_return user;
  } catch (...) {
    failure = std::current_exception();
  }
  // No half-signed-in state: a session that failed after it was published is ended again.
  if (published) {
    try {
      co_await signOut();
    } catch (const std::exception& e) {
      qWarning() << "Sign-out after a failed sign-in failed too:" << e.what();
      // When even the sign-out raises, the local fields and the user are cleared directly, so the
      // user does not stay published.
      _clearCodeLoginFields();
      _setUser(std::nullopt);
    }
  }
  throw mapSignInError(failure);
}

// Onboarding and permissions are awaited, so their failure reaches the caller and undoes the
// session. The listeners and the slot claim are detached and do not hold up the sign-in. The id is
// passed twice to _startSlot because a password user is their own owner.
QCoro::Task<> AuthService::_openPasswordSession(AuthUser user, bool scopeAfterOnboarding) {
  co_await UserOnboardingService::instance().onboardUser(user.email, user.uid);
  if (scopeAfterOnboarding) LocalStorageService::instance().setScope(user.uid);
  co_await PermissionService::instance().initializeSession(user.uid);
  startDetached(PermissionRealtimeService::instance().start(user.uid),
                QStringLiteral("Access-control listener"));
  _startSlot(user.uid, user.uid);
}

void AuthService::_startSlot(const QString& ownerUid, const QString& userId) {
  startDetached(
      [](QString owner, QString id) -> QCoro::Task<> {
        co_await DeviceSlotService::instance().claimOnLogin(owner, id);
      }(ownerUid, userId),
      QStringLiteral("Device slot claim"));
  startDetached(DeviceSlotRealtimeService::instance().start(userId),
                QStringLiteral("Device slot listener"));
}

QCoro::Task<> AuthService::restoreSession() {
  const std::optional<BackendUser> backendUser = _client().auth().currentUser();
  // With no user remembered by the backend client, this ends quietly and publishes nothing.
  if (!backendUser) co_return;
  const AuthUser user{backendUser->id, backendUser->email};
  _clearCodeLoginFields();
  _setUser(user);
  std::exception_ptr failure;
  try {
    co_await _openPasswordSession(user, true);
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // Undo the local session but keep the backend's, so the next start can try again.
  try {
    co_await _endSession(false);
  } catch (const std::exception& e) {
    qWarning() << "Undoing a failed session restore failed:" << e.what();
    _clearCodeLoginFields();
    _setUser(std::nullopt);
  }
  // The first error is raised as it came, not mapped as in a sign-in.
  std::rethrow_exception(failure);
}

QCoro::Task<> AuthService::signOut() { co_await _endSession(true); }

QCoro::Task<> AuthService::signOutKeepingServerSession() { co_await _endSession(false); }

// The order matters: isQRUser() must be asked before the code-login fields are cleared, and the
// user is withdrawn last, so listeners hear of it when the rest is done. A step that raises leaves
// the user published, which is why sign-in and restore have a fallback that clears it.
QCoro::Task<> AuthService::_endSession(bool signOutAtBackend) {
  co_await DeviceSlotRealtimeService::instance().stop();
  co_await DeviceSlotService::instance().releaseOnSignOut();
  co_await PermissionRealtimeService::instance().stop();
  // After the channels stop, so that the server closing them is not read as a revocation.
  if (signOutAtBackend && isQRUser()) co_await _endStaffSessionAtBackend();
  PermissionService::instance().clear();
  AccessControlHooks::instance().clearOfflineAuthorization();
  _clearCodeLoginFields();
  co_await LocalStorageService::instance().removeSecureSetting(kQrSessionKey);
  if (signOutAtBackend) co_await _client().auth().signOut();
  _setUser(std::nullopt);
}
