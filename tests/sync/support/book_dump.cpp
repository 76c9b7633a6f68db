/*
 * Turns the rows of sixteen business tables into JSON maps keyed by an id from the row, and lists
 * where two such maps differ. dumpStore() fills the maps from a device's store and dumpCloud()
 * from the server; both use the same table names and, table by table, the same conversion, so a
 * difference comes from the data and not from its form. keyed() does the work they share, and
 * describeDifferences() compares the two results. A table added to one dump has to be added to the
 * other with the same name, key and conversion.
 */
#include "support/book_dump.h"

#include <QJsonDocument>

#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"
#include "services/sync/sync_service.h"

namespace {

// Columns that only one side holds or that only say where a row was stored.
QJsonObject comparable(QJsonObject row) {
  // Removing a column the row doesn't have does nothing, so one function serves rows from both
  // sides. The row came in by value, so the caller's object keeps its columns.
  row.remove(QStringLiteral("id"));
  row.remove(QStringLiteral("server_changed_at"));
  return row;
}

// Takes the key as a pointer to member and the conversion as a callable, so one loop serves each
// row type. insert() replaces an earlier value: if two rows share a key, the later one in the list
// is the one kept, and the dump doesn't show that there were two.
template <class R, class ToMap>
QMap<QString, QJsonObject> keyed(const QList<R>& rows, QString R::*key, ToMap toMap) {
  QMap<QString, QJsonObject> out;
  for (const R& row : rows) out.insert(row.*key, comparable(toMap(row)));
  return out;
}

// Compact JSON has no line breaks, so a row stays on one line of the report. QJsonObject keeps its
// keys sorted, so both rows print their shared columns in the same order and can be compared by
// eye.
QString text(const QJsonObject& row) {
  return QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact));
}

}  // namespace

BookDump dumpStore(LocalStorageService& s) {
  // Needed for the balance entries at the end, whose conversion takes the owner as an extra
  // argument. A store without a current owner gives an empty text here.
  const QString owner = s.currentOwnerUid().value_or(QString());
  const DateTime all = DateTime();
  BookDump d;
  d["parties"] = keyed(s.loadAllPartiesForSync(all), &Party::partyId, &CloudService::_partyToMap);
  d["customers"] =
      keyed(s.loadAllCustomersForSync(all), &Customer::customerId, &CloudService::_customerToMap);
  d["items"] = keyed(s.loadAllItemsForSync(all), &Item::itemId, &CloudService::_itemToMap);
  d["purchases"] =
      keyed(s.loadAllPurchasesForSync(all), &Purchase::purchaseId, &CloudService::_purchaseToMap);
  d["sales"] = keyed(s.loadAllSalesForSync(all), &Sale::saleId, &CloudService::_saleToMap);
  d["payments"] =
      keyed(s.loadAllPaymentsForSync(all), &Payment::paymentId, &CloudService::_paymentToMap);
  d["factory_expenses"] =
      keyed(s.loadAllFactoryExpensesForSync(all), &FactoryExpense::factoryExpenseId,
            &CloudService::_factoryExpenseToMap);
  d["customer_payment_entries"] = keyed(s.loadAllCustomerPaymentEntriesForSync(all),
                                        &CustomerPaymentEntry::paymentId, &CloudService::_cpeToMap);
  d["employees"] = keyed(s.loadAllEmployeesForSync(all), &Employee::employeeId,
                         [](const Employee& r) { return r.toJson(); });
  d["attendance_records"] = keyed(s.loadAllAttendanceForSync(all), &AttendanceRecord::attendanceId,
                                  [](const AttendanceRecord& r) { return r.toJson(); });
  d["employee_salary_months"] =
      keyed(s.loadAllSalaryMonthsForSync(all), &EmployeeSalaryMonth::salaryMonthId,
            [](const EmployeeSalaryMonth& r) { return r.toJson(); });
  d["stock_batches"] = keyed(s.loadAllStockBatchesForSync(all), &StockBatch::batchId,
                             &CloudService::_stockBatchToMap);
  d["stock_movements"] = keyed(s.loadAllStockMovementsForSync(all), &StockMovement::movementId,
                               &CloudService::_stockMovementToMap);
  d["customer_item_prices"] =
      keyed(s.loadAllCustomerItemPricesForSync(all), &CustomerItemPrice::priceId,
            &CloudService::_customerItemPriceToMap);
  d["item_edit_history"] = keyed(s.loadAllItemEditHistoryForSync(all), &ItemEditHistory::editId,
                                 &CloudService::_itemEditHistoryToMap);
  // Keyed by the party, so the dump holds one balance row per party. The lambda hands the owner to
  // the conversion; dumpCloud() passes its own `owner`, and the two must be the same uid for the
  // rows to match.
  d["party_balance_entries"] = keyed(
      s.loadAllPartyBalanceEntriesForSync(), &PartyBalanceEntry::partyId,
      [&](const PartyBalanceEntry& e) { return CloudService::_partyBalanceEntryToMap(e, owner); });
  return d;
}

