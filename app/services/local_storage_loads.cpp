// Record loads of the scope owner: the working-set loads, the sync loads and keyed lookups.
#include "models/employee/attendance_day_record.h"
#include "services/local_storage_rules.h"
#include "services/local_storage_service.h"

using local_store::Order;
using local_store::ownedRows;
using local_store::ownedRowsChangedAfter;

QList<Item> LocalStorageService::loadItems() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.items(), _ownerUid(), false);
}

QList<Sale> LocalStorageService::loadSales() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.sales(), _ownerUid(), false);
}

// currentOwnerUid() is optional, and an absent one becomes an empty string here, while the
// neighbouring loads take their owner from _ownerUid(). Swapping one for the other can change what
// happens without a scope.
QList<Purchase> LocalStorageService::loadPurchases() {
  LocalDatabase& db = _getDb();
  // Kept as it always worked: without a scope it reads the rows of the empty owner.
  return ownedRows(db.purchases(), currentOwnerUid().value_or(QString()), false);
}

// Database, owner and connection come from the caller, so code that already holds them can share
// this query with loadStockBatches. Order::localId is spelled out because the connection follows
// it in the argument list.
QList<StockBatch> LocalStorageService::_liveStockBatches(LocalDatabase& db, const QString& owner,
                                                         db::Database* connection) {
  return ownedRows(db.stockBatchs(), owner, false, Order::localId, connection);
}

// The movement counterpart of _liveStockBatches; it passes true where that one passes false, so
// the two are not interchangeable in which rows they select.
QList<StockMovement> LocalStorageService::_allStockMovements(LocalDatabase& db,
                                                             const QString& owner,
                                                             db::Database* connection) {
  return ownedRows(db.stockMovements(), owner, true, Order::localId, connection);
}

QList<StockBatch> LocalStorageService::loadStockBatches() {
  return _liveStockBatches(_getDb(), _ownerUid());
}

QList<StockMovement> LocalStorageService::loadStockMovements() {
  return _allStockMovements(_getDb(), _ownerUid());
}

QList<ItemEditHistory> LocalStorageService::loadItemEditHistory() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.itemEditHistorys(), _ownerUid(), true);
}

// The sync loads share one shape: the owner's rows that changed after the cutoff, selected by
// ownedRowsChangedAfter, with no sort order requested. They differ only in the collection, except
// for edit history and party balances.
QList<Item> LocalStorageService::loadAllItemsForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.items(), _ownerUid(), cutoff);
}

QList<Purchase> LocalStorageService::loadAllPurchasesForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.purchases(), _ownerUid(), cutoff);
}

QList<Sale> LocalStorageService::loadAllSalesForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.sales(), _ownerUid(), cutoff);
}

QList<StockBatch> LocalStorageService::loadAllStockBatchesForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.stockBatchs(), _ownerUid(), cutoff);
}

QList<StockMovement> LocalStorageService::loadAllStockMovementsForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.stockMovements(), _ownerUid(), cutoff);
}

QList<ItemEditHistory> LocalStorageService::loadAllItemEditHistoryForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  // Edit history names editedAt as the time field to compare with the cutoff; the other sync loads
  // leave this argument at its default.
  return ownedRowsChangedAfter(db.itemEditHistorys(), _ownerUid(), cutoff,
                               QStringLiteral("editedAt"));
}

// Looks the sale up by its key after trimming, so " S-1 " finds "S-1", and a blank id returns
// nothing before the database is asked for. The deleted flag is not checked, so a sale marked
// deleted is returned and the caller has to look at it.
std::optional<Sale> LocalStorageService::loadSaleBySaleId(const QString& saleId) {
  const QString id = saleId.trimmed();
  if (id.isEmpty()) return std::nullopt;
  LocalDatabase& db = _getDb();
  const QString owner = _ownerUid();
  std::optional<Sale> sale = db.sales().getByKey(id);
  // getByKey searches across owners, so a sale of another owner is reported as not found.
  if (!sale || sale->ownerUid != owner) return std::nullopt;
  return sale;
}

// The query narrows by owner, source type and source id, and the line is then matched in memory.
// An absent or blank line id means the whole source: with movements on lines L1, L1 and L2, " L1 "
// gives two rows and "" gives all three. Only the line id is trimmed; sourceId must match as
// passed. No deleted filter is set, so deleted movements are included.
QList<StockMovement> LocalStorageService::loadStockMovementsForSource(
    const QString& sourceId, const std::optional<QString>& sourceLineId,
    StockMovementSourceType sourceType) {
  LocalDatabase& db = _getDb();
  auto query = db.stockMovements().filter();
  query.ownerUidEqualTo(_ownerUid());
  StockMovementQueryFilter::sourceTypeEqualTo(query, sourceType);
  StockMovementQueryFilter::sourceIdEqualTo(query, sourceId);
  QList<StockMovement> movements = query.findAll();
  const QString lineId = sourceLineId.value_or(QString()).trimmed();
  if (lineId.isEmpty()) return movements;
  QList<StockMovement> ofLine;
  for (StockMovement& movement : movements) {
    // Moving out of movements is fine because the list is not used again after this loop.
    if (movement.sourceLineId == lineId) ofLine.append(std::move(movement));
  }
  return ofLine;
}

// Parties, customers, employees, factory expenses and customer payments ask for newest created
// first; the other loads here use local id order or leave the order at its default.
QList<Party> LocalStorageService::loadParties() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.partys(), _ownerUid(), false, Order::newestCreatedFirst);
}

QList<Customer> LocalStorageService::loadCustomers() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.customers(), _ownerUid(), false, Order::newestCreatedFirst);
}

QList<Employee> LocalStorageService::loadEmployees() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.employees(), _ownerUid(), false, Order::newestCreatedFirst);
}

