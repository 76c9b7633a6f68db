#pragma once
// Decides whether the program is locked: at launch and, by the chosen timeout, after a return
// from the background. Checks what the user types against the stored verifier, counts wrong
// attempts with cooldowns, offers the two ways out of a forgotten PIN and prepares new
// credentials for the settings page. Used from the UI thread only.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/date_time.h"
#include "models/prepared_app_lock_credential.h"
#include "services/app_lock_store.h"

// Thin view of the sign-in the cloud reset needs; the real one is AuthServiceAccount.
class AppLockAccount {
 public:
  virtual ~AppLockAccount() = default;
  // The signed-in user's e-mail, or none when nobody is signed in.
  virtual std::optional<QString> currentEmail() const = 0;
  virtual bool isCodeLogin() const = 0;
  // Raises AuthException when refused.
  virtual QCoro::Task<> signIn(QString email, QString password) = 0;
};

// The end of one lock, told once to every waiter of that lock. A waiter hears a signal through
// a queued call that stays connected until it runs, so a signal that fired again before then
// would wake a waiter that had already finished; a latch fires only once.
class AppLockUnlockLatch : public QObject {
  Q_OBJECT

 Q_SIGNALS:
  void released();
};

class AppLockController : public QObject {
  Q_OBJECT

 public:
  static AppLockController& instance();
  // A fresh controller on the given store; for start-up wiring and tests. Without an account
  // nobody counts as signed in, so the cloud reset is not offered.
  static void configure(AppLockStore* store, std::unique_ptr<AppLockAccount> account,
                        std::function<DateTime()> nowUtc = {});
  static void resetForTests();
  // Frees the controller (and its timers) at the program's end.
  static void release();
  bool isConfigured() const { return store_ != nullptr; }

  bool locked() const { return locked_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  const AppLockFailureState& failureState() const { return failureState_; }
  DateTime nowUtc() const { return now_(); }
  bool isOfflineMode() const;
  // The lock screen offers a cloud reset only to a signed-in owner.
  bool hasSignedInOwner() const;

  void initialize();
  QCoro::Task<bool> requireUnlockIfNeeded();
  void didEnterBackground();
  QCoro::Task<> didResume();
  QCoro::Task<bool> verifyUnlock(QString text);
  QCoro::Task<bool> recoverOffline(QString code);
  QCoro::Task<bool> recoverCloudOwner(QString password);
  QCoro::Task<bool> verifyCurrentCredentialForSettings(QString text);
  QCoro::Task<PreparedAppLockCredential> prepareCredential(QString secret, bool includeRecoveryCode,
                                                           AppLockTimeoutOption timeout);
  QCoro::Task<> commitPreparedCredential(PreparedAppLockCredential prepared);

 Q_SIGNALS:
  void changed();
  // The lock ended; the waiters of requireUnlockIfNeeded hear it through the lock's latch.
  void unlocked();
  // A verifier upgrade after an unlock finished (true when it was stored).
  void verifierUpgradeFinished(bool stored);

 private:
  AppLockController() = default;

  void _syncPrivacyFlag();
  void _unlock();
  void _completeUnlockIfNeeded();
  void _setError(std::optional<QString> text);
  // Refuses while cooling down; true when the attempt may go on.
  bool _admitAttempt();
  QCoro::Task<> _upgradeVerifier(AppLockSettings stored, QString secret);

  AppLockStore* store_ = nullptr;
  std::unique_ptr<AppLockAccount> account_;
  std::function<DateTime()> now_ = [] { return DateTime::now().toUtc(); };
  bool locked_ = false;
  bool busy_ = false;
  std::optional<QString> errorText_;
  AppLockFailureState failureState_;
  std::optional<DateTime> backgroundedAt_;
  bool unlockPending_ = false;
  // Set while a lock waits for its unlock.
  QPointer<AppLockUnlockLatch> unlockLatch_;
  bool initialized_ = false;
};

// Marks the window as secure while a lock is set; nothing on this platform.
namespace AppLockPrivacyService {
QCoro::Task<> setSecure(bool enabled);
}
