#pragma once
// Whether this device holds its user's active slot. Taken and Displaced make it read-only.

#include <QObject>
#include <QString>

#include "core/errors.h"

struct DeviceSlotState {
  enum class Kind { DeviceSlotIdle, DeviceSlotActive, DeviceSlotTaken, DeviceSlotDisplaced };

  Kind kind = Kind::DeviceSlotIdle;
  // Taken only: the holder's name, "another device" when the backend gives none.
  QString currentDeviceName;

  static DeviceSlotState idle() { return {}; }
  static DeviceSlotState active() { return {Kind::DeviceSlotActive, {}}; }
  static DeviceSlotState taken(QString currentDeviceName) {
    return {Kind::DeviceSlotTaken, std::move(currentDeviceName)};
  }
  static DeviceSlotState displaced() { return {Kind::DeviceSlotDisplaced, {}}; }

  bool isReadOnly() const {
    return kind == Kind::DeviceSlotTaken || kind == Kind::DeviceSlotDisplaced;
  }
  // "DeviceSlotIdle", "DeviceSlotActive", "DeviceSlotTaken" or "DeviceSlotDisplaced".
  QString kindName() const;

  friend bool operator==(const DeviceSlotState&, const DeviceSlotState&) = default;
};

struct DeviceSlotClaimResult {
  DeviceSlotState state;
  // The claim could not be checked; the device stays writable.
  bool networkFailure = false;

  friend bool operator==(const DeviceSlotClaimResult&, const DeviceSlotClaimResult&) = default;
};

// The value holder the banner listens to and the engine reads.
class DeviceSlotStateNotifier : public QObject {
  Q_OBJECT

 public:
  const DeviceSlotState& value() const { return value_; }
  void setValue(DeviceSlotState state);

 Q_SIGNALS:
  void changed();

 private:
  DeviceSlotState value_;
};

// A business write refused because another device holds the slot.
class DeviceSlotRevokedException : public AppError {
 public:
  explicit DeviceSlotRevokedException(DeviceSlotState state);
  const DeviceSlotState& state() const { return state_; }
  QString toString() const override;

 private:
  DeviceSlotState state_;
};
