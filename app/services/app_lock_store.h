#pragma once
// What the app lock reads and writes of the business state: its settings, the failure counter
// and the operations the owner may run on them. Start-up hands in the business state; tests
// hand in a double.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <optional>

#include "models/app_lock_settings.h"

class AppLockStore : public QObject {
  Q_OBJECT

 public:
  // Reads the settings (and publishes them, so `settingsChanged` may fire).
  virtual AppLockSettings loadAppLockSettings() = 0;
  // The settings as last published, without reading the store.
  virtual AppLockSettings currentAppLockSettings() const = 0;
  virtual AppLockFailureState loadAppLockFailureState() = 0;
  virtual QCoro::Task<AppLockFailureState> recordAppLockFailure() = 0;
  virtual QCoro::Task<> clearAppLockFailureState() = 0;
  // Raises "App lock can only be managed by the owner." unless canManageAppLock.
  virtual QCoro::Task<> saveAppLockSettingsFromUser(AppLockSettings settings) = 0;
  virtual QCoro::Task<> disableAppLockFromUser() = 0;
  // Replaces the credential verifier, keeping the enabled flag, the timeout and `updatedAt`,
  // and keeps a recovery verifier's own count in the same write.
  virtual QCoro::Task<> upgradeAppLockVerifier(AppLockSettings upgraded) = 0;
  virtual bool canManageAppLock() const = 0;
  virtual bool isOfflineMode() const = 0;
  // The device-local count of a recovery verifier made before the count was raised; none means
  // it shares the stored "app_lock_iterations".
  virtual std::optional<qint64> recoveryIterations() const = 0;
  virtual void setRecoveryIterations(std::optional<qint64> iterations) = 0;

 Q_SIGNALS:
  void settingsChanged();
};
