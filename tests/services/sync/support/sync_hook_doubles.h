/*
 * Stands in for the device, permission, trigger, state and timer interfaces that sync code calls,
 * so a test can run it without the real ones. A test sets plain fields to choose the answers, runs
 * the code, then reads the counters and lists the calls left behind. Lists keep call order and
 * nothing resets them, so a test with several runs sees the calls of all of them. The coroutine
 * hooks finish without waiting for anything.
 */
#pragma once
// Doubles of the sync hooks whose answers a test sets and whose calls it reads back.

#include <QStringList>

#include "core/errors.h"

#include "services/sync/business_state_hooks.h"
#include "services/sync/device_identity_view.h"
#include "services/sync/device_slot_view.h"
#include "services/sync/merged_keys.h"
#include "services/sync/permission_hooks.h"
#include "services/sync/sync_retry_timer.h"
#include "services/sync/sync_trigger.h"

struct FakeDeviceSlotView : DeviceSlotView {
  DeviceSlotState current = DeviceSlotState::active();
  int heartbeats = 0;

  DeviceSlotState state() const override { return current; }
  void heartbeat() override { ++heartbeats; }
};

struct FakeDeviceIdentityView : DeviceIdentityView {
  DeviceIdentity identity{QStringLiteral("device_test"), QStringLiteral("Test desk"),
                          QStringLiteral("test")};
  int resolves = 0;

  DeviceIdentity resolve() override {
    ++resolves;
    return identity;
  }
};

struct FakePermissionHooks : PermissionHooks {
  // Empty at first, so every permission is refused until a test adds its name.
  QStringList held;
  // Mutable because hasPermission() is const yet has to note each question, refused ones included.
  mutable QStringList asked;
  int reloads = 0;

  QCoro::Task<> reloadIfChanged() override {
    ++reloads;
    co_return;
  }
  bool hasPermission(const QString& name) const override {
    asked.append(name);
    return held.contains(name);
  }
};

struct RecordingSyncTrigger : SyncTrigger {
  QStringList requestedOwners;
  void requestSync(const QString& ownerUid) override { requestedOwners.append(ownerUid); }
};

struct RecordingBusinessStateHooks : BusinessStateHooks {
  int fullRefreshes = 0;
  QList<MergedKeys> rowRefreshes;
  QList<QJsonObject> appliedSettings;
  // One entry per call, holding its raiseOnFailure flag, so the size is the number of pushes asked
  // for.
  QList<bool> settingsPushes;
  QList<bool> cacheClears;
  QList<QPair<QString, int>> resetWarnings;
  // Set to make the settings push fail the way a refused upsert does.
  bool failSettingsPush = false;

  QCoro::Task<> refreshLocalState() override {
    ++fullRefreshes;
    co_return;
  }
  QCoro::Task<> refreshRowsFromStore(MergedKeys keys) override {
    rowRefreshes.append(keys);
    co_return;
  }
  QCoro::Task<> applyRemoteSettings(QJsonObject settings) override {
    appliedSettings.append(settings);
    co_return;
  }
  QCoro::Task<> pushSettingsToCloud(bool raiseOnFailure) override;
  QCoro::Task<> clearAllCaches(bool resetSettings) override {
    cacheClears.append(resetSettings);
    co_return;
  }
  void remoteResetWillClear(const QString& ownerUid, int unsentCount) override {
    resetWarnings.append({ownerUid, unsentCount});
  }
};

// The call is noted before the failure is decided, so a refused push still counts in
// settingsPushes. With raiseOnFailure false the push ends quietly even when failSettingsPush is
// set.
inline QCoro::Task<> RecordingBusinessStateHooks::pushSettingsToCloud(bool raiseOnFailure) {
  settingsPushes.append(raiseOnFailure);
  if (failSettingsPush && raiseOnFailure) throw StateError(QStringLiteral("settings push refused"));
  co_return;
}

// A retry timer that only fires when the test says so, and remembers each delay it was given.
struct FakeSyncRetryTimer : SyncRetryTimer {
  QList<std::chrono::milliseconds> delays;
  std::function<void()> pending;

  void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
    delays.append(delay);
    // A second start replaces the waiting callback, so only the latest can fire, while delays
    // keeps both entries.
    pending = std::move(fire);
  }
  void stop() override { pending = {}; }
  bool isActive() const override { return bool(pending); }
  void fire() {
    // The callback is taken out before it runs, so one that calls start() again leaves its new
    // callback waiting. With nothing pending, fire() does nothing.
    if (std::function<void()> f = std::exchange(pending, {})) f();
  }
};
