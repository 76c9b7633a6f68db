#pragma once
// The app lock as the screens see it: the lock screen, the gate that keeps it on top, the
// splash that waits for it, and the settings card that sets a new PIN or password.

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <optional>

#include "core/date_time.h"
#include "models/app_lock_settings.h"
#include "models/prepared_app_lock_credential.h"

class QObject;

class ScreenAppLock {
 public:
  virtual ~ScreenAppLock() = default;

  virtual bool locked() const = 0;
  virtual bool busy() const = 0;
  virtual std::optional<QString> errorText() const = 0;
  virtual AppLockFailureState failureState() const = 0;
  virtual DateTime nowUtc() const = 0;
  virtual bool isOfflineMode() const = 0;
  // The lock screen offers a cloud reset only to a signed-in owner.
  virtual bool hasSignedInOwner() const = 0;

  // Returns once the program is unlocked (at once when no lock is set).
  virtual QCoro::Task<bool> requireUnlockIfNeeded() = 0;
  virtual QCoro::Task<bool> verifyUnlock(QString text) = 0;
  virtual QCoro::Task<bool> recoverOffline(QString code) = 0;
  virtual QCoro::Task<bool> recoverCloudOwner(QString password) = 0;
  virtual QCoro::Task<bool> verifyCurrentCredentialForSettings(QString text) = 0;
  virtual QCoro::Task<PreparedAppLockCredential> prepareCredential(
      QString secret, bool includeRecoveryCode, AppLockTimeoutOption timeout) = 0;
  virtual QCoro::Task<> commitPreparedCredential(PreparedAppLockCredential prepared) = 0;

  // `onChange` runs whenever any of the values above changes, for as long as `receiver` lives.
  virtual void whenChanged(QObject* receiver, std::function<void()> onChange) = 0;
};
