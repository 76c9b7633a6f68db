#pragma once
// This device's id and name, stamped into every recorded command. The engine asks once, before
// its first command, and keeps the answer; errors of the look-up reach the submitter.

#include "services/sync/device_identity.h"

class DeviceIdentityView {
 public:
  virtual ~DeviceIdentityView() = default;

  virtual DeviceIdentity resolve() = 0;
};
