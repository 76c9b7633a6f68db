// The business-table share of CloudService: paged pulls on the server's change time, and
// de-duplicated, chunked pushes that leave out the rows the database refuses.
#include <QFuture>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

#include "core/latin1_text.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/cloud/cloud_service.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"

namespace {

using Latin1Text::s;

// How one table travels: its name, the key columns that order its pages (the owner is fixed by
// the filter), the conflict key of its upserts, its row forms and the record's key.
template <class T>
struct TableForm {
  QString table;
  QStringList pageKey;
  QString conflictKey;
  std::function<QJsonObject(const T&)> write;
  std::function<T(const QJsonObject&)> read;
  std::function<QString(const T&)> keyOf;
  // Makes the record's key usable where the row left it empty; false when it cannot.
  std::function<bool(T&)> repairKey = [](T&) { return false; };
};

bool hasNonFiniteNumber(const QJsonValue& value) {
  if (value.isDouble()) return !std::isfinite(value.toDouble());
  if (value.isArray()) {
    for (const QJsonValue& element : value.toArray()) {
      if (hasNonFiniteNumber(element)) return true;
    }
  }
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (hasNonFiniteNumber(it.value())) return true;
    }
  }
  return false;
}

template <class T>
void readPulledRows(const TableForm<T>& form, const QJsonArray& rows, PullResult<T>& result) {
  for (const QJsonValue& value : rows) {
    const QJsonObject row = value.toObject();
    try {
      T record = form.read(row);
      if (form.keyOf(record).trimmed().isEmpty() && !form.repairKey(record)) {
        ++result.skippedRows;
        qCWarning(syncLog).noquote() << "Skipped a" << form.table << "row without a key";
        continue;
      }
      result.records.append(std::move(record));
    } catch (const CloudRowError& error) {
      // One bad row must not stop the sync: it is left out here and the rest goes on.
      ++result.skippedRows;
      qCWarning(syncLog).noquote() << "Skipped a" << form.table << "row:" << error.message();
    }
  }
}

// A page of a paged pull whose rows become records on a worker thread while the page before it
// is merged; `end` is where the page ended.
template <class T>
struct PageInReading {
  // The records, or what reading them threw: carried back as it was, so the pull fails on the
  // main thread with the same error as if it had read the page there.
  struct Read {
    PullResult<T> records;
    std::exception_ptr error;
  };
  QFuture<Read> reading;
  PulledPageEnd end;
};

template <class T>
QCoro::Task<PullResult<T>> pullTable(BackendClient& backend, TableForm<T> form, QString ownerId,
                                     DateTime since, PullPages<T> pages = {}) {
  // The server's own change time, not the device's "updated_at": a row written late with an
  // old device time is still newer than the cursor. Each page becomes records as it comes, so
  // a large table never sits in memory as JSON; with a sink, not as records either.
  PullResult<T> result;
  // With a sink, a page's rows are read (parsed, then made records) on a worker while the main
  // thread merges the page before; pages still reach the sink whole, one at a time and in order.
  std::optional<PageInReading<T>> pending;
  const auto handOnPending = [&] {
    if (!pending) return;
    PageInReading<T> page = std::move(*pending);
    pending.reset();
    typename PageInReading<T>::Read read = page.reading.takeResult();
    if (read.error) std::rethrow_exception(read.error);
    PullResult<T>& one = read.records;
    result.skippedRows += one.skippedRows;
    pages.onPage(one.records, page.end);
  };
  const auto takePage = [&](TablePageText& page) {
    if (!pages.onPage) {
      readPulledRows(form, TableQuery::rowsOf(page.rows), result);
      return;
    }
    PulledPageEnd end{{}, page.serverTime};
    if (page.rowCount > 0) {
      for (const QString& column : form.pageKey) end.afterKey.append(page.lastRow.value(column));
    }
    QFuture<typename PageInReading<T>::Read> reading =
        QtConcurrent::run([form, text = std::move(page.rows)] {
          typename PageInReading<T>::Read read;
          try {
            readPulledRows(form, TableQuery::rowsOf(text), read.records);
          } catch (...) {
            read.error = std::current_exception();
          }
          return read;
        });
    handOnPending();
    pending = PageInReading<T>{std::move(reading), std::move(end)};
  };
  try {
    result.serverTime =
        co_await backend.from(form.table)
            .select()
            .eq(s("owner_uid"), ownerId)
            .gte(s("server_changed_at"), since)
            .fetchPageTextsWithServerTime(form.pageKey, backend.config().pullPageSize, takePage,
                                          pages.startAfter);
  } catch (...) {
    // A later page failed: the pages read before it are merged all the same, so a cut pull
    // keeps every page it read, as when each was merged the moment it came.
    handOnPending();
    throw;
  }
  handOnPending();
  co_return result;
}

