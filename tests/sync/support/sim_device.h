#pragma once
// One simulated device of the convergence harness: its own store folder, secure stores, backend
// client, cloud service, mutation engine and sync service, with hook doubles. It can be closed
// and opened again from the same folder, as a program restart would.

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"
#include "services/sync/access_sync_hooks.h"
#include "services/sync/business_mutation_engine.h"
#include "services/sync/support/sync_hook_doubles.h"
#include "services/sync/sync_exclusion.h"
#include "services/sync/sync_service.h"
#include "support/fake_session_view.h"

// The slot as the server sees it: a claim or a touch of the real slot procedures sets what
// state() answers, so a device that lost the slot refuses writes and runs read-only.
struct ServerSlotView : DeviceSlotView {
  DeviceSlotState current = DeviceSlotState::active();

  DeviceSlotState state() const override { return current; }
  void heartbeat() override {}
};

// The cloud service, counting the replayed commands the server answered.
struct ObservedCloud : CloudService {
  using CloudService::CloudService;
  int appliedReplies = 0;

  QCoro::Task<QJsonValue> callProcedure(QString name, QJsonObject arguments) override {
    const QJsonValue reply = co_await CloudService::callProcedure(name, arguments);
    if (name == QStringLiteral("apply_mutation")) ++appliedReplies;
    co_return reply;
  }
};

struct DeviceProfile {
  enum class Kind { owner, staff };
  QString name;
  Kind kind = Kind::owner;
  QString ownerUid;
  // Owner devices sign in with these.
  QString email;
  QString password;
  // Staff devices use a claimed login code's session.
  QString staffUserId;
  QString staffToken;
  // The credential the staff session was opened with.
  QString staffTokenId;
  QStringList permissions;
  // The client's pull page size; none keeps the backend's.
  std::optional<int> pageSize;
};

class SimDevice {
 public:
  explicit SimDevice(DeviceProfile profile);
  ~SimDevice();

  // Builds every part over the device's folder; an owner device signs in.
  void open();
  // Aborts requests in flight, lets a running sync end, then drops every part (the folder and
  // the secure stores stay).
  void close();
  void restart() {
    close();
    open();
  }
  // A staff device signs in again with the session of a new code: a new staff user on the same
  // device, its store and outbox kept.
  void switchStaffSession(const DeviceProfile& fresh);
  // The owner signs in with a password on this device: its store, outbox and sync keys kept.
  void switchToOwnerSession(const QString& email, const QString& password);

  const DeviceProfile& profile() const { return profile_; }
  DeviceProfile& profile() { return profile_; }
  bool isStaff() const { return profile_.kind == DeviceProfile::Kind::staff; }
  QString deviceId() const { return identity_.identity.deviceId; }
  // The user id that the device writes as.
  QString userId() const { return isStaff() ? profile_.staffUserId : profile_.ownerUid; }

  // Starts a sync run of the device's owner without waiting; close() waits for it.
  void startSync();
  bool isSyncing() const { return inFlight_ > 0; }
  // Runs of this device that ended with true, and all that ended.
  int successfulRuns = 0;
  int finishedRuns = 0;
  // Runs started so far (each run's number is the count when it started), and the greatest
  // number of a run that ended with true: a row written before that run started was sent.
  int startedRuns = 0;
  int newestSuccessfulRun = 0;

  LocalStorageService& store() { return *store_; }
  BusinessMutationEngine& engine() { return *engine_; }
  SyncService& sync() { return *sync_; }
  ObservedCloud& cloud() { return *cloud_; }
  BackendClient& client() { return *client_; }

  // Claims the owner's device slot for this device; true when the server gave it.
  QCoro::Task<bool> claimSlot();
  // Signs the owner in again on this device: a device whose slot was released by force claims
  // again only from a new session.
  QCoro::Task<> signInAgain();
  // Asks the server whether this device still holds the slot.
  QCoro::Task<> refreshSlot();
  ServerSlotView slot;
  // Where a failed run's retry waits; the test fires it.
  FakeSyncRetryTimer retryTimer;
  OutboxStatus& outboxStatus() { return engine_->outboxStatus(); }

 private:
  QCoro::Task<> runSync(int number);
  void setSessionFromProfile();

  DeviceProfile profile_;
  int inFlight_ = 0;
  std::vector<QCoro::Task<>> runs_;
  QTemporaryDir dir_;
  InMemorySecureStore secrets_;
  InMemorySecureStore authSecrets_;
  FakeSessionView session_;
  FakePermissionHooks permissions_;
  AccessSyncHooks access_;
  RecordingBusinessStateHooks state_;
  FakeDeviceIdentityView identity_;
  RecordingSyncTrigger trigger_;
  SyncExclusion exclusion_;

  std::unique_ptr<LocalStorageService> store_;
  std::unique_ptr<BackendClient> client_;
  std::unique_ptr<ObservedCloud> cloud_;
  std::unique_ptr<BusinessMutationEngine> engine_;
  std::unique_ptr<SyncService> sync_;
};