QList<FactoryExpense> LocalStorageService::loadFactoryExpenses() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.factoryExpenses(), _ownerUid(), false, Order::newestCreatedFirst);
}

// Reads the stored CustomerPaymentEntry rows and converts each to a CustomerPayment, keeping the
// newest-first order of the query.
QList<CustomerPayment> LocalStorageService::loadCustomerPayments() {
  LocalDatabase& db = _getDb();
  QList<CustomerPayment> payments;
  for (const CustomerPaymentEntry& entry :
       ownedRows(db.customerPaymentEntrys(), _ownerUid(), false, Order::newestCreatedFirst)) {
    payments.append(local_store::customerPaymentOf(entry));
  }
  return payments;
}

QList<Payment> LocalStorageService::loadPayments() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.payments(), _ownerUid(), false);
}

QList<CustomerItemPrice> LocalStorageService::loadCustomerItemPrices() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.customerItemPrices(), _ownerUid(), true);
}

// A party without an entry is absent from the map rather than present with zero. QMap::insert
// replaces an existing key, so if a party has two entries the one read last wins;
// savePartyBalances reduces such duplicates to one entry.
QMap<QString, double> LocalStorageService::loadPartyBalances() {
  LocalDatabase& db = _getDb();
  QMap<QString, double> balances;
  for (const PartyBalanceEntry& entry : ownedRows(db.partyBalanceEntrys(), _ownerUid(), true)) {
    balances.insert(entry.partyId, entry.balance);
  }
  return balances;
}

QList<Party> LocalStorageService::loadAllPartiesForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.partys(), _ownerUid(), cutoff);
}

QList<Customer> LocalStorageService::loadAllCustomersForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.customers(), _ownerUid(), cutoff);
}

QList<Payment> LocalStorageService::loadAllPaymentsForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.payments(), _ownerUid(), cutoff);
}

QList<FactoryExpense> LocalStorageService::loadAllFactoryExpensesForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.factoryExpenses(), _ownerUid(), cutoff);
}

QList<CustomerPaymentEntry> LocalStorageService::loadAllCustomerPaymentEntriesForSync(
    const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.customerPaymentEntrys(), _ownerUid(), cutoff);
}

QList<Employee> LocalStorageService::loadAllEmployeesForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.employees(), _ownerUid(), cutoff);
}

QList<AttendanceRecord> LocalStorageService::loadAllAttendanceForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.attendanceRecords(), _ownerUid(), cutoff);
}

QList<EmployeeSalaryMonth> LocalStorageService::loadAllSalaryMonthsForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.employeeSalaryMonths(), _ownerUid(), cutoff);
}

QList<CustomerItemPrice> LocalStorageService::loadAllCustomerItemPricesForSync(
    const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.customerItemPrices(), _ownerUid(), cutoff);
}

// Takes no cutoff, unlike the other sync loads, so the owner's entries come back whatever their
// updatedAt. Rows are returned as stored, with duplicates of a party not folded together as they
// are in loadPartyBalances.
QList<PartyBalanceEntry> LocalStorageService::loadAllPartyBalanceEntriesForSync() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.partyBalanceEntrys(), _ownerUid(), true);
}

// Only the year, month and day of date are used, so 14:30 and 00:00 of one day give the same
// answer. The query applies the lower bound of the day, and the loop applies the upper bound and
// picks between duplicates. Returns nothing when the day has no record.
std::optional<AttendanceRecord> LocalStorageService::getAttendanceForDate(const QString& employeeId,
                                                                          const DateTime& date) {
  LocalDatabase& db = _getDb();
  // Anywhere in that local day, midnight to the next midnight: a record stored before a clock
  // change or on a day that is not 24 hours long is not at this midnight's exact instant.
  const DateTime midnight = DateTime::local(date.year(), date.month(), date.day());
  const DateTime nextMidnight = midnight.addDays(1);
  auto query = db.attendanceRecords().filter();
  query.ownerUidEqualTo(_ownerUid()).deletedEqualTo();
  AttendanceRecordQueryFilter::employeeIdEqualTo(query, employeeId);
  // greaterThan is strict, so the bound sits one microsecond before midnight: for a day starting
  // at 00:00:00.000000 it is 23:59:59.999999 of the day before. Passing midnight itself would drop
  // a record stored exactly at midnight.
  query.greaterThan(QStringLiteral("date"), midnight.addMicroseconds(-1));
  // A day marked on two devices has two records: the one that stands is the day's.
  std::optional<AttendanceRecord> found;
  for (const AttendanceRecord& record : query.findAll()) {
    // The query has no upper bound, so later days arrive here as well and are dropped. The
    // comparison is strict because a record at the next midnight belongs to the next day. The
    // first record of the day is taken as it is; each later one replaces it only if standsOver
    // says so.
    if (record.date < nextMidnight && (!found || AttendanceDayRecord::standsOver(record, *found))) {
      found = record;
    }
  }
  return found;
}

// Year and month go into the query as given, with no range check, so an impossible month simply
// matches nothing. If two records match, findFirst decides; there is no tie rule such as
// getAttendanceForDate has.
std::optional<EmployeeSalaryMonth> LocalStorageService::getSalaryMonth(const QString& employeeId,
                                                                       qint64 year, qint64 month) {
  LocalDatabase& db = _getDb();
  auto query = db.employeeSalaryMonths().filter();
  query.ownerUidEqualTo(_ownerUid()).deletedEqualTo();
  EmployeeSalaryMonthQueryFilter::employeeIdEqualTo(query, employeeId);
  EmployeeSalaryMonthQueryFilter::yearEqualTo(query, year);
  EmployeeSalaryMonthQueryFilter::monthEqualTo(query, month);
  return query.findFirst();
}
