/*
 * Builds and tears down the store, client, cloud service, engine and sync service of a simulated
 * device around state that outlives them: profile, session, slot and secure stores. Changing the
 * signed-in user means closing, editing the profile, deriving the session from it and opening
 * again. Sync runs are tasks counted by inFlight_, which close() waits to see at zero before it
 * frees what the runs use.
 */
#include "support/sim_device.h"

#include <QJsonObject>
#include <algorithm>

#include "backend/support/cloud_backend.h"
#include "backend/support/run_task.h"

namespace {

// A reply that is no object, or whose "ok" is absent or not a boolean, counts as a refusal.
bool isOk(const QJsonValue& reply) {
  return reply.isObject() && reply.toObject().value(QStringLiteral("ok")).toBool();
}

}  // namespace

SimDevice::SimDevice(DeviceProfile profile) : profile_(std::move(profile)) {
  // The id comes from the name alone, "desk" giving "device_desk", and is set only here, so
  // restarts and session switches keep it.
  identity_.identity = DeviceIdentity{QStringLiteral("device_") + profile_.name, profile_.name,
                                      QStringLiteral("test")};
  setSessionFromProfile();
  open();
}

void SimDevice::setSessionFromProfile() {
  if (isStaff()) {
    session_.qrUser = true;
    session_.qrOwner = profile_.ownerUid;
    session_.userId = profile_.staffUserId;
    session_.token = profile_.staffToken;
    session_.tokenUserId = profile_.staffUserId;
  } else {
    // Starting from a fresh view drops the QR flag and token of an earlier staff session.
    session_ = FakeSessionView{};
    session_.userId = profile_.ownerUid;
  }
  permissions_.held = profile_.permissions;
}

void SimDevice::switchStaffSession(const DeviceProfile& fresh) {
  // The kind stays as it is, so the new token is used only if the device is already a staff one.
  close();
  profile_.staffUserId = fresh.staffUserId;
  profile_.staffToken = fresh.staffToken;
  profile_.staffTokenId = fresh.staffTokenId;
  profile_.permissions = fresh.permissions;
  setSessionFromProfile();
  open();
}

void SimDevice::switchToOwnerSession(const QString& email, const QString& password) {
  close();
  // Set before the session is derived and the parts are opened, since both branch on the kind.
  profile_.kind = DeviceProfile::Kind::owner;
  profile_.email = email;
  profile_.password = password;
  profile_.staffUserId.clear();
  profile_.staffToken.clear();
  profile_.staffTokenId.clear();
  profile_.permissions.clear();
  setSessionFromProfile();
  open();
}

SimDevice::~SimDevice() { close(); }

void SimDevice::open() {
  store_ = std::make_unique<LocalStorageService>(dir_.path(), secrets_);
  store_->setScope(profile_.ownerUid);
  BackendConfig config = CloudBackend::get().config();
  if (profile_.pageSize) config.pullPageSize = *profile_.pageSize;
  client_ = std::make_unique<BackendClient>(config, authSecrets_);
  if (isStaff()) {
    client_->setStaffSession(profile_.staffToken, profile_.staffUserId);
  } else {
    runTask(client_->auth().signInWithPassword(profile_.email, profile_.password));
  }
  cloud_ = std::make_unique<ObservedCloud>(*client_, session_);
  engine_ = std::make_unique<BusinessMutationEngine>(*store_, session_, slot, identity_, trigger_);
  // The sync service gets a pointer to the engine's outbox status, so the engine is built before
  // it and dropped after it.
  sync_ =
      std::make_unique<SyncService>(*store_, *cloud_,
                                    SyncServiceHooks{session_, slot, permissions_, access_, state_,
                                                     &engine_->outboxStatus(), &retryTimer},
                                    exclusion_);
}

void SimDevice::close() {
  // An empty store_ marks a closed device, so a second close(), such as the destructor's, does
  // nothing.
  if (!store_) return;
  client_->shutdown();
  // A run that lost its requests still has to unwind before its parts go away.
  waitUntil([this] { return inFlight_ == 0; }, std::chrono::seconds(120));
  runs_.clear();
  sync_.reset();
  engine_.reset();
  cloud_.reset();
  client_.reset();
  store_.reset();
}

void SimDevice::startSync() {
  // Counted before the call, because a QCoro task starts at once and may end inside it.
  ++inFlight_;
  runs_.push_back(runSync(++startedRuns));
}

QCoro::Task<> SimDevice::runSync(int number) {
  const bool ok = co_await sync_->sync(profile_.ownerUid);
  if (ok) {
    ++successfulRuns;
    // If run 3 succeeds before run 2 does, the value stays 3.
    newestSuccessfulRun = std::max(newestSuccessfulRun, number);
  }
  ++finishedRuns;
  --inFlight_;
}

QCoro::Task<bool> SimDevice::claimSlot() {
  const QJsonObject args{{"p_user_id", userId()},
                         {"p_owner_uid", profile_.ownerUid},
                         {"p_device_id", deviceId()},
                         {"p_device_name", profile_.name},
                         {"p_platform", QStringLiteral("test")}};
  const bool ok = isOk(co_await cloud_->callProcedure(QStringLiteral("claim_device_slot"), args));
  slot.current = ok ? DeviceSlotState::active() : DeviceSlotState::taken(QString());
  co_return ok;
}

QCoro::Task<> SimDevice::signInAgain() {
  if (isStaff()) co_return;
  co_await client_->auth().signInWithPassword(profile_.email, profile_.password);
}

QCoro::Task<> SimDevice::refreshSlot() {
  const QJsonObject args{{"p_user_id", userId()}, {"p_device_id", deviceId()}};
  const bool ok =
      isOk(co_await cloud_->callProcedure(QStringLiteral("touch_device_last_seen"), args));
  slot.current = ok ? DeviceSlotState::active() : DeviceSlotState::taken(QString());
}
