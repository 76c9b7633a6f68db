// After a sync run: only the rows the run merged are read back from the store and put into the
// working set, so a run that brought three rows costs three reads, not a reload of the book.
#include <algorithm>

#include "core/record_access.h"
#include "services/batch_query_service.h"
#include "services/local_storage_service.h"
#include "services/sync/merged_keys.h"
#include "state/app_state.h"
#include "state/hash_util.h"
#include "state/item_key.h"

namespace {

// Where a row that is not held yet goes: the end (lists in stored order) or before the first
// older row (lists the store gives newest first).
enum class NewRows { append, newestCreatedFirst };

template <class T>
bool isDeletedRow(const T& row) {
  if constexpr (DeletableRecord<T>) {
    return row.deleted;
  } else {
    return false;
  }
}

// A load leaves deleted rows out of these lists; a held row deleted elsewhere is still
// replaced, as a deletion made on this device leaves it held and marked.
template <class T>
bool belongsInList(const T& row, bool listHoldsDeleted) {
  return listHoldsDeleted || !isDeletedRow(row);
}

template <class T>
void insertNew(QList<T>& list, T row, NewRows placement) {
  if constexpr (requires(const T& r) { r.createdAt < r.createdAt; }) {
    if (placement == NewRows::newestCreatedFirst) {
      const auto older = std::find_if(
          list.begin(), list.end(), [&](const T& held) { return held.createdAt < row.createdAt; });
      list.insert(older, std::move(row));
      return;
    }
  }
  list.append(std::move(row));
}

// For lists without an index: finds the held rows of the re-read keys in one pass, replaces them
// and adds the others. Gives whether the list changed.
template <class T, class KeyOf>
bool putRows(QList<T>& list, const QList<T>& rows, KeyOf keyOf, bool listHoldsDeleted,
             NewRows placement) {
  if (rows.isEmpty()) return false;
  QSet<QString> wanted;
  for (const T& row : rows) wanted.insert(keyOf(row));
  QHash<QString, qsizetype> heldAt;
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QString key = keyOf(list.at(i));
    if (wanted.contains(key)) insertFirst(heldAt, key, i);
  }
  bool changed = false;
  QList<T> added;
  for (const T& row : rows) {
    const auto found = heldAt.constFind(keyOf(row));
    if (found != heldAt.cend()) {
      list[*found] = row;
      changed = true;
    } else if (belongsInList(row, listHoldsDeleted)) {
      added.append(row);
    }
  }
  // Inserted after every replacement, since an insertion moves the positions found above.
  for (T& row : added) insertNew(list, std::move(row), placement);
  return changed || !added.isEmpty();
}

// For lists with a key index kept by the working set.
template <class T, class KeyOf>
bool putIndexedRows(QList<T>& list, QHash<QString, qsizetype>& index, const QList<T>& rows,
                    KeyOf keyOf, bool listHoldsDeleted) {
  bool changed = false;
  for (const T& row : rows) {
    const QString key = keyOf(row);
    const auto found = index.constFind(key);
    if (found != index.cend()) {
      list[*found] = row;
      changed = true;
    } else if (belongsInList(row, listHoldsDeleted)) {
      index.insert(key, list.size());
      list.append(row);
      changed = true;
    }
  }
  return changed;
}

// Moves a position from one name key to another in a by-name index, keeping positions ascending
// (the first live position of a key is the one screens find).
void moveNameKey(QHash<QString, QList<qsizetype>>& byKey, const QString& from, const QString& to,
                 qsizetype position) {
  if (from == to) return;
  QList<qsizetype>& old = byKey[from];
  old.removeAll(position);
  if (old.isEmpty()) byKey.remove(from);
  QList<qsizetype>& now = byKey[to];
  now.insert(std::lower_bound(now.begin(), now.end(), position), position);
}

// Items and batches carry a second index by item key, which follows a renamed row.
template <class T, class KeyOf, class NameOf>
bool putNamedRows(QList<T>& list, QHash<QString, qsizetype>& index,
                  QHash<QString, QList<qsizetype>>& byName, const QList<T>& rows, KeyOf keyOf,
                  NameOf nameOf) {
  bool changed = false;
  for (const T& row : rows) {
    const QString key = keyOf(row);
    const auto found = index.constFind(key);
    if (found != index.cend()) {
      const qsizetype position = *found;
      moveNameKey(byName, itemKeyOf(nameOf(list.at(position))), itemKeyOf(nameOf(row)), position);
      list[position] = row;
      changed = true;
    } else if (!isDeletedRow(row)) {
      index.insert(key, list.size());
      byName[itemKeyOf(nameOf(row))].append(list.size());
      list.append(row);
      changed = true;
    }
  }
  return changed;
}

