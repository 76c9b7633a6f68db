/*
 * Holds the program's single lock state and moves it between locked and unlocked.
 * requireUnlockIfNeeded sets the lock and suspends its callers on a latch; verifyUnlock,
 * recoverOffline and recoverCloudOwner check a secret and end in _unlock, which wakes them.
 * Settings and the failure count live in the store and are reloaded for an attempt, so the members
 * here are only the screen's copy. configure has to supply the store before a credential is
 * checked or prepared credentials are committed.
 */
#include "services/app_lock_controller.h"

#include <qcoro/qcorosignal.h>

#include "core/app_log.h"
#include "core/detached.h"
#include "core/error_hooks.h"
#include "models/auth_user.h"
#include "services/app_lock_crypto.h"

namespace {

std::unique_ptr<AppLockController>& slot() {
  static std::unique_ptr<AppLockController> controller;
  return controller;
}

// Seconds of absence after which a return locks again. Zero locks on a return however short the
// absence, and -1 for launchOnly tells didResume not to lock at all.
qint64 relockDelaySeconds(AppLockTimeoutOption timeout) {
  switch (timeout) {
    case AppLockTimeoutOption::immediate:
      return 0;
    case AppLockTimeoutOption::oneMinute:
      return 60;
    case AppLockTimeoutOption::fiveMinutes:
      return 300;
    case AppLockTimeoutOption::launchOnly:
      break;
  }
  return -1;
}

}  // namespace

QCoro::Task<> AppLockPrivacyService::setSecure(bool) {
  // Linux offers no window flag that keeps a window out of screenshots.
  co_return;
}

AppLockController& AppLockController::instance() {
  auto& controller = slot();
  // A controller made here has no store, so isConfigured is false and requireUnlockIfNeeded lets
  // its callers through.
  if (!controller) controller.reset(new AppLockController());
  return *controller;
}

void AppLockController::configure(AppLockStore* store, std::unique_ptr<AppLockAccount> account,
                                  std::function<DateTime()> nowUtc) {
  auto& controller = slot();
  // Destroys the previous controller, so a reference taken from instance() before this call must
  // not be used afterwards.
  controller.reset(new AppLockController());
  controller->store_ = store;
  controller->account_ = std::move(account);
  if (nowUtc) controller->now_ = std::move(nowUtc);
}

void AppLockController::resetForTests() { release(); }

void AppLockController::release() { slot().reset(); }

bool AppLockController::isOfflineMode() const { return store_ && store_->isOfflineMode(); }

bool AppLockController::hasSignedInOwner() const {
  return account_ && account_->currentEmail().has_value() && !account_->isCodeLogin();
}

void AppLockController::initialize() {
  // A second run would connect the signal twice. Without a store the flag stays false, so a later
  // call can still do the work.
  if (initialized_ || !store_) return;
  initialized_ = true;
  connect(store_, &AppLockStore::settingsChanged, this, &AppLockController::_syncPrivacyFlag);
  _syncPrivacyFlag();
}

void AppLockController::_syncPrivacyFlag() {
  // Reads the published settings because loading them may fire settingsChanged, which leads
  // straight back here.
  const bool enabled = store_->currentAppLockSettings().enabled;
  detached(AppLockPrivacyService::setSecure(enabled));
  if (!enabled && locked_) _unlock();
}

// locked_ drops before the waiters are released, so code woken by the unlock already sees the open
// state.
void AppLockController::_unlock() {
  errorText_.reset();
  locked_ = false;
  _completeUnlockIfNeeded();
  Q_EMIT changed();
}

void AppLockController::_completeUnlockIfNeeded() {
  if (!unlockPending_) return;
  unlockPending_ = false;
  // The member is cleared before the signal goes out: a slot that locks again installs a new
  // latch, and clearing afterwards would lose it.
  if (AppLockUnlockLatch* latch = unlockLatch_) {
    unlockLatch_.clear();
    Q_EMIT latch->released();
    // Deleted after the waiters' queued wake-ups, which were posted first.
    latch->deleteLater();
  }
  Q_EMIT unlocked();
}