// A refusal that belongs to the rows sent (a key another owner holds, a value the database
// rejects), as opposed to a request that could not work for any row.
bool isRowRefusal(const DatabaseError& error) {
  if (error.httpStatus() == 401 || error.httpStatus() == 404) return false;
  // QV110: the device missed a reset of the owner's data; no row of it may go until it clears.
  if (error.code() == QLatin1String("42703") || error.code() == QLatin1String("QV102") ||
      error.code() == QLatin1String("QV110")) {
    return false;
  }
  return error.httpStatus() >= 400 && error.httpStatus() < 500;
}

struct ChunkSender {
  BackendClient& backend;
  QString table;
  QString conflictKey;
  PushResult& result;

  // Sends the rows; when the database refuses them, halves the list until the refused rows
  // are alone, and leaves those out.
  QCoro::Task<> send(QJsonArray rows, QStringList keys) {
    try {
      const QStringList notApplied =
          co_await backend.from(table).upsertListingNotApplied(rows, conflictKey);
      result.sentRows += static_cast<int>(rows.size());
      for (const QString& key : notApplied) result.notApplied.append({table, key});
      co_return;
    } catch (const DatabaseError& error) {
      if (!isRowRefusal(error)) throw;
      if (rows.size() == 1) {
        refuse(keys.first(), error.code() + QLatin1String(": ") + error.message());
        co_return;
      }
    }
    const qsizetype half = rows.size() / 2;
    QJsonArray front, back;
    for (qsizetype index = 0; index < rows.size(); ++index) {
      (index < half ? front : back).append(rows.at(index));
    }
    co_await send(front, keys.mid(0, half));
    co_await send(back, keys.mid(half));
  }

  void refuse(const QString& key, const QString& reason) {
    qCWarning(syncLog).noquote() << "The cloud refused" << table << "row" << key << "-" << reason;
    result.refused.append(RefusedCloudRow{table, key, reason});
  }
};

template <class T>
QCoro::Task<PushResult> pushRecords(BackendClient& backend, TableForm<T> form, QList<T> records) {
  PushResult result;
  if (records.isEmpty()) co_return result;
  ChunkSender sender{backend, form.table, form.conflictKey, result};
  QJsonArray rows;
  QStringList keys;
  for (const T& record : records) {
    const QJsonObject row = form.write(record);
    if (hasNonFiniteNumber(row)) {
      // JSON has no such number; the row could never be stored.
      sender.refuse(form.keyOf(record), s("a number that is not finite"));
      continue;
    }
    rows.append(row);
    keys.append(form.keyOf(record));
  }
  const int chunkSize = backend.config().pushChunkSize;
  for (qsizetype start = 0; start < rows.size(); start += chunkSize) {
    QJsonArray chunk;
    for (qsizetype index = start; index < std::min<qsizetype>(rows.size(), start + chunkSize);
         ++index) {
      chunk.append(rows.at(index));
    }
    co_await sender.send(chunk, keys.mid(start, chunkSize));
  }
  co_return result;
}

template <class T>
QList<T> dedupeByKeyAndUpdate(const QList<T>& records, const TableForm<T>& form) {
  return CloudService::_dedupeLatest(records, form.keyOf,
                                     [](const T& record) { return record.updatedAt; });
}

// ---- the forms of the sixteen tables: one specialization per kind

template <class T>
TableForm<T> formOf();

