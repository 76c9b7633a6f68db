// Pulled rows into the local store, table by table in the run's order, noting the keys merged.
#include "services/local_storage_service.h"
#include "services/sync/held_rows.h"
#include "services/sync/sync_service.h"

namespace {

// Notes each row under its table name and the key keyOf picks, such as partyId, not the local id.
// The callers run it after the table's save, so a save that throws leaves none of those rows noted
// as merged.
template <class T, class KeyOf>
void noteKeys(MergedKeys& keys, const char* table, const QList<T>& rows, KeyOf keyOf) {
  for (const T& row : rows) keys.add(QLatin1String(table), keyOf(row));
}

}  // namespace

// pullAndMergeTable calls this once per page with a single list filled, so every other table is
// skipped by its empty check and keys gathers the rows of all pages. That caller saves its pull
// position only after this returns: an exception from a save leaves the position before the page.
void SyncService::mergeBusinessRows(BusinessRows& rows, bool force, MergedKeys& keys,
                                    const HeldRows& held) {
  // Must come before the saves: a held row is then neither written over nor noted as merged. It
  // also shortens the caller's lists. Pulled rows are matched by key, while the push side drops
  // held rows by local id.
  dropHeldByKey(rows, held);
  if (!rows.parties.isEmpty()) {
    store_.saveParties(rows.parties);
    noteKeys(keys, "parties", rows.parties, [](const Party& r) { return r.partyId; });
  }
  if (!rows.customers.isEmpty()) {
    store_.saveCustomers(rows.customers);
    noteKeys(keys, "customers", rows.customers, [](const Customer& r) { return r.customerId; });
  }
  if (!rows.items.isEmpty()) {
    // Only the items and sales saves receive force; pullAndMergeTable passes run.codeLogin for it.
    store_.saveItems(rows.items, force);
    noteKeys(keys, "items", rows.items, [](const Item& r) { return r.itemId; });
  }
  if (!rows.purchases.isEmpty()) {
    store_.savePurchases(rows.purchases);
    noteKeys(keys, "purchases", rows.purchases, [](const Purchase& r) { return r.purchaseId; });
  }
  if (!rows.sales.isEmpty()) {
    store_.saveSales(rows.sales, force);
    noteKeys(keys, "sales", rows.sales, [](const Sale& r) { return r.saleId; });
  }
  if (!rows.payments.isEmpty()) {
    store_.savePayments(rows.payments);
    noteKeys(keys, "payments", rows.payments, [](const Payment& r) { return r.paymentId; });
  }
  if (!rows.factoryExpenses.isEmpty()) {
    store_.upsertFactoryExpensesByUuid(rows.factoryExpenses);
    noteKeys(keys, "factory_expenses", rows.factoryExpenses,
             [](const FactoryExpense& r) { return r.factoryExpenseId; });
  }
  if (!rows.customerPaymentEntries.isEmpty()) {
    store_.upsertCustomerPaymentEntriesDirect(rows.customerPaymentEntries);
    // The key field is called paymentId as in payments, so the table name is what tells the two
    // kinds apart.
    noteKeys(keys, "customer_payment_entries", rows.customerPaymentEntries,
             [](const CustomerPaymentEntry& r) { return r.paymentId; });
  }
  if (!rows.employees.isEmpty()) {
    store_.saveEmployees(rows.employees);
    noteKeys(keys, "employees", rows.employees, [](const Employee& r) { return r.employeeId; });
  }
  if (!rows.attendanceRecords.isEmpty()) {
    store_.saveAttendanceRecords(rows.attendanceRecords);
    noteKeys(keys, "attendance_records", rows.attendanceRecords,
             [](const AttendanceRecord& r) { return r.attendanceId; });
  }
  if (!rows.salaryMonths.isEmpty()) {
    store_.saveSalaryMonths(rows.salaryMonths);
    noteKeys(keys, "employee_salary_months", rows.salaryMonths,
             [](const EmployeeSalaryMonth& r) { return r.salaryMonthId; });
  }
  if (!rows.stockBatches.isEmpty()) {
    store_.saveStockBatches(rows.stockBatches);
    noteKeys(keys, "stock_batches", rows.stockBatches,
             [](const StockBatch& r) { return r.batchId; });
  }
  if (!rows.stockMovements.isEmpty()) {
    store_.saveStockMovements(rows.stockMovements);
    noteKeys(keys, "stock_movements", rows.stockMovements,
             [](const StockMovement& r) { return r.movementId; });
  }
  if (!rows.customerItemPrices.isEmpty()) {
    store_.saveCustomerItemPrices(rows.customerItemPrices);
    noteKeys(keys, "customer_item_prices", rows.customerItemPrices,
             [](const CustomerItemPrice& r) { return r.priceId; });
  }
  if (!rows.itemEditHistory.isEmpty()) {
    store_.saveItemEditHistories(rows.itemEditHistory);
    noteKeys(keys, "item_edit_history", rows.itemEditHistory,
             [](const ItemEditHistory& r) { return r.editId; });
  }
  if (!rows.partyBalanceEntries.isEmpty()) {
    // A later entry of the same party wins; parties missing from the pull keep their balance.
    QMap<QString, double> balances;
    for (const PartyBalanceEntry& entry : rows.partyBalanceEntries) {
      // Insert replaces an earlier value: entries P1 = 100, P2 = 40, P1 = 70 leave P1 = 70 and P2
      // = 40.
      balances.insert(entry.partyId, entry.balance);
    }
    store_.savePartyBalances(balances, false);
    // Goes over the list, not the map, so a party with two entries is added twice.
    noteKeys(keys, "party_balance_entries", rows.partyBalanceEntries,
             [](const PartyBalanceEntry& r) { return r.partyId; });
  }
}

// Only the first step of loadRowsToPush, which then adds the owed rows and drops the held ones. A
// new kind of row must be loaded here too, or ownerPush would send it only when owed.
BusinessRows SyncService::loadChangedRows(const DateTime& cutoff) {
  BusinessRows rows;
  rows.parties = store_.loadAllPartiesForSync(cutoff);
  rows.purchases = store_.loadAllPurchasesForSync(cutoff);
  // Read before pushStockDeltas runs but sent after it. With 10 in stock and 3 sold, the row here
  // says 7: the delta takes the cloud from 10 to 7, then the row writes 7 again. Sent the other
  // way round, the delta would make it 4.
  rows.items = store_.loadAllItemsForSync(cutoff);
  rows.customers = store_.loadAllCustomersForSync(cutoff);
  rows.sales = store_.loadAllSalesForSync(cutoff);
  rows.payments = store_.loadAllPaymentsForSync(cutoff);
  rows.factoryExpenses = store_.loadAllFactoryExpensesForSync(cutoff);
  rows.customerPaymentEntries = store_.loadAllCustomerPaymentEntriesForSync(cutoff);
  rows.employees = store_.loadAllEmployeesForSync(cutoff);
  rows.attendanceRecords = store_.loadAllAttendanceForSync(cutoff);
  rows.salaryMonths = store_.loadAllSalaryMonthsForSync(cutoff);
  rows.stockBatches = store_.loadAllStockBatchesForSync(cutoff);
  rows.stockMovements = store_.loadAllStockMovementsForSync(cutoff);
  rows.customerItemPrices = store_.loadAllCustomerItemPricesForSync(cutoff);
  rows.itemEditHistory = store_.loadAllItemEditHistoryForSync(cutoff);
  // The one load that gets no cutoff, so the push mark does not narrow it; codeLoginPush loads
  // balances the same way.
  rows.partyBalanceEntries = store_.loadAllPartyBalanceEntriesForSync();
  return rows;
}
