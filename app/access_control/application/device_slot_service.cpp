/*
 * Keeps the device's slot state in step with the cloud through three procedures: claim, touch and
 * release. claimOnLogin stores the user and owner ids that reclaim, heartbeat and releaseOnSignOut
 * later work from, so those three have nothing to send before a claim. Results land in state_,
 * whose notifier is what other code watches. A claim that cannot be checked counts as active, so
 * an unreachable cloud does not lock anyone out at sign-in.
 */
#include "access_control/application/device_slot_service.h"

#include <QDebug>
#include <QJsonObject>
#include <memory>

#include "access_control/application/auth_service.h"
#include "access_control/application/device_identity_service.h"
#include "access_control/application/owed_sign_out.h"
#include "services/cloud/cloud_service.h"

namespace {
std::unique_ptr<DeviceSlotService>& slot() {
  static std::unique_ptr<DeviceSlotService> service;
  return service;
}

// The answer for a claim without a usable reply: active, with networkFailure set so that reclaim
// can tell it from a real grant.
const DeviceSlotClaimResult kUnchecked{DeviceSlotState::active(), true};
}  // namespace

DeviceSlotService& DeviceSlotService::instance() {
  if (!slot()) slot().reset(new DeviceSlotService());
  return *slot();
}

// Detached work of the old instance may still be running and point at it, so it is left alive
// rather than freed; tests only.
void DeviceSlotService::resetForTests() { static_cast<void>(slot().release()); }

void DeviceSlotService::release() { slot().reset(); }

// A session without a token sends an explicit null, not a missing argument. releaseOnSignOut later
// checks whether this value is a string to decide if a failed release can be kept for another try.
QJsonValue DeviceSlotService::_qrTokenArgument() {
  const std::optional<QString> token = AuthService::instance().qrToken();
  return token ? QJsonValue(*token) : QJsonValue(QJsonValue::Null);
}

DeviceSlotClaimResult DeviceSlotService::claimResultFromReply(const QJsonValue& reply) {
  if (!reply.isObject()) return kUnchecked;
  const QJsonObject map = reply.toObject();
  if (map.value(QLatin1String("ok")) == QJsonValue(true)) return {DeviceSlotState::active(), false};
  const QJsonValue reason = map.value(QLatin1String("reason"));
  // A reason of the wrong type makes the reply unreadable, but a missing or null one does not: it
  // reads as an empty string below, so {"ok": false} alone ends as displaced.
  if (!reason.isUndefined() && !reason.isNull() && !reason.isString()) return kUnchecked;
  if (reason.toString() != QLatin1String("slot_taken"))
    return {DeviceSlotState::displaced(), false};
  // For slot_taken, the holder's name goes into the state. Without a name the text "another
  // device" stands in, and a name that is not a string makes the whole reply unchecked.
  const QJsonValue name = map.value(QLatin1String("current_device_name"));
  if (name.isUndefined() || name.isNull()) {
    return {DeviceSlotState::taken(QStringLiteral("another device")), false};
  }
  if (!name.isString()) return kUnchecked;
  return {DeviceSlotState::taken(name.toString()), false};
}

// Both conditions must hold: {"ok": false, "reason": "slot_revoked"} is a revocation, while a
// failure with another reason, or a reply that is no object, leaves the state alone.
bool DeviceSlotService::isSlotRevokedReply(const QJsonValue& reply) {
  if (!reply.isObject()) return false;
  const QJsonObject map = reply.toObject();
  return map.value(QLatin1String("ok")) != QJsonValue(true) &&
         map.value(QLatin1String("reason")) == QJsonValue(QStringLiteral("slot_revoked"));
}

QCoro::Task<DeviceSlotClaimResult> DeviceSlotService::claimOnLogin(QString ownerUid,
                                                                   QString userId) {
  // Stored before the first wait and kept even if the claim fails, so that reclaim and heartbeat
  // can still work for this session.
  userId_ = userId;
  ownerUid_ = ownerUid;
  const DeviceIdentity identity = co_await DeviceIdentityService::instance().resolve();
  // Stays in force if the call throws, which makes a failed call and an unreadable reply end the
  // same way.
  DeviceSlotClaimResult result = kUnchecked;
  try {
    const QJsonObject args{{"p_user_id", userId},
                           {"p_owner_uid", ownerUid},
                           {"p_device_id", identity.deviceId},
                           {"p_device_name", identity.deviceName},
                           {"p_platform", identity.platform},
                           {"p_qr_token", _qrTokenArgument()}};
    const QJsonValue reply =
        co_await CloudService::instance().callProcedure(QStringLiteral("claim_device_slot"), args);
    result = claimResultFromReply(reply);
  } catch (const std::exception& e) {
    qWarning() << "Device slot claim could not be checked:" << e.what();
  }
  state_.setValue(result.state);
  co_return result;
}

