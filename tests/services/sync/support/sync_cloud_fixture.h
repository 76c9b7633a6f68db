#pragma once
// One owner device against the test backend: a signed-in owner, a store in a temporary folder,
// a cloud client whose procedure replies a test can script, and a sync service with doubles.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <functional>
#include <optional>

#include "backend/support/owner_session.h"
#include "backend/support/run_task.h"
#include "services/backend/backend_errors.h"
#include "services/cloud/cloud_service.h"
#include "services/store/store_fixture.h"
#include "services/sync/access_sync_hooks.h"
#include "services/sync/session_actor.h"
#include "services/sync/sync_exclusion.h"
#include "services/sync/sync_service.h"
#include "support/fake_session_view.h"
#include "support/sync_hook_doubles.h"

// Records every procedure call; `script` may answer one instead of the server (nullopt: the
// server answers) or throw the way the backend client would.
struct ScriptedCloud : CloudService {
  using CloudService::CloudService;
  using Script = std::function<std::optional<QJsonValue>(const QString&, const QJsonObject&)>;

  QList<QPair<QString, QJsonObject>> calls;
  Script script;

  QCoro::Task<QJsonValue> callProcedure(QString name, QJsonObject arguments) override {
    calls.append({name, arguments});
    std::optional<QJsonValue> scripted;
    if (script) scripted = script(name, arguments);
    if (scripted) co_return *scripted;
    const QJsonValue reply = co_await CloudService::callProcedure(name, arguments);
    co_return reply;
  }

  QList<QJsonObject> argumentsOf(const QString& procedure) const {
    QList<QJsonObject> out;
    for (const auto& [name, arguments] : calls) {
      if (name == procedure) out << arguments;
    }
    return out;
  }
};

// An access hook whose pull fails, standing for the network dropping during the pull; or that
// lets the test act while the run's pull is under way.
struct FailingPullAccessHooks : AccessSyncHooks {
  bool failPull = false;
  int sessionEnded = 0;
  std::function<void()> duringPull;
  void staffSessionEnded() override { ++sessionEnded; }
  QCoro::Task<AccessRows> pull(QString, DateTime) override {
    if (duringPull) duringPull();
    if (failPull) throw BackendNetworkError(QStringLiteral("connection reset"));
    co_return AccessRows{};
  }
};

class SyncCloudTest : public StoreTest {
 protected:
  explicit SyncCloudTest(BackendConfig config = CloudBackend::get().config())
      : owner(std::move(config)), cloud(*owner.client, session) {
    session.userId = owner.uid;
  }

  void SetUp() override {
    StoreTest::SetUp();
    store().setScope(owner.uid);
  }

  bool syncNow(bool forceFullPull = false) {
    return runTask(sync.sync(owner.uid, forceFullPull), std::chrono::seconds(60));
  }
  std::optional<QString> setting(const QString& key) { return store().loadAppSetting(key); }

  Party party(const QString& suffix, DateTime at) {
    return Party{.partyId = owner.uid + QStringLiteral("-") + suffix,
                 .ownerUid = owner.uid,
                 .name = QStringLiteral("Party ") + suffix,
                 .createdAt = at,
                 .updatedAt = at};
  }
  QStringList cloudPartyIds() {
    QStringList ids;
    const PullResult<Party> pulled = runTask(cloud.pullParties(owner.uid, SyncService::_epoch()));
    for (const Party& p : pulled.records) ids << p.partyId;
    ids.sort();
    return ids;
  }
  QStringList localPartyIds() {
    QStringList ids;
    for (const Party& p : store().loadAllPartiesForSync(DateTime())) ids << p.partyId;
    ids.sort();
    return ids;
  }
  BusinessMutationOutbox outboxRow(const QString& type, const QJsonObject& payload,
                                   DateTime createdAt = DateTime::now()) {
    QJsonObject envelope = payload;
    envelope.insert(QStringLiteral("device"),
                    QJsonObject{{QStringLiteral("id"), QStringLiteral("device_test")}});
    // Made by the session's own user, as the engine stamps it.
    BusinessMutationOutbox row{
        .actorUid = sessionActorUid(session, owner.uid),
        .deviceId = QStringLiteral("device_test"),
        .commandType = type,
        .payloadJson = QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact)),
        .touchedEntitiesJson = QStringLiteral("[]"),
        .baseRevisionsJson = QStringLiteral("{}"),
        .createdAt = createdAt,
        .updatedAt = createdAt};
    store().upsertBusinessMutation(row);
    return row;
  }
  std::optional<BusinessMutationOutbox> outbox(const QString& uuid) {
    return (db().businessMutationOutboxs()).getByKey(uuid);
  }

  OwnerSession owner;
  FakeSessionView session;
  ScriptedCloud cloud;
  FakeDeviceSlotView slot;
  FakePermissionHooks permissions;
  FailingPullAccessHooks access;
  RecordingBusinessStateHooks state;
  SyncExclusion exclusion;
  FakeSyncRetryTimer retryTimer;
  SyncService sync{
      LocalStorageService::instance(), cloud,
      SyncServiceHooks{session, slot, permissions, access, state, nullptr, &retryTimer}, exclusion};
};
