// Merges of incoming rows (pulled from the cloud, or the business state's working set) into
// the scope owner's data, kind by kind under its rule. Nothing here audit-stamps.
#include "services/local_storage_rules.h"
#include "services/local_storage_service.h"

using local_store::mergeAccepts;
using local_store::mergeByKey;
using local_store::MergeRule;
using local_store::ownedRows;
using local_store::putOwnRowsByKey;

namespace {

// An incoming sale that arrives without lines or payments keeps the stored ones; a non-empty
// incoming list always wins whole.
void preserveLocalSaleDetailsWhenRemoteIsEmpty(Sale& incoming, const std::optional<Sale>& stored) {
  // With nothing stored there is nothing to keep, and an incoming deletion is left as it arrived.
  // Lines and payments are then judged separately: an incoming sale with no lines and two
  // payments, over a stored one with three lines and one payment, ends with the three stored lines
  // and the two incoming payments.
  if (!stored || incoming.deleted) return;
  if (incoming.lines.isEmpty() && !stored->lines.isEmpty()) incoming.lines = stored->lines;
  if (incoming.payments.isEmpty() && !stored->payments.isEmpty()) {
    incoming.payments = stored->payments;
  }
}

}  // namespace

// The pattern for most kinds here: return on an empty list, then let mergeByKey match rows by the
// key member and apply the merge rule. Kinds that need more than a fixed rule pass a lambda
// instead, which returns whether the incoming row is to be written and may edit it first.
void LocalStorageService::savePurchases(QList<Purchase>& purchases) {
  LocalDatabase& db = _getDb();
  if (purchases.isEmpty()) return;
  mergeByKey(db, db.purchases(), purchases, _ownerUid(), &Purchase::purchaseId,
             MergeRule::tombstoneSafe);
}

void LocalStorageService::saveStockBatches(QList<StockBatch>& batches) {
  LocalDatabase& db = _getDb();
  if (batches.isEmpty()) return;
  mergeByKey(db, db.stockBatchs(), batches, _ownerUid(), &StockBatch::batchId,
             MergeRule::tombstoneSafe);
}

// With force, mergeAccepts is skipped and each incoming sale is accepted, even an older one or a
// live one over a stored deletion. Stored lines and payments are still kept in both modes.
void LocalStorageService::saveSales(QList<Sale>& sales, bool force) {
  LocalDatabase& db = _getDb();
  if (sales.isEmpty()) return;
  mergeByKey(db, db.sales(), sales, _ownerUid(), &Sale::saleId,
             [force](const std::optional<Sale>& stored, Sale& incoming) {
               if (!force) {
                 // Acceptance is decided before the details are filled in, so the rule judges the
                 // sale as it arrived and a rejected one is left unchanged.
                 if (!mergeAccepts(MergeRule::tombstoneSafe, stored, incoming)) return false;
                 preserveLocalSaleDetailsWhenRemoteIsEmpty(incoming, stored);
                 return true;
               }
               // Needed under force too: a sale arriving without its details would otherwise
               // overwrite the stored lines and payments with empty lists.
               preserveLocalSaleDetailsWhenRemoteIsEmpty(incoming, stored);
               return true;
             });
}

// Without force, items follow the deletionFriendly rule, not the tombstoneSafe one most kinds use.
// With force, times are ignored and only the deleted flags count.
void LocalStorageService::saveItems(QList<Item>& items, bool force) {
  LocalDatabase& db = _getDb();
  if (items.isEmpty()) return;
  mergeByKey(db, db.items(), items, _ownerUid(), &Item::itemId,
             [force](const std::optional<Item>& stored, Item& incoming) {
               if (!force) return mergeAccepts(MergeRule::deletionFriendly, stored, incoming);
               // A code-login device takes the cloud's items whatever their times, but a local
               // deletion still holds against a live row.
               if (incoming.deleted) return true;
               // Reached only for a live incoming item: it is accepted when nothing is stored or
               // the stored item is live, and refused when the stored one is deleted.
               return !(stored && stored->deleted);
             });
}