// The owner is taken by value because a coroutine keeps its parameters in its own frame across
// each co_await; a reference could outlive the caller's text. The service is held by reference, so
// it has to live until the task is done. The pulls run one after another and not as one snapshot:
// a write that reaches the server halfway can show in the later tables and be absent from the
// earlier ones.
QCoro::Task<BookDump> dumpCloud(CloudService& c, QString owner) {
  const DateTime all = SyncService::_epoch();
  BookDump d;
  d["parties"] = keyed((co_await c.pullParties(owner, all)).records, &Party::partyId,
                       &CloudService::_partyToMap);
  d["customers"] = keyed((co_await c.pullCustomers(owner, all)).records, &Customer::customerId,
                         &CloudService::_customerToMap);
  d["items"] =
      keyed((co_await c.pullItems(owner, all)).records, &Item::itemId, &CloudService::_itemToMap);
  d["purchases"] = keyed((co_await c.pullPurchases(owner, all)).records, &Purchase::purchaseId,
                         &CloudService::_purchaseToMap);
  d["sales"] =
      keyed((co_await c.pullSales(owner, all)).records, &Sale::saleId, &CloudService::_saleToMap);
  d["payments"] = keyed((co_await c.pullPayments(owner, all)).records, &Payment::paymentId,
                        &CloudService::_paymentToMap);
  d["factory_expenses"] =
      keyed((co_await c.pullFactoryExpenses(owner, all)).records, &FactoryExpense::factoryExpenseId,
            &CloudService::_factoryExpenseToMap);
  d["customer_payment_entries"] = keyed((co_await c.pullCustomerPaymentEntries(owner, all)).records,
                                        &CustomerPaymentEntry::paymentId, &CloudService::_cpeToMap);
  d["employees"] = keyed((co_await c.pullEmployees(owner, all)).records, &Employee::employeeId,
                         [](const Employee& r) { return r.toJson(); });
  d["attendance_records"] =
      keyed((co_await c.pullAttendanceRecords(owner, all)).records, &AttendanceRecord::attendanceId,
            [](const AttendanceRecord& r) { return r.toJson(); });
  d["employee_salary_months"] =
      keyed((co_await c.pullSalaryMonths(owner, all)).records, &EmployeeSalaryMonth::salaryMonthId,
            [](const EmployeeSalaryMonth& r) { return r.toJson(); });
  d["stock_batches"] = keyed((co_await c.pullStockBatches(owner, all)).records,
                             &StockBatch::batchId, &CloudService::_stockBatchToMap);
  d["stock_movements"] = keyed((co_await c.pullStockMovements(owner, all)).records,
                               &StockMovement::movementId, &CloudService::_stockMovementToMap);
  d["customer_item_prices"] =
      keyed((co_await c.pullCustomerItemPrices(owner, all)).records, &CustomerItemPrice::priceId,
            &CloudService::_customerItemPriceToMap);
  d["item_edit_history"] = keyed((co_await c.pullItemEditHistory(owner, all)).records,
                                 &ItemEditHistory::editId, &CloudService::_itemEditHistoryToMap);
  d["party_balance_entries"] = keyed(
      (co_await c.pullPartyBalanceEntries(owner, all)).records, &PartyBalanceEntry::partyId,
      [&](const PartyBalanceEntry& e) { return CloudService::_partyBalanceEntryToMap(e, owner); });
  co_return d;
}

// Walks the server's tables and looks each one up in the device's dump. A table the device lacks
// reads as an empty map, so its server rows are reported as missing on the device.
QStringList describeDifferences(const BookDump& device, const BookDump& server) {
  QStringList out;
  for (auto table = server.begin(); table != server.end(); ++table) {
    const QMap<QString, QJsonObject> local = device.value(table.key());
    // The keys of both sides together, so a row that just one side holds is found too. With server
    // keys a, b and device keys b, c the list is a, b, b, c, and after removeDuplicates() a, b, c.
    QStringList keys = table.value().keys() + local.keys();
    keys.removeDuplicates();
    for (const QString& key : keys) {
      // value() gives an empty object for a key that isn't there. An absent row therefore differs
      // from a row with columns, and is printed below as <missing>.
      const QJsonObject s = table.value().value(key);
      const QJsonObject l = local.value(key);
      if (s == l) continue;
      // The four texts go into one arg() call, which fills the places in a single pass. With
      // chained calls, a "%1" inside a row's own data would be taken for a place to fill.
      out << QStringLiteral("%1 %2\n  device: %3\n  server: %4")
                 .arg(table.key(), key, l.isEmpty() ? QStringLiteral("<missing>") : text(l),
                      s.isEmpty() ? QStringLiteral("<missing>") : text(s));
    }
  }
  return out;
}