void AppLockController::_setError(std::optional<QString> text) {
  errorText_ = std::move(text);
  Q_EMIT changed();
}

QCoro::Task<bool> AppLockController::requireUnlockIfNeeded() {
  if (!store_) co_return true;
  const AppLockSettings settings = store_->loadAppLockSettings();
  if (!settings.hasCredentialVerifier()) {
    _completeUnlockIfNeeded();
    co_return true;
  }
  // Only the first caller sets the lock. If launch and a resume both ask, the second skips this
  // block, waits on the same latch, and both get true from one unlock.
  if (!locked_) {
    failureState_ = store_->loadAppLockFailureState();
    errorText_.reset();
    locked_ = true;
    unlockPending_ = true;
    unlockLatch_ = new AppLockUnlockLatch;
    unlockLatch_->setParent(this);
    Q_EMIT changed();
  } else if (!unlockPending_) {
    // Locked with no unlock pending means there is no latch to wait on, so the answer is false at
    // once.
    co_return false;
  }
  // Every caller during one lock waits for the same unlock.
  const QPointer<AppLockUnlockLatch> latch = unlockLatch_;
  co_await qCoro(latch.data(), &AppLockUnlockLatch::released);
  co_return true;
}

void AppLockController::didEnterBackground() { backgroundedAt_ = now_(); }

QCoro::Task<> AppLockController::didResume() {
  const std::optional<DateTime> since = backgroundedAt_;
  // Cleared on use, so one stay in the background is judged once and a resume without one does
  // nothing.
  backgroundedAt_.reset();
  if (!since || !store_) co_return;
  const AppLockSettings settings = store_->loadAppLockSettings();
  if (!settings.hasCredentialVerifier()) co_return;
  const qint64 delay = relockDelaySeconds(settings.timeout);
  if (delay < 0) co_return;
  const qint64 elapsedMicros = now_().microsecondsSinceEpoch() - since->microsecondsSinceEpoch();
  // The delay is scaled to microseconds: oneMinute gives 60,000,000, so 59.9 seconds away stays
  // open and exactly 60 locks.
  if (elapsedMicros >= delay * 1'000'000) {
    // Detached because requireUnlockIfNeeded ends only with the unlock, and didResume should not
    // hang that long. The controller is passed as a parameter, which the coroutine frame copies; a
    // capture would die with the temporary lambda.
    detached([](AppLockController* self) -> QCoro::Task<> {
      co_await self->requireUnlockIfNeeded();
    }(this));
  }
}

bool AppLockController::_admitAttempt() {
  failureState_ = store_->loadAppLockFailureState();
  if (!failureState_.isCoolingDown(now_())) return true;
  _setError(QStringLiteral("Try again after the cooldown ends."));
  return false;
}

QCoro::Task<bool> AppLockController::verifyUnlock(QString text) {
  const QString secret = text.trimmed();
  // Blank input is turned away before the cooldown check and never counts as a wrong attempt.
  if (secret.isEmpty()) {
    _setError(QStringLiteral("Enter your PIN or password."));
    co_return false;
  }
  if (!_admitAttempt()) co_return false;
  const AppLockSettings settings = store_->loadAppLockSettings();
  // The verifier may have been removed since the lock was set; with nothing left to compare
  // against, the lock simply ends.
  if (!settings.hasCredentialVerifier()) {
    _unlock();
    co_return true;
  }
  // Set before _setError, so that one changed() reports both the busy state and the cleared
  // message.
  busy_ = true;
  _setError(std::nullopt);
  try {
    const bool match =
        co_await AppLockCrypto::verify(settings.hash.value_or(QString()), settings.iterations,
                                       settings.salt.value_or(QString()), secret);
    if (!match) {
      // Recorded before the message is chosen: the returned state shows whether this very attempt
      // started a cooldown.
      failureState_ = co_await store_->recordAppLockFailure();
      busy_ = false;
      _setError(failureState_.isCoolingDown(now_())
                    ? QStringLiteral("Too many wrong attempts. Try again later.")
                    : QStringLiteral("Wrong PIN or password."));
      co_return false;
    }
    co_await store_->clearAppLockFailureState();
    failureState_ = store_->loadAppLockFailureState();
  } catch (...) {
    // An exception from the derivation or the store leaves the program locked, but busy_ must drop
    // or the screen would stay busy.
    busy_ = false;
    Q_EMIT changed();
    throw;
  }
  _unlock();
  // _unlock has already sent changed() with busy_ still true, so a second one is needed to report
  // the end of the work.
  busy_ = false;
  Q_EMIT changed();
  // Raising the count needs the plain secret, which is at hand only after a match. The work is
  // detached so that the unlock does not wait for another derivation.
  if (settings.iterations < AppLockCrypto::kIterations && store_->canManageAppLock()) {
    detached(_upgradeVerifier(settings, secret));
  }
  co_return true;
}

