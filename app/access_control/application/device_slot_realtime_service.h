#pragma once
// Hears, on the user's device-slot channel, when another device took this device's slot.

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <optional>

#include "services/backend/realtime_channel.h"

class DeviceSlotRealtimeService {
 public:
  static DeviceSlotRealtimeService& instance();
  static void resetForTests();
  // Frees the instance at the program's end, once nothing runs that could still use it.
  static void release();

  QCoro::Task<> start(QString userId);
  QCoro::Task<> stop();

  bool isListening() const { return !channel_.isNull(); }
  bool isJoined() const { return channel_ && channel_->isJoined(); }
  // Whether a change of "user_devices" means this device lost the slot.
  static bool eventDisplacesDevice(const RealtimeChange& change, const QString& deviceId);

 private:
  DeviceSlotRealtimeService() = default;
  void _onChange(const RealtimeChange& change);

  QPointer<RealtimeChannel> channel_;
  std::optional<QString> userId_;
  std::optional<QString> deviceId_;
};