// Movements are replaced only by newer copies, with one exception: a copy of equal updatedAt may
// still supply the user who created it.
void LocalStorageService::saveStockMovements(QList<StockMovement>& movements) {
  LocalDatabase& db = _getDb();
  if (movements.isEmpty()) return;
  mergeByKey(db, db.stockMovements(), movements, _ownerUid(), &StockMovement::movementId,
             [](const std::optional<StockMovement>& stored, StockMovement& incoming) {
               if (mergeAccepts(MergeRule::newerOnly, stored, incoming)) return true;
               // The cloud names who made a staff device's movement without a newer time: the
               // device takes its maker from the cloud's copy of the same movement.
               const QString maker = incoming.createdByUserId.value_or(QString());
               // Refused when the incoming copy names no maker, the stored row already has that
               // maker, or the times differ. For a stored row of 10:00 without a maker, a 10:00
               // copy naming u2 passes and a 09:00 copy does not. stored is read without a test,
               // which relies on mergeAccepts having taken any row with nothing stored.
               if (maker.isEmpty() || stored->createdByUserId.value_or(QString()) == maker ||
                   stored->updatedAt != incoming.updatedAt) {
                 return false;
               }
               // Starts from the stored row so that the maker is the only field that changes;
               // other differences in the incoming copy are discarded.
               incoming = StockMovement(*stored);
               incoming.createdByUserId = maker;
               return true;
             });
}

// No merge rule is applied here: rows are put by editId without comparing times.
void LocalStorageService::saveItemEditHistories(QList<ItemEditHistory>& rows) {
  LocalDatabase& db = _getDb();
  db.write([&] {
    if (rows.isEmpty()) return;
    const QString owner = _ownerUid();
    // The owner is set on the caller's own rows, replacing whatever they carried, before they are
    // put as this owner's.
    for (ItemEditHistory& row : rows) row.ownerUid = owner;
    putOwnRowsByKey(db.itemEditHistorys(), rows, owner, &ItemEditHistory::editId);
  });
}

void LocalStorageService::saveParties(QList<Party>& parties) {
  LocalDatabase& db = _getDb();
  if (parties.isEmpty()) return;
  mergeByKey(db, db.partys(), parties, _ownerUid(), &Party::partyId, MergeRule::tombstoneSafe);
}

void LocalStorageService::saveCustomers(QList<Customer>& customers) {
  LocalDatabase& db = _getDb();
  if (customers.isEmpty()) return;
  mergeByKey(db, db.customers(), customers, _ownerUid(), &Customer::customerId,
             MergeRule::tombstoneSafe);
}

void LocalStorageService::savePayments(QList<Payment>& payments) {
  LocalDatabase& db = _getDb();
  if (payments.isEmpty()) return;
  mergeByKey(db, db.payments(), payments, _ownerUid(), &Payment::paymentId,
             MergeRule::tombstoneSafe);
}

void LocalStorageService::saveEmployees(QList<Employee>& employees) {
  LocalDatabase& db = _getDb();
  if (employees.isEmpty()) return;
  mergeByKey(db, db.employees(), employees, _ownerUid(), &Employee::employeeId,
             MergeRule::tombstoneSafe);
}

void LocalStorageService::saveAttendanceRecords(QList<AttendanceRecord>& records) {
  LocalDatabase& db = _getDb();
  if (records.isEmpty()) return;
  mergeByKey(db, db.attendanceRecords(), records, _ownerUid(), &AttendanceRecord::attendanceId,
             MergeRule::tombstoneSafe);
}

void LocalStorageService::saveSalaryMonths(QList<EmployeeSalaryMonth>& months) {
  LocalDatabase& db = _getDb();
  if (months.isEmpty()) return;
  mergeByKey(db, db.employeeSalaryMonths(), months, _ownerUid(),
             &EmployeeSalaryMonth::salaryMonthId, MergeRule::tombstoneSafe);
}

void LocalStorageService::upsertFactoryExpensesByUuid(QList<FactoryExpense>& expenses) {
  LocalDatabase& db = _getDb();
  if (expenses.isEmpty()) return;
  mergeByKey(db, db.factoryExpenses(), expenses, _ownerUid(), &FactoryExpense::factoryExpenseId,
             MergeRule::tombstoneSafe);
}

void LocalStorageService::upsertCustomerPaymentEntriesDirect(QList<CustomerPaymentEntry>& entries) {
  LocalDatabase& db = _getDb();
  if (entries.isEmpty()) return;
  mergeByKey(db, db.customerPaymentEntrys(), entries, _ownerUid(), &CustomerPaymentEntry::paymentId,
             MergeRule::tombstoneSafe);
}

