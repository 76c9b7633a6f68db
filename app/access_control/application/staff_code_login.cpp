#include "access_control/application/staff_code_login.h"

#include <QDebug>

#include "access_control/application/access_control_hooks.h"
#include "access_control/application/auth_service.h"
#include "access_control/application/owed_sign_out.h"
#include "access_control/application/permission_realtime_service.h"
#include "access_control/application/permission_service.h"
#include "access_control/application/qr_auth_service.h"
#include "access_control/application/unopened_claim.h"
#include "core/detached.h"
#include "core/log_redaction.h"

namespace {
using Kind = StaffCodeLoginOutcome::Kind;

QString errorMessage(const std::exception& error) {
  if (const auto* app = dynamic_cast<const AppError*>(&error)) return app->toString();
  return QString::fromUtf8(error.what());
}

// Runs the steps after the claim; a raise means the session must be closed again.
QCoro::Task<StaffCodeLoginOutcome> openSession(const AppUser& user, QString sessionToken) {
  AccessControlHooks& hooks = AccessControlHooks::instance();
  // c. Nothing of the previous session's permissions or working set may leak into this one.
  PermissionService::instance().clear();
  hooks.clearBusinessCaches();
  // d. Marks the code-login session, keeps it for the next start and claims the device slot.
  AuthService::instance().setUserForQRLogin(AuthUser{user.userId, user.email}, user.ownerUid,
                                            sessionToken, user.userId);
  // e. The full sync below is the one that counts.
  hooks.bindUser(user.userId);
  // f. The owner's data must arrive in full before the session is usable.
  const bool synced = co_await hooks.syncOwner(user.ownerUid, true);
  if (!synced) co_return StaffCodeLoginOutcome{Kind::syncRejected, StaffCodeLogin::kSyncRejected};
  // h.
  co_await PermissionService::instance().initializeSession(user.userId);
  startDetached(PermissionRealtimeService::instance().start(user.ownerUid),
                QStringLiteral("Permission realtime start"));
  co_await hooks.mergePendingGuestData();
  co_return StaffCodeLoginOutcome{Kind::signedIn, {}};
}
}  // namespace

StaffCodeLoginOutcome StaffCodeLogin::checkInput(const QString& input) {
  const QString text = input.trimmed();
  if (text.isEmpty()) return {Kind::ignored, {}};
  if (!QRAuthService::isQrTokenInput(text) && !QRAuthService::isOtpCodeInput(text)) {
    return {Kind::badFormat, kBadFormat};
  }
  return {Kind::signedIn, {}};
}

namespace {

// The claim of this credential: one kept from an earlier try whose session did not open, else a
// new one, kept until its session opens.
QCoro::Task<StaffCodeLoginOutcome> claim(QString text, QString claimKey,
                                         std::optional<UnopenedClaim>* claimed) {
  // a. The claim never raises; its messages name no credential.
  QRLoginResult result;
  if (QRAuthService::isQrTokenInput(text)) {
    result = co_await QRAuthService::instance().validateAndUseTokenDetailed(text);
  } else {
    result = co_await QRAuthService::instance().claimOtpDetailed(text);
  }
  // b.
  if (!result.appUser) {
    const QString message = result.error.value_or(QString()).trimmed();
    co_return StaffCodeLoginOutcome{Kind::refused,
                                    message.isEmpty() ? StaffCodeLogin::kNoMessage : message};
  }
  // The typed text is never a session: without the server's own token there is none to open.
  const QString sessionToken = result.token.value_or(QString()).trimmed();
  if (sessionToken.isEmpty()) {
    co_return StaffCodeLoginOutcome{Kind::refused, StaffCodeLogin::kNoSessionToken};
  }
  *claimed = UnopenedClaim{*result.appUser, sessionToken};
  try {
    co_await UnopenedClaims::remember(claimKey, **claimed);
  } catch (const std::exception& error) {
    qWarning().noquote() << "A claimed code could not be kept for a retry:"
                         << redactSecrets(errorMessage(error));
  }
  co_return StaffCodeLoginOutcome{Kind::signedIn, {}};
}

}  // namespace

QCoro::Task<StaffCodeLoginOutcome> StaffCodeLogin::run(QString input) {
  const QString text = input.trimmed();
  const StaffCodeLoginOutcome check = checkInput(text);
  if (check.kind != Kind::signedIn) co_return check;
  const QString claimKey =
      QRAuthService::isQrTokenInput(text) ? text : QRAuthService::normalizeOtpCode(text);

  // A code claimed here before whose session never opened signs in with that claim: the server
  // counts it as used, and a new claim would be refused.
  std::optional<UnopenedClaim> claimed;
  try {
    claimed = co_await UnopenedClaims::find(claimKey);
  } catch (const std::exception& error) {
    qWarning().noquote() << "A kept claim could not be read:" << redactSecrets(errorMessage(error));
  }
  const bool reused = claimed.has_value();
  if (!reused) {
    const StaffCodeLoginOutcome claimOutcome = co_await claim(text, claimKey, &claimed);
    if (claimOutcome.kind != Kind::signedIn) co_return claimOutcome;
  }

  StaffCodeLoginOutcome outcome;
  try {
    outcome = co_await openSession(claimed->user, claimed->sessionToken);
  } catch (const std::exception& error) {
    // What went wrong is for the log; the person reads a sentence of ours.
    qWarning().noquote() << "Staff login failed after the claim:"
                         << redactSecrets(errorMessage(error));
    outcome = {Kind::failed, kFailedPrefix + kSessionNotOpened};
  }
  // g. and any failure: a session that was opened is closed again before the message shows.
  if (outcome.kind != Kind::signedIn) {
    try {
      co_await AuthService::instance().signOutKeepingServerSession();
    } catch (const std::exception& error) {
      qWarning().noquote() << "Closing a failed staff login:" << redactSecrets(errorMessage(error));
    }
  }
  // An earlier sign-out on this folder that could not reach the cloud owes its calls still.
  if (outcome.kind == Kind::signedIn) OwedSignOut::sendOwedSoon();
  // The claim is kept for one more try; one that opened, or failed twice, is let go.
  if (outcome.kind == Kind::signedIn || reused) {
    try {
      co_await UnopenedClaims::forget(claimKey);
    } catch (const std::exception& error) {
      qWarning().noquote() << "A kept claim could not be removed:"
                           << redactSecrets(errorMessage(error));
    }
  }
  co_return outcome;
}
