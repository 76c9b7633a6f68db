#pragma once
// One active device per user: claims the slot when a session opens, touches it after each sync,
// hears when it was lost, and releases it on sign-out.

#include <qcoro/qcorotask.h>
#include <QJsonValue>
#include <QString>
#include <optional>

#include "services/sync/device_slot_state.h"

class DeviceSlotService {
 public:
  static DeviceSlotService& instance();
  static void resetForTests();
  // Frees the instance at the program's end, once nothing runs that could still use it.
  static void release();

  QCoro::Task<DeviceSlotClaimResult> claimOnLogin(QString ownerUid, QString userId);
  // Claims again; a call that fails keeps the state it had (networkFailure set).
  QCoro::Task<DeviceSlotClaimResult> reclaim();
  // Never raises for the call itself; identity errors reach the caller.
  QCoro::Task<> heartbeat();
  // True when the release call completed; always ends Idle.
  QCoro::Task<bool> releaseOnSignOut();
  void markDisplacedFromRealtime();
  void markDisplacedFromPushRejection();

  DeviceSlotStateNotifier& state() { return state_; }
  const DeviceSlotState& currentState() const { return state_.value(); }

  // The claim reply as a state: a reply that cannot be read leaves the device writable.
  static DeviceSlotClaimResult claimResultFromReply(const QJsonValue& reply);
  // A touch reply that says this device no longer holds the slot.
  static bool isSlotRevokedReply(const QJsonValue& reply);

 private:
  DeviceSlotService() = default;
  static QJsonValue _qrTokenArgument();

  DeviceSlotStateNotifier state_;
  std::optional<QString> userId_;
  std::optional<QString> ownerUid_;
};
