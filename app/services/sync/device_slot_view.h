#pragma once
// What the mutation engine and the sync run read of the device slot, and the touch a run makes
// at its end. Start-up wires the device-slot service; tests hand in a double.

#include "services/sync/device_slot_state.h"

class DeviceSlotView {
 public:
  virtual ~DeviceSlotView() = default;

  virtual DeviceSlotState state() const = 0;
  // Fire and forget: the run neither waits for it nor hears its failures.
  virtual void heartbeat() = 0;
};
