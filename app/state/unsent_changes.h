#pragma once
// The outbox rows another user left on this device that never reached the cloud (a user whose
// access ended, or who signed out). No session sends them; they are kept for the person at the
// device to see.

#include <QList>
#include <QString>
#include <utility>

#include "models/business_mutation_outbox.h"
#include "state/unsent_change_records.h"

namespace UnsentChanges {

// The owner and the user this session's rows are stamped with; empty when offline or signed
// out, when no rows are anybody's to list.
std::pair<QString, QString> boundOwnerAndUser();
// The owner's refused rows that the lists show (those the cloud refused), in replay order.
QList<BusinessMutationOutbox> refusedRowsListed(const QString& ownerUid);

// The bound business's rows made by anyone but the bound user, in replay order.
QList<BusinessMutationOutbox> leftByOthers();
// How many rows leftByOthers lists, counted without reading the open ones.
qsizetype countLeftByOthers();
// One user's rows of one owner, whoever is signed in now, in replay order.
QList<BusinessMutationOutbox> of(const QString& ownerUid, const QString& userId);
// How many rows `of` lists, counted without reading the open ones.
qsizetype countOf(const QString& ownerUid, const QString& userId);

// What the device holds of the records `rows` (one owner's) name: items with their recorded
// edits, customer payments with their customers' names, purchases. Only the kinds the rows need
// are read.
UnsentChangeRecords recordsOf(const QString& ownerUid, const QList<BusinessMutationOutbox>& rows);

// What a discard did.
enum class DiscardOutcome {
  discarded,
  // The row is no longer among those that may be dropped.
  gone,
  // Stock the change brought in was sold or used since: it cannot be taken back whole, and stays.
  stockUsedSince,
  // Its send was cut off, so the shop may hold it: it stays until the device could ask.
  mayHaveReachedTheShop,
  // It was recorded before an update of the program changed how records are kept, and what it
  // wrote cannot be taken back: it stays.
  recordedByAnOlderVersion,
};

// Drops, at the person's word, one of leftByOthers' rows or a row of the bound user's that the
// cloud refused, writing its content to the log first. A sale it alone stood for, never recorded
// by the shop, goes with it. What it wrote on this device is taken back where nobody changed it
// since, and the rows it wrote go to the cloud again as they now stand.
DiscardOutcome discard(const QString& commandUuid);

// Drops, at the person's word, one of the rows `of(ownerUid, userId)` lists: what a sign-in that
// ended left on this device, whoever is signed in now. As discard does.
DiscardOutcome discardLeftBy(const QString& ownerUid, const QString& userId,
                             const QString& commandUuid);

// Drops every such row that stands for one sale the shop never recorded, and so the sale: the
// person at the device takes back a sale the cloud refused. The number of rows dropped.
int discardSale(const QString& saleId);

}  // namespace UnsentChanges