QStringList keysOf(const MergedKeys& merged, const char* table) {
  QStringList keys = merged.byTable.value(QLatin1String(table));
  keys.removeDuplicates();
  return keys;
}

template <class K>
QList<K> readRows(LocalStorageService& store, const MergedKeys& merged, const char* table) {
  const QStringList keys = keysOf(merged, table);
  return keys.isEmpty() ? QList<K>() : store.loadRowsByKey<K>(keys);
}

}  // namespace

// The rows a sync merged, read from the store before anything held changes.
struct MergedStoreRows {
  QList<Party> parties;
  QList<Customer> customers;
  QList<Item> items;
  QList<Purchase> purchases;
  QList<Sale> sales;
  QList<Payment> payments;
  QList<FactoryExpense> expenses;
  QList<CustomerPayment> customerPayments;
  QList<Employee> employees;
  QList<AttendanceRecord> attendance;
  QList<EmployeeSalaryMonth> salaryMonths;
  QList<StockBatch> batches;
  QList<StockMovement> movements;
  QList<CustomerItemPrice> prices;
  QList<ItemEditHistory> editHistory;
  QStringList balanceKeys;
  QMap<QString, double> storedBalances;
};

// Which held kinds a refresh changed.
struct RefreshedKinds {
  bool parties = false;
  bool customers = false;
  bool expenses = false;
  bool employees = false;
  bool purchases = false;
  bool sales = false;
  bool items = false;
  bool prices = false;
  bool balances = false;
};

namespace {

MergedStoreRows readMergedRows(LocalStorageService& store, const MergedKeys& merged) {
  MergedStoreRows rows{
      .parties = readRows<Party>(store, merged, "parties"),
      .customers = readRows<Customer>(store, merged, "customers"),
      .items = readRows<Item>(store, merged, "items"),
      .purchases = readRows<Purchase>(store, merged, "purchases"),
      .sales = readRows<Sale>(store, merged, "sales"),
      .payments = readRows<Payment>(store, merged, "payments"),
      .expenses = readRows<FactoryExpense>(store, merged, "factory_expenses"),
      .customerPayments = {},
      .employees = readRows<Employee>(store, merged, "employees"),
      .attendance = readRows<AttendanceRecord>(store, merged, "attendance_records"),
      .salaryMonths = readRows<EmployeeSalaryMonth>(store, merged, "employee_salary_months"),
      .batches = readRows<StockBatch>(store, merged, "stock_batches"),
      .movements = readRows<StockMovement>(store, merged, "stock_movements"),
      .prices = readRows<CustomerItemPrice>(store, merged, "customer_item_prices"),
      .editHistory = readRows<ItemEditHistory>(store, merged, "item_edit_history"),
      .balanceKeys = keysOf(merged, "party_balance_entries"),
      .storedBalances = {}};
  const QStringList paymentEntryKeys = keysOf(merged, "customer_payment_entries");
  if (!paymentEntryKeys.isEmpty()) {
    rows.customerPayments = store.loadCustomerPaymentsByKey(paymentEntryKeys);
  }
  if (!rows.balanceKeys.isEmpty()) rows.storedBalances = store.loadPartyBalances();
  return rows;
}

}  // namespace

void AppState::refreshRowsFromStore(const MergedKeys& merged) {
  if (merged.isEmpty()) return;
  // The sync run that merged them may have sent or refused rows as well.
  unsentDigestToCheck_ = true;
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return;
  LocalStorageService& store = storage();
  store.setScope(owner);

  // Every read first, so a failing read leaves the working set as it was.
  const MergedStoreRows rows = readMergedRows(store, merged);
  RefreshedKinds changed = _putMergedRows(rows);

  for (const Sale& sale : rows.sales) {
    ws_.nextSaleNo = std::max(ws_.nextSaleNo, sale.receiptNo + 1);
  }
  for (const Payment& payment : rows.payments) {
    ws_.nextPaymentNo = std::max(ws_.nextPaymentNo, payment.receiptNo + 1);
  }
  QStringList productNames;
  for (const Item& item : rows.items) productNames.append(item.name);
  for (const StockBatch& batch : rows.batches) productNames.append(batch.productName);
  _clearBatchCachesForProducts(productNames);

  // Balances follow their parties, purchases and payments, as after a load; a cloud balance
  // below 0 is held as 0.
  const bool balancesMerged = !rows.balanceKeys.isEmpty();
  if (balancesMerged) {
    for (const QString& partyId : rows.balanceKeys) {
      const auto stored = rows.storedBalances.constFind(partyId);
      if (stored != rows.storedBalances.cend())
        ws_.partyBalances.insert(partyId, std::max(0.0, *stored));
    }
    persistedPartyBalances_ = rows.storedBalances;
  }
  changed.balances = changed.parties || changed.purchases || balancesMerged;
  if (changed.balances) {
    _cleanupDeletedPartyBalances();
    _updateAllBalances();
    _persistAll();
  }
  _raiseRefreshedVersions(changed);
}

