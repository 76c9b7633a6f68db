/*
 * Adapts the app state to the lock's store interface: reads and changes are forwarded to the
 * state, and its settings notifier is relayed as settingsChanged, so a listener needs to know only
 * the store. The task-returning methods never suspend; the state's work is done by the time the
 * caller gets the task, and an exception thrown there surfaces when the task is awaited. This
 * class keeps no settings of its own.
 */
#include "state/app_state_app_lock_store.h"

#include "state/app_state.h"

AppStateAppLockStore::AppStateAppLockStore(AppState& state) : state_(state) {
  connect(&state_.appLockSettingsNotifier, &ChangeNotifier::changed, this,
          &AppLockStore::settingsChanged);
}

AppStateAppLockStore::~AppStateAppLockStore() = default;

AppLockSettings AppStateAppLockStore::loadAppLockSettings() { return state_.loadAppLockSettings(); }

AppLockSettings AppStateAppLockStore::currentAppLockSettings() const {
  return state_.appLockSettingsNotifier.value();
}

AppLockFailureState AppStateAppLockStore::loadAppLockFailureState() {
  return state_.loadAppLockFailureState();
}

QCoro::Task<AppLockFailureState> AppStateAppLockStore::recordAppLockFailure() {
  co_return state_.recordAppLockFailure();
}

QCoro::Task<> AppStateAppLockStore::clearAppLockFailureState() {
  state_.clearAppLockFailureState();
  co_return;
}

QCoro::Task<> AppStateAppLockStore::saveAppLockSettingsFromUser(AppLockSettings settings) {
  state_.saveAppLockSettingsFromUser(settings);
  co_return;
}

QCoro::Task<> AppStateAppLockStore::disableAppLockFromUser() {
  state_.disableAppLockFromUser();
  co_return;
}

QCoro::Task<> AppStateAppLockStore::upgradeAppLockVerifier(AppLockSettings upgraded) {
  // The new verifier was derived from the settings the unlock checked. When they changed
  // meanwhile (a new PIN here, a newer copy from another device), it belongs to an old PIN.
  if (state_.getAppLockSettings().updatedAt != upgraded.updatedAt) co_return;
  // Only the hash, salt and iteration count are handed over; the state takes the rest from its
  // current settings. Nothing suspends between the comparison above and this call.
  state_.upgradeAppLockVerifier(upgraded.hash.value_or(QString()),
                                upgraded.salt.value_or(QString()), upgraded.iterations);
}

bool AppStateAppLockStore::canManageAppLock() const { return state_.canManageAppLock(); }

bool AppStateAppLockStore::isOfflineMode() const { return state_.isOfflineMode(); }

std::optional<qint64> AppStateAppLockStore::recoveryIterations() const {
  return state_.appLockSettingsNotifier.value().recoveryIterations;
}

void AppStateAppLockStore::setRecoveryIterations(std::optional<qint64> iterations) {
  state_.setAppLockRecoveryIterations(iterations);
}
