#pragma once
// The app lock's store in the running program: the business state's app-lock settings and
// operations, and its settings notifier as the change signal.

#include "services/app_lock_store.h"

class AppState;

class AppStateAppLockStore : public AppLockStore {
 public:
  explicit AppStateAppLockStore(AppState& state);
  ~AppStateAppLockStore() override;

  AppLockSettings loadAppLockSettings() override;
  AppLockSettings currentAppLockSettings() const override;
  AppLockFailureState loadAppLockFailureState() override;
  QCoro::Task<AppLockFailureState> recordAppLockFailure() override;
  QCoro::Task<> clearAppLockFailureState() override;
  QCoro::Task<> saveAppLockSettingsFromUser(AppLockSettings settings) override;
  QCoro::Task<> disableAppLockFromUser() override;
  QCoro::Task<> upgradeAppLockVerifier(AppLockSettings upgraded) override;
  bool canManageAppLock() const override;
  bool isOfflineMode() const override;
  std::optional<qint64> recoveryIterations() const override;
  void setRecoveryIterations(std::optional<qint64> iterations) override;

 private:
  AppState& state_;
};