QCoro::Task<> AppLockController::_upgradeVerifier(AppLockSettings stored, QString secret) {
  // The derivation takes a while off the thread; the controller may be gone when it ends, and
  // then the upgrade waits for the next unlock.
  const QPointer<AppLockController> self(this);
  try {
    const AppLockVerifier fresh = co_await AppLockCrypto::createVerifier(secret);
    if (!self) co_return;
    // The store keeps the recovery verifier's own count in the same write: the recovery code
    // is never stored, so that verifier cannot be made again at the new count.
    AppLockSettings upgraded = stored;
    // Hash, salt, kdf and count belong together: the hash can be reproduced only with the salt and
    // count it was made with.
    upgraded.hash = fresh.hash;
    upgraded.salt = fresh.salt;
    upgraded.kdf = fresh.kdf;
    upgraded.iterations = fresh.iterations;
    co_await store_->upgradeAppLockVerifier(upgraded);
    // Checked again because the store write suspends too, and the controller may have gone
    // meanwhile.
    if (self) Q_EMIT verifierUpgradeFinished(true);
  } catch (...) {
    if (!self) co_return;
    AppLog::instance().write(QStringLiteral("app lock: the verifier upgrade failed: ") +
                             ErrorHooks::describe(std::current_exception()));
    Q_EMIT verifierUpgradeFinished(false);
  }
}

QCoro::Task<bool> AppLockController::recoverOffline(QString code) {
  // Recovery codes are generated in capitals, so a typed " abcd2345 " is compared as "ABCD2345".
  const QString normalised = code.trimmed().toUpper();
  const AppLockSettings settings = store_->loadAppLockSettings();
  if (!store_->isOfflineMode() || !settings.hasRecoveryVerifier()) {
    _setError(QStringLiteral("Recovery code is not available for this session."));
    co_return false;
  }
  // The cooldown holds back PIN guesses only: the recovery code is the way out of a forgotten
  // PIN, and a wrong one counts as a failed attempt.
  busy_ = true;
  _setError(std::nullopt);
  try {
    // After an upgrade the two verifiers can differ in count. If the recovery one was made with
    // 20,000, it must be checked with 20,000, whatever settings.iterations now says.
    const qint64 iterations = store_->recoveryIterations().value_or(settings.iterations);
    const bool match =
        co_await AppLockCrypto::verify(settings.recoveryHash.value_or(QString()), iterations,
                                       settings.recoverySalt.value_or(QString()), normalised);
    if (!match) {
      failureState_ = co_await store_->recordAppLockFailure();
      busy_ = false;
      _setError(QStringLiteral("Invalid recovery code."));
      co_return false;
    }
    co_await store_->disableAppLockFromUser();
    // Dropped only after the lock is disabled: if disabling throws, the recovery verifier is still
    // in use and needs its own count.
    store_->setRecoveryIterations(std::nullopt);
  } catch (...) {
    busy_ = false;
    Q_EMIT changed();
    throw;
  }
  // Disabling may already have unlocked through settingsChanged. Running it again is harmless,
  // since unlockPending_ is then false and the waiters are not signalled twice.
  _unlock();
  busy_ = false;
  Q_EMIT changed();
  co_return true;
}

