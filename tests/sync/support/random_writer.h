#pragma once
// Random business writes of the kinds each device may make, through the engine and the store as
// the business state would, and the ledger of every write that was acknowledged (its submit or
// store write returned).
//
// The writer keeps the business state's gates, which the harness stands in for: staff change
// only what they created, and a staff edit of a sale carries the pending-edit stamp.

#include <QString>
#include <random>

#include "support/sim_device.h"

struct AcknowledgedWrite {
  QString ownerUid;
  QString device;
  QString deviceId;
  QString table;
  QString key;
  // The column that tells the writes of one key apart, and the value this write gave it.
  QString markerColumn;
  QJsonValue marker;
  DateTime updatedAt;
  bool deletion = false;
  // A review request that leaves the content as it was: the owner's edit made before it was
  // filed but sent after it is applied under the review, so it never decides the newest value.
  bool reviewOnly = false;
  // The device's runs when the write was made: how many had started, and whether one was going.
  int runsStarted = 0;
  bool duringRun = false;
};

// A staff pending delete whose submit returned: it stands until the owner decides it.
struct FiledRequest {
  QString ownerUid;
  QString partyId;
  QString userId;
  QString device;
};

class RandomWriter {
 public:
  explicit RandomWriter(std::mt19937& random) : random_(random) {}

  // One random write on the device; false when it was refused (a device without the slot).
  bool writeOn(SimDevice& device);

  // A pending staff sale on an owner device gets the owner's decision; false when there was none.
  bool reviewOn(SimDevice& ownerDevice);

  // Edits that cross: a staff device renames a party its user made, or files a pending delete of
  // its copy, and an owner device renames the same party just before or after, neither having
  // synced in between. False when the two hold no such party.
  bool crossOn(SimDevice& staff, SimDevice& owner);

  // A party write through the engine only; false when the slot refused it.
  bool writeOnEngineOnly(SimDevice& device);

  const QList<AcknowledgedWrite>& acknowledged() const { return acknowledged_; }
  // The owner and outbox uuid of each command whose submit returned.
  const QList<QPair<QString, QString>>& acknowledgedCommands() const {
    return acknowledgedCommands_;
  }
  const QList<FiledRequest>& filedRequests() const { return filedRequests_; }
  int refusedForSlot = 0;

 private:
  void ownerWrite(SimDevice& device);
  void staffWrite(SimDevice& device);

  void saveParty(SimDevice& device, bool viaEngine);
  void renameParty(SimDevice& device, Party party, bool viaEngine);
  void filePendingDelete(SimDevice& device, Party party);
  void deleteParty(SimDevice& device);
  void saveCustomer(SimDevice& device, bool viaEngine);
  void saveItem(SimDevice& device);
  void saveOwnerSale(SimDevice& device);
  void saveStaffSale(SimDevice& device);
  void staffCustomerPayment(SimDevice& device);
  void staffPendingDelete(SimDevice& device);

  // Submits the command and keeps its uuid once the submit returned.
  void submit(SimDevice& device, BusinessMutationCommand command);

  template <class R>
  void acknowledge(SimDevice& device, const QString& table, const QString& key,
                   const QString& column, QJsonValue marker, const R& stored, bool deletion);

  int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }
  QString marker(const QString& prefix) { return prefix + QString::number(++counter_); }

  std::mt19937& random_;
  int counter_ = 0;
  QList<AcknowledgedWrite> acknowledged_;
  QList<QPair<QString, QString>> acknowledgedCommands_;
  QList<FiledRequest> filedRequests_;
};
