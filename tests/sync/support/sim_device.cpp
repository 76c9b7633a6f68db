#include "support/sim_device.h"

#include <QJsonObject>

#include "backend/support/cloud_backend.h"
#include "backend/support/run_task.h"

namespace {

bool isOk(const QJsonValue& reply) {
  return reply.isObject() && reply.toObject().value(QStringLiteral("ok")).toBool();
}

}  // namespace

SimDevice::SimDevice(DeviceSpec spec) : spec_(std::move(spec)) {
  identity_.identity =
      DeviceIdentity{QStringLiteral("device_") + spec_.name, spec_.name, QStringLiteral("test")};
  if (isStaff()) {
    session_.qrUser = true;
    session_.qrOwner = spec_.ownerUid;
    session_.userId = spec_.staffUserId;
    session_.token = spec_.staffToken;
    session_.tokenUserId = spec_.staffUserId;
  } else {
    session_.userId = spec_.ownerUid;
  }
  permissions_.held = spec_.permissions;
  open();
}

SimDevice::~SimDevice() { close(); }

void SimDevice::open() {
  store_ = std::make_unique<LocalStorageService>(dir_.path(), secrets_);
  store_->setScope(spec_.ownerUid);
  BackendConfig config = CloudBackend::get().config();
  if (spec_.pageSize) config.pullPageSize = *spec_.pageSize;
  client_ = std::make_unique<BackendClient>(config, authSecrets_);
  if (isStaff()) {
    client_->setStaffSession(spec_.staffToken, spec_.staffUserId);
  } else {
    runTask(client_->auth().signInWithPassword(spec_.email, spec_.password));
  }
  cloud_ = std::make_unique<ObservedCloud>(*client_, session_);
  engine_ = std::make_unique<BusinessMutationEngine>(*store_, session_, slot, identity_, trigger_);
  sync_ = std::make_unique<SyncService>(
      *store_, *cloud_,
      SyncServiceHooks{session_, slot, permissions_, access_, state_, &engine_->outboxStatus()},
      exclusion_);
}

void SimDevice::close() {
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
  ++inFlight_;
  runs_.push_back(runSync());
}

QCoro::Task<> SimDevice::runSync() {
  const bool ok = co_await sync_->sync(spec_.ownerUid);
  if (ok) ++successfulRuns;
  ++finishedRuns;
  --inFlight_;
}

QCoro::Task<bool> SimDevice::claimSlot() {
  const QJsonObject args{{"p_user_id", userId()},
                         {"p_owner_uid", spec_.ownerUid},
                         {"p_device_id", deviceId()},
                         {"p_device_name", spec_.name},
                         {"p_platform", QStringLiteral("test")}};
  const bool ok = isOk(co_await cloud_->callProcedure(QStringLiteral("claim_device_slot"), args));
  slot.current = ok ? DeviceSlotState::active() : DeviceSlotState::taken(QString());
  co_return ok;
}

QCoro::Task<> SimDevice::refreshSlot() {
  const QJsonObject args{{"p_user_id", userId()}, {"p_device_id", deviceId()}};
  const bool ok =
      isOk(co_await cloud_->callProcedure(QStringLiteral("touch_device_last_seen"), args));
  slot.current = ok ? DeviceSlotState::active() : DeviceSlotState::taken(QString());
}
