#pragma once
// This installation's identity: a stable id, the computer's name and the platform text, stamped
// into every business write and sent with every device-slot call.

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "services/sync/device_identity.h"

class DeviceIdentityService {
 public:
  static inline const QString kDeviceIdKey = QStringLiteral("business_mutation_device_id");
  static inline const QString kDeviceNameKey = QStringLiteral("business_mutation_device_name");
  static inline const QString kUnknownDeviceName = QStringLiteral("Unknown device");

  static DeviceIdentityService& instance();
  static void resetForTests();
  // Frees the instance at the program's end, once nothing runs that could still use it.
  static void release();

  // Resolved once per process; settings errors reach the caller.
  QCoro::Task<DeviceIdentity> resolve();

 private:
  DeviceIdentityService() = default;
  static QString _resolveId();
  static QString _resolveName();

  std::optional<DeviceIdentity> identity_;
};