// Uses the newerOnly rule and then adjusts the accepted row before it is written.
void LocalStorageService::saveCustomerItemPrices(QList<CustomerItemPrice>& prices) {
  LocalDatabase& db = _getDb();
  if (prices.isEmpty()) return;
  mergeByKey(db, db.customerItemPrices(), prices, _ownerUid(), &CustomerItemPrice::priceId,
             [](const std::optional<CustomerItemPrice>& stored, CustomerItemPrice& incoming) {
               if (!mergeAccepts(MergeRule::newerOnly, stored, incoming)) return false;
               // Carries over the local id of the stored row, so the price keeps its identity in
               // this database instead of the id it arrived with.
               if (stored) incoming.id = stored->id;
               // A live price must not carry a deletion time, for instance one left from before it
               // was restored.
               if (!incoming.deleted) incoming.deletedAt.reset();
               return true;
             });
}

// Converts the payments to stored entries under the current owner and puts them by paymentId with
// no merge rule. upsertCustomerPaymentEntriesDirect is the path that weighs incoming entries
// against stored ones.
void LocalStorageService::saveCustomerPayments(const QList<CustomerPayment>& payments) {
  LocalDatabase& db = _getDb();
  if (payments.isEmpty()) return;
  const QString owner = _ownerUid();
  QList<CustomerPaymentEntry> entries;
  entries.reserve(payments.size());
  for (const CustomerPayment& payment : payments) {
    entries.append(CustomerPaymentEntry::fromPayment(payment, owner, true));
  }
  db.write([&] {
    putOwnRowsByKey(db.customerPaymentEntrys(), entries, owner, &CustomerPaymentEntry::paymentId);
  });
}

// Delegates to upsertFactoryExpenses, not to the merging upsertFactoryExpensesByUuid above.
void LocalStorageService::saveFactoryExpenses(QList<FactoryExpense>& expenses) {
  upsertFactoryExpenses(expenses);
}

// Brings the stored balances in line with the map in three steps: fold duplicates to one entry per
// party, update or create entries from the map, then remove and write in bulk. An empty map with
// removeMissing set removes all of the owner's entries; without it, only duplicates go.
void LocalStorageService::savePartyBalances(const QMap<QString, double>& balances,
                                            bool removeMissing) {
  LocalDatabase& db = _getDb();
  const QString owner = _ownerUid();
  auto& entries = db.partyBalanceEntrys();
  // Reading and changing happen inside the same write, so the ids collected for removal belong to
  // the state being changed.
  db.write([&] {
    // One entry per party: the newest, and of equal times the one stored first.
    QMap<QString, PartyBalanceEntry> kept;
    QList<qint64> removed;
    for (PartyBalanceEntry& entry : ownedRows(entries, owner, true)) {
      auto found = kept.find(entry.partyId);
      if (found == kept.end()) {
        kept.insert(entry.partyId, entry);
      } else if (entry.updatedAt > found->updatedAt) {
        // The id of the displaced entry must be noted before the next line overwrites it.
        removed.append(found->id);
        *found = entry;
      } else {
        removed.append(entry.id);
      }
    }
    // One timestamp serves the whole call, so all entries written together share the same
    // updatedAt.
    const DateTime now = DateTime::now();
    QList<PartyBalanceEntry> written;
    for (auto it = balances.cbegin(); it != balances.cend(); ++it) {
      std::optional<PartyBalanceEntry> entry;
      if (auto found = kept.find(it.key()); found != kept.end()) {
        entry = *found;
        // Taking the entry out of kept marks its party as seen. This must come before the
        // unchanged check below, or removeMissing would delete parties whose balance merely stayed
        // the same.
        kept.erase(found);
        // An equal balance is not rewritten, so its updatedAt stays old and does not suggest a
        // change. The comparison is exact, so even a tiny rounding difference counts as a new
        // balance.
        if (entry->balance == it.value()) continue;
        entry->balance = it.value();
      } else {
        entry = PartyBalanceEntry{.ownerUid = owner, .partyId = it.key(), .balance = it.value()};
      }
      entry->updatedAt = now;
      written.append(*entry);
    }
    if (removeMissing) {
      // What is left in kept are the parties the map did not mention: with P1, P2 and P3 stored
      // and only P1 and P3 in the map, P2 is removed.
      for (const PartyBalanceEntry& entry : kept) removed.append(entry.id);
    }
    // The two lists never share an entry: removed holds displaced duplicates and unmentioned
    // parties, written holds the surviving or new ones.
    if (!removed.isEmpty()) entries.removeAll(removed);
    if (!written.isEmpty()) entries.putAll(written);
  });
}