RefreshedKinds AppState::_putMergedRows(const MergedStoreRows& rows) {
  RefreshedKinds changed;
  changed.parties = putIndexedRows(
      ws_.parties, ws_.partyById, rows.parties, [](const Party& r) { return r.partyId; }, false);
  changed.customers =
      putIndexedRows(
          ws_.customers, ws_.customerById, rows.customers,
          [](const Customer& r) { return r.customerId; }, false) |
      putRows(
          ws_.customerPayments, rows.customerPayments,
          [](const CustomerPayment& r) { return r.paymentId; }, false, NewRows::newestCreatedFirst);
  changed.expenses = putRows(
      ws_.factoryExpenses, rows.expenses,
      [](const FactoryExpense& r) { return r.factoryExpenseId; }, false,
      NewRows::newestCreatedFirst);
  changed.employees =
      putRows(
          ws_.employees, rows.employees, [](const Employee& r) { return r.employeeId; }, false,
          NewRows::newestCreatedFirst) |
      putRows(
          ws_.attendanceRecords, rows.attendance,
          [](const AttendanceRecord& r) { return r.attendanceId; }, true, NewRows::append) |
      putRows(
          ws_.salaryMonths, rows.salaryMonths,
          [](const EmployeeSalaryMonth& r) { return r.salaryMonthId; }, true, NewRows::append);
  if (!rows.attendance.isEmpty()) ws_.rebuildAttendanceIndex();
  changed.parties |= putRows(
      ws_.payments, rows.payments, [](const Payment& r) { return r.paymentId; }, false,
      NewRows::append);
  changed.purchases = putIndexedRows(
      ws_.purchases, ws_.purchaseById, rows.purchases,
      [](const Purchase& r) { return r.purchaseId; }, false);
  // Sales go through putSale, which keeps their customer and receipt indexes; the customer
  // totals rebuild themselves once the sales counter moves.
  for (const Sale& sale : rows.sales) {
    if (!ws_.saleById.contains(sale.saleId) && sale.deleted) continue;
    ws_.putSale(sale);
    changed.sales = true;
  }
  changed.items = putNamedRows(
      ws_.items, ws_.itemById, ws_.itemsByKey, rows.items, [](const Item& r) { return r.itemId; },
      [](const Item& r) { return r.name; });
  changed.items |= putNamedRows(
      ws_.stockBatches, ws_.batchById, ws_.batchesByKey, rows.batches,
      [](const StockBatch& r) { return r.batchId; },
      [](const StockBatch& r) { return r.productName; });
  // Movements go through putMovement, which keeps a purchase row's movements indexed too.
  for (const StockMovement& movement : rows.movements) {
    ws_.putMovement(movement);
    changed.items = true;
  }
  changed.items |= putRows(
      ws_.itemEditHistory, rows.editHistory, [](const ItemEditHistory& r) { return r.editId; },
      true, NewRows::append);
  changed.prices = !rows.prices.isEmpty();
  if (changed.prices) _cacheCustomerItemPrices(rows.prices);
  return changed;
}

void AppState::_raiseRefreshedVersions(const RefreshedKinds& changed) {
  // In the order a full refresh raises them, each only for what changed; the party list shows
  // the balances.
  if (changed.balances) partyListVersion.raise();
  if (changed.purchases) purchasesVersion.raise();
  if (changed.sales) salesVersion.raise();
  if (changed.items) itemsVersion.raise();
  if (changed.prices) customerItemPricesVersion.raise();
  if (changed.customers) customersVersion.raise();
  if (changed.expenses) expenseVersion.raise();
  if (changed.employees) employeesVersion.raise();
}
