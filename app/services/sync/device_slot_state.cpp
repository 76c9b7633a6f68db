/*
 * Names the slot states, tells listeners when the state changes, and builds the error that carries
 * the state a write was refused in.
 */
#include "services/sync/device_slot_state.h"

namespace {
const QString kRefusal =
    QStringLiteral("write rejected \u2014 active slot is held by another device.");
}

QString DeviceSlotState::kindName() const {
  switch (kind) {
    case Kind::DeviceSlotIdle:
      return QStringLiteral("DeviceSlotIdle");
    case Kind::DeviceSlotActive:
      return QStringLiteral("DeviceSlotActive");
    case Kind::DeviceSlotTaken:
      return QStringLiteral("DeviceSlotTaken");
    case Kind::DeviceSlotDisplaced:
      return QStringLiteral("DeviceSlotDisplaced");
  }
  // Reached only by a value outside the enum.
  return {};
}

void DeviceSlotStateNotifier::setValue(DeviceSlotState state) {
  // Equality covers the holder's name too: taken by "A" and then by "B" still signals.
  if (state == value_) return;
  value_ = std::move(state);
  Q_EMIT changed();
}

DeviceSlotRevokedException::DeviceSlotRevokedException(DeviceSlotState state)
    : AppError(kRefusal), state_(std::move(state)) {}

QString DeviceSlotRevokedException::toString() const {
  return QStringLiteral("DeviceSlotRevokedException(") + state_.kindName() + QStringLiteral("): ") +
         message();
}