template <>
TableForm<Party> formOf<Party>() {
  return {s("parties"),
          {s("party_id")},
          s("party_id"),
          &CloudService::_partyToMap,
          &CloudService::_partyFromMap,
          [](const Party& r) { return r.partyId; }};
}
template <>
TableForm<Customer> formOf<Customer>() {
  return {s("customers"),
          {s("customer_id")},
          s("customer_id"),
          &CloudService::_customerToMap,
          &CloudService::_customerFromMap,
          [](const Customer& r) { return r.customerId; }};
}
template <>
TableForm<Item> formOf<Item>() {
  return {s("items"),
          {s("item_id")},
          s("item_id"),
          &CloudService::_itemToMap,
          &CloudService::_itemFromMap,
          [](const Item& r) { return r.itemId; }};
}
template <>
TableForm<Purchase> formOf<Purchase>() {
  return {s("purchases"),
          {s("purchase_id")},
          s("purchase_id"),
          &CloudService::_purchaseToMap,
          &CloudService::_purchaseFromMap,
          [](const Purchase& r) { return r.purchaseId; }};
}
template <>
TableForm<Sale> formOf<Sale>() {
  return {s("sales"),
          {s("sale_id")},
          s("sale_id"),
          &CloudService::_saleToMap,
          &CloudService::_saleFromMap,
          [](const Sale& r) { return r.saleId; }};
}
template <>
TableForm<Payment> formOf<Payment>() {
  return {s("payments"),
          {s("payment_id")},
          s("payment_id"),
          &CloudService::_paymentToMap,
          &CloudService::_paymentFromMap,
          [](const Payment& r) { return r.paymentId; }};
}
template <>
TableForm<FactoryExpense> formOf<FactoryExpense>() {
  return {s("factory_expenses"),
          {s("factory_expense_id")},
          s("factory_expense_id"),
          &CloudService::_factoryExpenseToMap,
          &CloudService::_factoryExpenseFromMap,
          [](const FactoryExpense& r) { return r.factoryExpenseId; }};
}
template <>
TableForm<CustomerPaymentEntry> formOf<CustomerPaymentEntry>() {
  return {s("customer_payment_entries"),
          {s("payment_id")},
          s("payment_id"),
          &CloudService::_cpeToMap,
          &CloudService::_cpeFromMap,
          [](const CustomerPaymentEntry& r) { return r.paymentId; }};
}
template <>
TableForm<Employee> formOf<Employee>() {
  return {s("employees"),      {s("employee_id")},
          s("employee_id"),    [](const Employee& r) { return r.toJson(); },
          &Employee::fromJson, [](const Employee& r) { return r.employeeId; }};
}
template <>
TableForm<AttendanceRecord> formOf<AttendanceRecord>() {
  return {s("attendance_records"),     {s("attendance_id")},
          s("attendance_id"),          [](const AttendanceRecord& r) { return r.toJson(); },
          &AttendanceRecord::fromJson, [](const AttendanceRecord& r) { return r.attendanceId; }};
}
template <>
TableForm<EmployeeSalaryMonth> formOf<EmployeeSalaryMonth>() {
  return {
      s("employee_salary_months"),    {s("salary_month_id")},
      s("salary_month_id"),           [](const EmployeeSalaryMonth& r) { return r.toJson(); },
      &EmployeeSalaryMonth::fromJson, [](const EmployeeSalaryMonth& r) { return r.salaryMonthId; }};
}
template <>
TableForm<StockBatch> formOf<StockBatch>() {
  return {s("stock_batches"),
          {s("batch_id")},
          s("batch_id"),
          &CloudService::_stockBatchToMap,
          &CloudService::_stockBatchFromMap,
          [](const StockBatch& r) { return r.batchId; }};
}
template <>
TableForm<StockMovement> formOf<StockMovement>() {
  return {s("stock_movements"),
          {s("movement_id")},
          s("movement_id"),
          &CloudService::_stockMovementToMap,
          &CloudService::_stockMovementFromMap,
          [](const StockMovement& r) { return r.movementId; }};
}
template <>
TableForm<CustomerItemPrice> formOf<CustomerItemPrice>() {
  TableForm<CustomerItemPrice> form{s("customer_item_prices"),
                                    {s("customer_key"), s("item_id")},
                                    s("owner_uid,customer_key,item_id"),
                                    &CloudService::_customerItemPriceToMap,
                                    &CloudService::_customerItemPriceFromMap,
                                    [](const CustomerItemPrice& r) { return r.priceId; }};
  // A price is found by its customer and item; the local key follows from them.
  form.repairKey = [](CustomerItemPrice& price) {
    if (price.customerKey.trimmed().isEmpty() || price.itemId.trimmed().isEmpty()) return false;
    price.priceId =
        LocalStorageService::customerItemPriceId(price.ownerUid, price.customerKey, price.itemId);
    return true;
  };
  return form;
}
template <>
TableForm<ItemEditHistory> formOf<ItemEditHistory>() {
  return {s("item_edit_history"),
          {s("edit_id")},
          s("edit_id"),
          &CloudService::_itemEditHistoryToMap,
          &CloudService::_itemEditHistoryFromMap,
          [](const ItemEditHistory& r) { return r.editId; }};
}
template <>
TableForm<PartyBalanceEntry> formOf<PartyBalanceEntry>() {
  return {s("party_balance_entries"),
          {s("party_id")},
          {},
          [](const PartyBalanceEntry& r) {
            return CloudService::_partyBalanceEntryToMap(r, r.ownerUid);
          },
          &CloudService::_partyBalanceEntryFromMap,
          [](const PartyBalanceEntry& r) { return r.partyId; }};
}

