#pragma once
// This installation's identity: a stable id, the computer's name and the platform text, stamped
// into every business write and sent with every device-slot call.

#include <QString>

struct DeviceIdentity {
  QString deviceId;
  QString deviceName;
  QString platform;

  friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};
