// Upserts of single records with audit stamping, and list upserts that stamp only the owner.
#include "services/local_storage_rules.h"
#include "services/local_storage_service.h"

using local_store::putOwnRowsByKey;
using local_store::upsertAllByKey;
using local_store::upsertOneByKey;

// The callback carries the stamping into the embedded lines and payments. Within a running
// command, isNew decides whether their empty created-by fields are filled, while the updated-by
// fields are set either way.
void LocalStorageService::upsertSale(Sale& sale) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.sales(), sale, _ownerUid(), &Sale::saleId, [](Sale& s, bool isNew) {
    // Allocations inside the lines are not stamped.
    RecordAuditStamper::stampAll(s.lines, isNew);
    RecordAuditStamper::stampAll(s.payments, isNew);
  });
}

// Purchase lines are records of their own to the stamper, so they need this callback.
void LocalStorageService::upsertPurchase(Purchase& purchase) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.purchases(), purchase, _ownerUid(), &Purchase::purchaseId,
                 [](Purchase& p, bool isNew) { RecordAuditStamper::stampAll(p.lines, isNew); });
}

void LocalStorageService::upsertItem(Item& item) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.items(), item, _ownerUid(), &Item::itemId);
}

void LocalStorageService::upsertStockBatch(StockBatch& batch) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.stockBatchs(), batch, _ownerUid(), &StockBatch::batchId);
}

void LocalStorageService::upsertStockMovement(StockMovement& movement) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.stockMovements(), movement, _ownerUid(), &StockMovement::movementId);
}

// Rows are keyed by editId, so each edit needs an id of its own; a reused one addresses the
// earlier history row.
void LocalStorageService::saveItemEditHistory(ItemEditHistory& row) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.itemEditHistorys(), row, _ownerUid(), &ItemEditHistory::editId);
}

// The owner goes in as a callable rather than a value, which leaves it to the helper whether and
// when to ask for it. The other list upserts built on upsertAllByKey do the same.
void LocalStorageService::upsertSales(QList<Sale>& sales) {
  LocalDatabase& db = _getDb();
  upsertAllByKey(
      db, db.sales(), sales, [this] { return _ownerUid(); }, &Sale::saleId);
}

void LocalStorageService::upsertPurchases(QList<Purchase>& purchases) {
  LocalDatabase& db = _getDb();
  upsertAllByKey(
      db, db.purchases(), purchases, [this] { return _ownerUid(); }, &Purchase::purchaseId);
}

void LocalStorageService::upsertStockBatches(QList<StockBatch>& batches) {
  LocalDatabase& db = _getDb();
  upsertAllByKey(
      db, db.stockBatchs(), batches, [this] { return _ownerUid(); }, &StockBatch::batchId);
}

void LocalStorageService::upsertStockMovements(QList<StockMovement>& movements) {
  LocalDatabase& db = _getDb();
  upsertAllByKey(
      db, db.stockMovements(), movements, [this] { return _ownerUid(); },
      &StockMovement::movementId);
}

// Expense lines are stamped here through the callback, whereas the list form,
// upsertFactoryExpenses, writes them with the stamps they arrive with.
void LocalStorageService::upsertFactoryExpense(FactoryExpense& expense) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(
      db, db.factoryExpenses(), expense, _ownerUid(), &FactoryExpense::factoryExpenseId,
      [](FactoryExpense& e, bool isNew) { RecordAuditStamper::stampAll(e.lines, isNew); });
}

void LocalStorageService::upsertParty(Party& party) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.partys(), party, _ownerUid(), &Party::partyId);
}

void LocalStorageService::upsertCustomer(Customer& customer) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.customers(), customer, _ownerUid(), &Customer::customerId);
}

void LocalStorageService::upsertPayment(Payment& payment) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.payments(), payment, _ownerUid(), &Payment::paymentId);
}

void LocalStorageService::upsertEmployee(Employee& employee) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.employees(), employee, _ownerUid(), &Employee::employeeId);
}

void LocalStorageService::upsertAttendanceRecord(AttendanceRecord& record) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.attendanceRecords(), record, _ownerUid(), &AttendanceRecord::attendanceId);
}

void LocalStorageService::upsertSalaryMonth(EmployeeSalaryMonth& month) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.employeeSalaryMonths(), month, _ownerUid(),
                 &EmployeeSalaryMonth::salaryMonthId);
}

// The owner is read once, so the entry built from the payment and the upsert that stores it agree
// on it. The entry is local: whatever the upsert changes in it does not reach the caller's
// payment.
void LocalStorageService::upsertCustomerPaymentEntry(const CustomerPayment& payment) {
  LocalDatabase& db = _getDb();
  const QString owner = _ownerUid();
  CustomerPaymentEntry entry = CustomerPaymentEntry::fromPayment(payment, owner, true);
  upsertOneByKey(db, db.customerPaymentEntrys(), entry, owner, &CustomerPaymentEntry::paymentId);
}