// The kinds that keep the latest change of each key and push it.
template <class T>
QCoro::Task<PushResult> pushLatest(BackendClient& backend, const QList<T>& records) {
  const TableForm<T> form = formOf<T>();
  return pushRecords(backend, form, dedupeByKeyAndUpdate(records, form));
}

}  // namespace

// ---------------------------------------------------------------- pulls

QCoro::Task<PullResult<Party>> CloudService::pullParties(QString ownerId, DateTime since) {
  return pullTable(*backend_, formOf<Party>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<Customer>> CloudService::pullCustomers(QString ownerId, DateTime since) {
  return pullTable(*backend_, formOf<Customer>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<Item>> CloudService::pullItems(QString ownerId, DateTime since) {
  return pullTable(*backend_, formOf<Item>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<Purchase>> CloudService::pullPurchases(QString ownerId, DateTime since) {
  return pullTable(*backend_, formOf<Purchase>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<Sale>> CloudService::pullSales(QString ownerId, DateTime since) {
  return pullTable(*backend_, formOf<Sale>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<Payment>> CloudService::pullPayments(QString ownerId, DateTime since) {
  return pullTable(*backend_, formOf<Payment>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<FactoryExpense>> CloudService::pullFactoryExpenses(QString ownerId,
                                                                          DateTime since) {
  return pullTable(*backend_, formOf<FactoryExpense>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<CustomerPaymentEntry>> CloudService::pullCustomerPaymentEntries(
    QString ownerId, DateTime since) {
  return pullTable(*backend_, formOf<CustomerPaymentEntry>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<Employee>> CloudService::pullEmployees(QString ownerId, DateTime since) {
  return pullTable(*backend_, formOf<Employee>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<AttendanceRecord>> CloudService::pullAttendanceRecords(QString ownerId,
                                                                              DateTime since) {
  return pullTable(*backend_, formOf<AttendanceRecord>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<EmployeeSalaryMonth>> CloudService::pullSalaryMonths(QString ownerId,
                                                                            DateTime since) {
  return pullTable(*backend_, formOf<EmployeeSalaryMonth>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<StockBatch>> CloudService::pullStockBatches(QString ownerId,
                                                                   DateTime since) {
  return pullTable(*backend_, formOf<StockBatch>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<StockMovement>> CloudService::pullStockMovements(QString ownerId,
                                                                        DateTime since) {
  return pullTable(*backend_, formOf<StockMovement>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<CustomerItemPrice>> CloudService::pullCustomerItemPrices(QString ownerId,
                                                                                DateTime since) {
  return pullTable(*backend_, formOf<CustomerItemPrice>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<ItemEditHistory>> CloudService::pullItemEditHistory(QString ownerId,
                                                                           DateTime since) {
  return pullTable(*backend_, formOf<ItemEditHistory>(), std::move(ownerId), since);
}
QCoro::Task<PullResult<PartyBalanceEntry>> CloudService::pullPartyBalanceEntries(QString ownerId,
                                                                                 DateTime since) {
  return pullTable(*backend_, formOf<PartyBalanceEntry>(), std::move(ownerId), since);
}

template <class T>
QCoro::Task<PullResult<T>> CloudService::pullPaged(QString ownerId, DateTime since,
                                                   PullPages<T> pages) {
  return pullTable(*backend_, formOf<T>(), std::move(ownerId), since, std::move(pages));
}

template <class T>
QString CloudService::pullTableName() {
  return formOf<T>().table;
}

#define QUORVANE_PULL_PAGED(T)                                                                     \
  template QCoro::Task<PullResult<T>> CloudService::pullPaged<T>(QString, DateTime, PullPages<T>); \
  template QString CloudService::pullTableName<T>();
QUORVANE_PULL_PAGED(Party)
QUORVANE_PULL_PAGED(Customer)
QUORVANE_PULL_PAGED(Item)
QUORVANE_PULL_PAGED(Purchase)
QUORVANE_PULL_PAGED(Sale)
QUORVANE_PULL_PAGED(Payment)
QUORVANE_PULL_PAGED(FactoryExpense)
QUORVANE_PULL_PAGED(CustomerPaymentEntry)
QUORVANE_PULL_PAGED(Employee)
QUORVANE_PULL_PAGED(AttendanceRecord)
QUORVANE_PULL_PAGED(EmployeeSalaryMonth)
QUORVANE_PULL_PAGED(StockBatch)
QUORVANE_PULL_PAGED(StockMovement)
QUORVANE_PULL_PAGED(CustomerItemPrice)
QUORVANE_PULL_PAGED(ItemEditHistory)
QUORVANE_PULL_PAGED(PartyBalanceEntry)
#undef QUORVANE_PULL_PAGED

// ---------------------------------------------------------------- pushes

QCoro::Task<PushResult> CloudService::pushParties(QList<Party> records) {
  return pushLatest(*backend_, records);
}
QCoro::Task<PushResult> CloudService::pushCustomers(QList<Customer> records) {
  return pushLatest(*backend_, records);
}
QCoro::Task<PushResult> CloudService::pushItems(QList<Item> records) {
  return pushLatest(*backend_, records);
}
QCoro::Task<PushResult> CloudService::pushPurchases(QList<Purchase> records) {
  return pushLatest(*backend_, records);
}
QCoro::Task<PushResult> CloudService::pushSales(QList<Sale> records) {
  return pushLatest(*backend_, records);
}
QCoro::Task<PushResult> CloudService::pushPayments(QList<Payment> records) {
  return pushLatest(*backend_, records);
}
QCoro::Task<PushResult> CloudService::pushFactoryExpenses(QList<FactoryExpense> records) {
  return pushLatest(*backend_, records);
}
QCoro::Task<PushResult> CloudService::pushCustomerPaymentEntries(
    QList<CustomerPaymentEntry> records) {
  return pushLatest(*backend_, records);
}
QCoro::Task<PushResult> CloudService::pushEmployees(QList<Employee> records) {
  return pushLatest(*backend_, records);
}
QCoro::Task<PushResult> CloudService::pushAttendanceRecords(QList<AttendanceRecord> records) {
  return pushLatest(*backend_, records);
}
QCoro::Task<PushResult> CloudService::pushSalaryMonths(QList<EmployeeSalaryMonth> records) {
  return pushLatest(*backend_, records);
}
QCoro::Task<PushResult> CloudService::pushStockBatches(QList<StockBatch> records) {
  return pushLatest(*backend_, records);
}
QCoro::Task<PushResult> CloudService::pushStockMovements(QList<StockMovement> records) {
  return pushLatest(*backend_, records);
}
QCoro::Task<PushResult> CloudService::pushCustomerItemPrices(QList<CustomerItemPrice> records) {
  return pushRecords(*backend_, formOf<CustomerItemPrice>(), dedupeCustomerItemPrices(records));
}

QList<CustomerItemPrice> CloudService::dedupeCustomerItemPrices(
    const QList<CustomerItemPrice>& prices) {
  // The server's conflict key as one text; the unit separator does not occur in these keys.
  return _dedupeLatest(
      prices,
      [](const CustomerItemPrice& r) {
        return r.ownerUid + QChar(0x1f) + r.customerKey + QChar(0x1f) + r.itemId;
      },
      [](const CustomerItemPrice& r) { return r.updatedAt; });
}
QCoro::Task<PushResult> CloudService::pushItemEditHistory(QList<ItemEditHistory> records) {
  const auto form = formOf<ItemEditHistory>();
  const QList<ItemEditHistory> kept =
      _dedupeLatest(records, form.keyOf, [](const ItemEditHistory& r) { return r.editedAt; });
  return pushRecords(*backend_, form, kept);
}
