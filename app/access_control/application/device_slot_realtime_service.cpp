/*
 * Subscribes to changes of one user's rows in user_devices and passes those that cost this device
 * its slot to DeviceSlotService. start resolves the device id, opens the channel and stores it;
 * _onChange then runs every change through eventDisplacesDevice and marks the slot displaced on a
 * hit. The channel, user id and device id describe one subscription, so start calls stop to clear
 * the previous ones before building the next.
 */
#include "access_control/application/device_slot_realtime_service.h"

#include <QDebug>
#include <memory>

#include "access_control/application/device_identity_service.h"
#include "access_control/application/device_slot_service.h"
#include "services/backend/backend_client.h"

namespace {
std::unique_ptr<DeviceSlotRealtimeService>& slot() {
  static std::unique_ptr<DeviceSlotRealtimeService> service;
  return service;
}
}  // namespace

DeviceSlotRealtimeService& DeviceSlotRealtimeService::instance() {
  if (!slot()) slot().reset(new DeviceSlotRealtimeService());
  return *slot();
}

// Detached work of the old instance may still be running and point at it, so it is left alive
// rather than freed; tests only.
void DeviceSlotRealtimeService::resetForTests() { static_cast<void>(slot().release()); }

void DeviceSlotRealtimeService::release() { slot().reset(); }

bool DeviceSlotRealtimeService::eventDisplacesDevice(const RealtimeChange& change,
                                                     const QString& deviceId) {
  if (deviceId.isEmpty()) return false;
  // The new row is asked first and the old one second, because a deletion has no new row to name
  // the device.
  QJsonValue rowDevice = change.newRow.value(QLatin1String("device_id"));
  if (rowDevice.isUndefined() || rowDevice.isNull()) {
    rowDevice = change.oldRow.value(QLatin1String("device_id"));
  }
  if (!rowDevice.isString() || rowDevice.toString().isEmpty()) return false;
  if (rowDevice.toString() != deviceId) return false;
  if (change.eventType == QLatin1String("DELETE")) return true;
  // Losing the slot is a step from true to anything else: true to false displaces, while false to
  // false, or an old row without is_primary, does not.
  const QJsonValue wasPrimary = change.oldRow.value(QLatin1String("is_primary"));
  const QJsonValue isPrimary = change.newRow.value(QLatin1String("is_primary"));
  return wasPrimary == QJsonValue(true) && isPrimary != QJsonValue(true);
}

QCoro::Task<> DeviceSlotRealtimeService::start(QString userId) {
  const QString id = userId.trimmed();
  if (id.isEmpty()) co_return;
  // channel_ is a QPointer, so a channel destroyed elsewhere reads as null and the same user is
  // subscribed afresh.
  if (channel_ && userId_ == id) co_return;
  co_await stop();
  const DeviceIdentity identity = co_await DeviceIdentityService::instance().resolve();
  // Set before subscribing, because _onChange drops every change while the device id is unknown.
  deviceId_ = identity.deviceId;
  RealtimeChannel* channel = BackendClient::instance().channel(QStringLiteral("device-slot:") + id);
  channel->onRowChanges(QStringLiteral("*"), QStringLiteral("user_devices"),
                        QStringLiteral("user_id=eq.") + id,
                        [this](const RealtimeChange& change) { _onChange(change); });
  channel->subscribe();
  channel_ = channel;
  userId_ = id;
}

QCoro::Task<> DeviceSlotRealtimeService::stop() {
  if (channel_) {
    try {
      co_await BackendClient::instance().removeChannel(channel_.data());
    } catch (const std::exception& e) {
      qWarning() << "Device slot channel could not be removed:" << e.what();
    }
  }
  channel_.clear();
  userId_.reset();
  deviceId_.reset();
}

void DeviceSlotRealtimeService::_onChange(const RealtimeChange& change) {
  if (!deviceId_) return;
  if (eventDisplacesDevice(change, *deviceId_)) {
    DeviceSlotService::instance().markDisplacedFromRealtime();
  }
}