// Unlike the other list upserts here, this one merges each price with its stored row and stamps
// the actor. An empty list returns before the owner is read or a write is started. The caller's
// prices are changed in place.
void LocalStorageService::upsertCustomerItemPrices(QList<CustomerItemPrice>& prices) {
  LocalDatabase& db = _getDb();
  if (prices.isEmpty()) return;
  const QString owner = _ownerUid();
  for (CustomerItemPrice& price : prices) price.ownerUid = owner;
  db.write([&] {
    // Brings one incoming price into line with the row stored under its key, if there is one, and
    // then stamps it. The order matters: the stamp has to come after the stored creator fields are
    // settled.
    const auto prepare = [](CustomerItemPrice& price,
                            const std::optional<CustomerItemPrice>& stored) {
      if (stored) {
        // The local id and creation time come from the stored row whatever the caller passed, so
        // saving a price again does not make it look newly created.
        price.id = stored->id;
        price.createdAt = stored->createdAt;
        const auto keepStored = [](OptionalText& field, const OptionalText& storedValue) {
          // Only a missing or empty field takes the stored value; a creator named by the incoming
          // price wins over the stored one.
          if (!field || field->isEmpty()) field = storedValue;
        };
        keepStored(price.createdByUserId, stored->createdByUserId);
        keepStored(price.createdByDeviceId, stored->createdByDeviceId);
        keepStored(price.createdByDeviceName, stored->createdByDeviceName);
      }
      // A price that is not deleted carries no deletion time, so saving a removed price again with
      // deleted false also clears its old deletedAt.
      if (!price.deleted) price.deletedAt.reset();
      // For a new price this fills empty creator fields from the running command's actor; for a
      // stored one it sets only the updated-by fields. With no actor bound it changes nothing.
      RecordAuditStamper::stamp(price, !stored.has_value());
    };
    putOwnRowsByKey(db.customerItemPrices(), prices, owner, &CustomerItemPrice::priceId, prepare);
  });
}

// Keeps the rows and marks them deleted, then returns them as written so that the caller has the
// changed records. The search and the update run inside one write, and the list is empty when
// nothing matched.
QList<CustomerItemPrice> LocalStorageService::softDeleteCustomerItemPricesForItem(
    const QString& itemId) {
  LocalDatabase& db = _getDb();
  const QString owner = _ownerUid();
  auto& collection = db.customerItemPrices();
  return db.write([&] {
    auto query = collection.filter();
    query.ownerUidEqualTo(owner).deletedEqualTo();
    CustomerItemPriceQueryFilter::itemIdEqualTo(query, itemId);
    QList<CustomerItemPrice> prices = query.findAll();
    if (prices.isEmpty()) return prices;
    // One time is taken for the whole batch, so deletedAt and updatedAt are equal on every row
    // marked by this call.
    const DateTime now = DateTime::now();
    for (CustomerItemPrice& price : prices) {
      price.deleted = true;
      price.deletedAt = now;
      price.updatedAt = now;
      // Passing false leaves the creator fields alone: the actor who deletes a price becomes its
      // updater, not its creator.
      RecordAuditStamper::stamp(price, false);
    }
    collection.putAllByKey(prices);
    return prices;
  });
}

void LocalStorageService::upsertPayments(QList<Payment>& payments) {
  LocalDatabase& db = _getDb();
  upsertAllByKey(
      db, db.payments(), payments, [this] { return _ownerUid(); }, &Payment::paymentId);
}

void LocalStorageService::upsertSalaryMonths(QList<EmployeeSalaryMonth>& months) {
  LocalDatabase& db = _getDb();
  upsertAllByKey(
      db, db.employeeSalaryMonths(), months, [this] { return _ownerUid(); },
      &EmployeeSalaryMonth::salaryMonthId);
}

void LocalStorageService::upsertAttendanceRecords(QList<AttendanceRecord>& records) {
  LocalDatabase& db = _getDb();
  upsertAllByKey(
      db, db.attendanceRecords(), records, [this] { return _ownerUid(); },
      &AttendanceRecord::attendanceId);
}

// Writes the list row by row within one write, looking up the stored row for each key first.
void LocalStorageService::upsertFactoryExpenses(QList<FactoryExpense>& expenses) {
  LocalDatabase& db = _getDb();
  if (expenses.isEmpty()) return;
  const QString owner = _ownerUid();
  // The owner is set on every expense before the check below, so a row that is then skipped still
  // comes back to the caller with this owner on it.
  for (FactoryExpense& expense : expenses) expense.ownerUid = owner;
  auto& collection = db.factoryExpenses();
  db.write([&] {
    for (FactoryExpense& expense : expenses) {
      // The lookup sits inside the loop, so for a key that appears twice in the list it runs after
      // the first copy was written. If neither copy has a local id, the last one stays.
      const std::optional<FactoryExpense> stored = collection.getByKey(expense.factoryExpenseId);
      // A row held back here is passed over and the rest are still saved. The caller gets no sign
      // of it, since the method returns nothing.
      if (local_store::heldByAnotherOwner(collection, stored, owner, expense.factoryExpenseId)) {
        continue;
      }
      // A row without a local id goes by its key, so a key already stored is replaced rather
      // than stored twice.
      if (expense.id == db::kAutoIncrement) {
        collection.putByKey(expense);
      } else {
        collection.put(expense);
      }
    }
  });
}