QCoro::Task<DeviceSlotClaimResult> DeviceSlotService::reclaim() {
  if (!userId_ || !ownerUid_) co_return DeviceSlotClaimResult{state_.value(), false};
  // Saved first because claimOnLogin writes state_ itself, and sets it to active when the call
  // fails. For example, a displaced device that reclaims while offline gets active from the claim
  // and is put back to displaced here. An unreadable reply is treated likewise, since it also sets
  // networkFailure.
  const DeviceSlotState before = state_.value();
  DeviceSlotClaimResult result = co_await claimOnLogin(*ownerUid_, *userId_);
  // A reclaim that never reached the server proves nothing: unlike the claim at sign-in, it
  // must not turn a device that lost its slot writable again.
  if (result.networkFailure) {
    state_.setValue(before);
    result.state = before;
  }
  co_return result;
}

QCoro::Task<> DeviceSlotService::heartbeat() {
  if (!userId_ || state_.value().kind != DeviceSlotState::Kind::DeviceSlotActive) co_return;
  // A copy, because a sign-out can reset userId_ while the calls below are waiting; the comparison
  // after the reply depends on it.
  const QString userId = *userId_;
  const DeviceIdentity identity = co_await DeviceIdentityService::instance().resolve();
  try {
    const QJsonObject args{{"p_user_id", userId},
                           {"p_device_id", identity.deviceId},
                           {"p_qr_token", _qrTokenArgument()}};
    const QJsonValue reply = co_await CloudService::instance().callProcedure(
        QStringLiteral("touch_device_last_seen"), args);
    // A touch answered after the slot was released (a sign-out meanwhile) speaks of a session
    // that is over: it must not show the device as taken over.
    if (userId_ != userId) co_return;
    if (isSlotRevokedReply(reply)) markDisplacedFromPushRejection();
  } catch (const std::exception& e) {
    qWarning() << "Device slot heartbeat failed:" << e.what();
  }
}

QCoro::Task<bool> DeviceSlotService::releaseOnSignOut() {
  if (!userId_) co_return false;
  const QString userId = *userId_;
  const QString ownerUid = ownerUid_.value_or(QString());
  bool completed = false;
  // Declared outside the try so that it outlives a failed call. If resolving the identity throws,
  // it is still empty, has no token, and nothing is kept for later.
  QJsonObject args;
  try {
    const DeviceIdentity identity = co_await DeviceIdentityService::instance().resolve();
    args = QJsonObject{{"p_user_id", userId},
                       {"p_device_id", identity.deviceId},
                       {"p_owner_uid", ownerUid},
                       {"p_qr_token", _qrTokenArgument()}};
    co_await CloudService::instance().callProcedure(QStringLiteral("release_device_slot"), args);
    completed = true;
  } catch (const std::exception& e) {
    qWarning() << "Device slot release failed:" << e.what();
  }
  // A staff session's release is owed until the cloud takes it; an owner's needs the sign-in
  // that is ending, so it cannot be sent later.
  if (!completed && args.value(QLatin1String("p_qr_token")).isString()) {
    co_await OwedSignOut::keep(QStringLiteral("release_device_slot"), args);
  }
  // Reached after success and failure alike, so the session's ids never outlast the sign-out.
  userId_.reset();
  ownerUid_.reset();
  state_.setValue(DeviceSlotState::idle());
  co_return completed;
}

void DeviceSlotService::markDisplacedFromRealtime() {
  // Applies to an active slot alone: an idle, taken or already displaced state is not overwritten
  // by a late event.
  if (state_.value().kind == DeviceSlotState::Kind::DeviceSlotActive) {
    state_.setValue(DeviceSlotState::displaced());
  }
}

// Unlike the realtime path this does not look at the current state, so callers must first make
// sure that the rejection belongs to the running session, as heartbeat does.
void DeviceSlotService::markDisplacedFromPushRejection() {
  state_.setValue(DeviceSlotState::displaced());
}