QCoro::Task<bool> AppLockController::recoverCloudOwner(QString password) {
  const std::optional<QString> email = account_ ? account_->currentEmail() : std::nullopt;
  if (!email || account_->isCodeLogin()) {
    _setError(QStringLiteral("Cloud reset is only available to the owner."));
    co_return false;
  }
  const QString trimmed = password.trimmed();
  if (trimmed.isEmpty()) {
    _setError(QStringLiteral("Enter your cloud password."));
    co_return false;
  }
  busy_ = true;
  _setError(std::nullopt);
  try {
    // The sign-in is the proof of ownership, so it must succeed before the lock is disabled.
    co_await account_->signIn(*email, trimmed);
    co_await store_->disableAppLockFromUser();
  } catch (const AuthException& e) {
    // A wrong cloud password is not counted: the server limits password sign-ins itself.
    busy_ = false;
    // A refused sign-in is an answer for the screen and returns false; other exceptions go on to
    // the caller.
    _setError(e.message());
    co_return false;
  } catch (...) {
    busy_ = false;
    Q_EMIT changed();
    throw;
  }
  _unlock();
  busy_ = false;
  Q_EMIT changed();
  co_return true;
}

// Checks the credential without touching the lock, busy_ or the error text. False means either a
// wrong secret or a running cooldown, which the caller can tell apart through failureState().
// Wrong entries add to the same counter as the lock screen's.
QCoro::Task<bool> AppLockController::verifyCurrentCredentialForSettings(QString text) {
  const AppLockSettings settings = store_->loadAppLockSettings();
  if (!settings.hasCredentialVerifier()) co_return true;
  failureState_ = store_->loadAppLockFailureState();
  if (failureState_.isCoolingDown(now_())) co_return false;
  const bool match =
      co_await AppLockCrypto::verify(settings.hash.value_or(QString()), settings.iterations,
                                     settings.salt.value_or(QString()), text);
  if (!match) failureState_ = co_await store_->recordAppLockFailure();
  co_return match;
}

// Builds the settings but stores nothing; commitPreparedCredential does that. The result carries
// the recovery code in plain text, while the settings hold only its verifier.
QCoro::Task<PreparedAppLockCredential> AppLockController::prepareCredential(
    QString secret, bool includeRecoveryCode, AppLockTimeoutOption timeout) {
  const AppLockVerifier credential = co_await AppLockCrypto::createVerifier(secret);
  std::optional<QString> code;
  std::optional<AppLockVerifier> recovery;
  if (includeRecoveryCode) {
    code = AppLockCrypto::generateRecoveryCode();
    recovery = co_await AppLockCrypto::createVerifier(*code);
  }
  AppLockSettings settings;
  settings.enabled = true;
  settings.timeout = timeout;
  settings.hash = credential.hash;
  settings.salt = credential.salt;
  settings.kdf = credential.kdf;
  // Covers the recovery verifier as well, because createVerifier uses the same count for both.
  settings.iterations = credential.iterations;
  settings.updatedAt = now_();
  if (recovery) {
    settings.recoveryHash = recovery->hash;
    settings.recoverySalt = recovery->salt;
  }
  co_return PreparedAppLockCredential{.settings = settings, .recoveryCode = code};
}

QCoro::Task<> AppLockController::commitPreparedCredential(PreparedAppLockCredential prepared) {
  // Saved first, because this raises for a user who may not manage the lock; the recovery count
  // and the failures then stay as they were.
  co_await store_->saveAppLockSettingsFromUser(prepared.settings);
  // New verifiers are made with the stored count; a legacy recovery count no longer applies.
  store_->setRecoveryIterations(std::nullopt);
  co_await store_->clearAppLockFailureState();
  failureState_ = store_->loadAppLockFailureState();
  _setError(std::nullopt);
}
