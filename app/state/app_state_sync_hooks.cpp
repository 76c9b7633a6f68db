/*
 * Passes the sync run's notices on to the business state. Refreshing, applying settings and
 * clearing caches finish before their tasks are returned; only the settings push awaits further
 * work, so its caller must await the task to learn of a failure.
 */
#include "state/app_state_sync_hooks.h"

#include "services/sync/merged_keys.h"
#include "state/app_state.h"

QCoro::Task<> AppStateSyncHooks::refreshLocalState() {
  AppState::instance().refreshLocalState();
  co_return;
}

QCoro::Task<> AppStateSyncHooks::refreshRowsFromStore(MergedKeys mergedKeys) {
  AppState::instance().refreshRowsFromStore(mergedKeys);
  co_return;
}

QCoro::Task<> AppStateSyncHooks::applyRemoteSettings(QJsonObject settings) {
  AppState::instance().applyRemoteSettings(settings);
  co_return;
}

QCoro::Task<> AppStateSyncHooks::pushSettingsToCloud(bool raiseOnFailure) {
  co_await AppState::instance().pushSettingsToCloud(raiseOnFailure);
}

QCoro::Task<> AppStateSyncHooks::clearAllCaches(bool resetSettings) {
  AppState::instance().clearAllCaches(resetSettings);
  co_return;
}
