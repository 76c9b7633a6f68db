#pragma once
// The accounts and devices of a harness run: owner O with two owner devices sharing one slot and
// three staff devices signed in with one-time codes, and owner P with one device as a bystander.

#include <QRandomGenerator>
#include <memory>
#include <vector>

#include "backend/support/owner_session.h"
#include "support/sim_device.h"

class HarnessWorld {
 public:
  static constexpr int kStaffDevices = 3;

  HarnessWorld();

  // The staff role's rights: sales, purchases, inventory, parties, customers and payments.
  static QStringList staffPermissions();

  OwnerSession ownerO;
  OwnerSession ownerP;
  std::vector<std::unique_ptr<SimDevice>> devices;

  SimDevice& ownerDevice(int index) { return *devices[index]; }
  SimDevice& bystander() { return *devices.back(); }
  // O's devices: the two owner devices, then the staff devices.
  std::vector<SimDevice*> devicesOfO();
  // The owner device that holds O's slot now.
  int slotHolder = 0;

  // Frees the slot of the device that holds it and claims it for `index`; the old holder learns
  // it lost the slot.
  void handOverSlot(int index);

  // A role with the staff rights (or the given ones), a code for it and a claim of that code:
  // the staff session.
  DeviceProfile newStaffDevice(const QString& name);
  DeviceProfile newStaffDevice(const QString& name, const QStringList& permissions);
};
