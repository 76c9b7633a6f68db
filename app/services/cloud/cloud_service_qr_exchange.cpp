// The code-login share of CloudService: the owner snapshot and the delta a staff device
// exchanges through its session token.
#include <QHash>
#include <QJsonArray>
#include <functional>

#include "core/latin1_text.h"
#include "models/cloud_row_reader.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_refusal.h"
#include "services/cloud/cloud_service.h"
#include "services/cloud/session_view.h"
#include "services/cloud/sync_log.h"

namespace {

using Latin1Text::s;

// The list under `key`: missing or null is empty; anything but a list of maps raises.
QJsonArray listOf(const QJsonObject& reply, const QString& key) {
  // A missing key reads as Undefined and an explicit null as Null, and both are accepted as an
  // empty list.
  const QJsonValue value = reply.value(key);
  if (value.isUndefined() || value.isNull()) return {};
  if (!value.isArray()) {
    throw CloudRefusal(s("pull_owner_snapshot: \"") + key + s("\" is not a list"));
  }
  const QJsonArray rows = value.toArray();
  // One element of the wrong kind refuses the whole reply. That is stricter than readRows, which
  // skips a single map it cannot read, because a non-map element means the payload's shape itself
  // is wrong.
  for (const QJsonValue& row : rows) {
    if (!row.isObject()) {
      throw CloudRefusal(s("pull_owner_snapshot: an element of \"") + key + s("\" is not a map"));
    }
  }
  return rows;
}

// The snapshot's lists, in the order the server sends them.
const char* const kSnapshotLists[] = {"parties",
                                      "customers",
                                      "items",
                                      "purchases",
                                      "sales",
                                      "payments",
                                      "factory_expenses",
                                      "customer_payment_entries",
                                      "employees",
                                      "attendance_records",
                                      "employee_salary_months",
                                      "stock_batches",
                                      "stock_movements",
                                      "customer_item_prices",
                                      "item_edit_history",
                                      "party_balance_entries",
                                      "qr_login_tokens",
                                      "roles",
                                      "app_users",
                                      "role_permissions",
                                      "user_permission_overrides"};

// Turns one list of the reply into records. A row that raises CloudRowError or has a blank key is
// logged and skipped, so one bad row does not cost the rest. The refusal from listOf is raised
// outside the try and therefore ends the pull.
template <class T>
QList<T> readRows(const QJsonObject& reply, const QString& key,
                  const std::function<T(const QJsonObject&)>& read,
                  const std::function<QString(const T&)>& keyOf) {
  QList<T> records;
  for (const QJsonValue& value : listOf(reply, key)) {
    try {
      T record = read(value.toObject());
      // An empty `keyOf` switches the key check off, which is how readAccessRows calls this.
      // Testing it first matters, as calling an empty std::function throws.
      if (keyOf && keyOf(record).trimmed().isEmpty()) {
        qCWarning(syncLog).noquote() << "Skipped a" << key << "row without a key";
        continue;
      }
      records.append(std::move(record));
    } catch (const CloudRowError& error) {
      qCWarning(syncLog).noquote() << "Skipped a" << key << "row:" << error.message();
    }
  }
  return records;
}

// Writes one table of the delta. `T` is named at each call because it cannot be deduced through
// std::function from a plain function pointer.
template <class T>
void appendRows(QJsonObject& changes, const char* key, const QList<T>& rows,
                const std::function<QJsonObject(const T&)>& write) {
  // An empty table gets no entry at all, so an empty `changes` object means there is nothing to
  // push. pushOwnerDeltaForQR relies on that.
  if (rows.isEmpty()) return;
  QJsonArray array;
  for (const T& row : rows) array.append(write(row));
  changes.insert(QLatin1String(key), array);
}

// The page a reply carries; a refusal raises, and a forbidden one ends the staff session.
QJsonObject acceptedSnapshotPage(const QJsonValue& reply) {
  if (!reply.isObject()) throw CloudRefusal(s("pull_owner_snapshot returned invalid payload"));
  const QJsonObject page = reply.toObject();
  if (!CloudService::isOkReply(reply)) {
    // "forbidden" raises its own type so that a caller can tell an ended staff session from an
    // ordinary refusal of the snapshot.
    if (page.value(s("reason")) == QJsonValue(s("forbidden"))) {
      throw StaffSessionEnded(s("pull_owner_snapshot rejected: forbidden"));
    }
    throw CloudRefusal::rejected(s("pull_owner_snapshot"), page.value(s("reason")), s("unknown"));
  }
  return page;
}

// Appends each list of a later page to the same list of the answer so far.
void joinSnapshotPage(QJsonObject& answer, const QJsonObject& page) {
  // Joins only the known lists; server_ts, user_settings and closed_lists keep the values of the
  // first page. Two parties in the answer and three in the page give five, in that order. A list
  // absent from both ends up as an empty array.
  for (const char* list : kSnapshotLists) {
    const QString key = QLatin1String(list);
    QJsonArray joined = listOf(answer, key);
    for (const QJsonValue& row : listOf(page, key)) joined.append(row);
    answer.insert(key, joined);
  }
}

// Each reader comes with a function that names the record's key, so rows that could not be
// identified later are dropped here. The list names must match kSnapshotLists: a list read here
// but absent there would keep only its first page.
BusinessRows readBusinessRows(const QJsonObject& answer) {
  using C = CloudService;
  BusinessRows rows;
  rows.parties = readRows<Party>(answer, s("parties"), &C::_partyFromMap,
                                 [](const Party& r) { return r.partyId; });
  rows.customers = readRows<Customer>(answer, s("customers"), &C::_customerFromMap,
                                      [](const Customer& r) { return r.customerId; });
  rows.items =
      readRows<Item>(answer, s("items"), &C::_itemFromMap, [](const Item& r) { return r.itemId; });
  rows.purchases = readRows<Purchase>(answer, s("purchases"), &C::_purchaseFromMap,
                                      [](const Purchase& r) { return r.purchaseId; });
  rows.sales =
      readRows<Sale>(answer, s("sales"), &C::_saleFromMap, [](const Sale& r) { return r.saleId; });
  rows.payments = readRows<Payment>(answer, s("payments"), &C::_paymentFromMap,
                                    [](const Payment& r) { return r.paymentId; });
  rows.factoryExpenses =
      readRows<FactoryExpense>(answer, s("factory_expenses"), &C::_factoryExpenseFromMap,
                               [](const FactoryExpense& r) { return r.factoryExpenseId; });
  rows.customerPaymentEntries =
      readRows<CustomerPaymentEntry>(answer, s("customer_payment_entries"), &C::_cpeFromMap,
                                     [](const CustomerPaymentEntry& r) { return r.paymentId; });
  rows.employees = readRows<Employee>(answer, s("employees"), &Employee::fromJson,
                                      [](const Employee& r) { return r.employeeId; });
  rows.attendanceRecords =
      readRows<AttendanceRecord>(answer, s("attendance_records"), &AttendanceRecord::fromJson,
                                 [](const AttendanceRecord& r) { return r.attendanceId; });
  rows.salaryMonths = readRows<EmployeeSalaryMonth>(
      answer, s("employee_salary_months"), &EmployeeSalaryMonth::fromJson,
      [](const EmployeeSalaryMonth& r) { return r.salaryMonthId; });
  rows.stockBatches = readRows<StockBatch>(answer, s("stock_batches"), &C::_stockBatchFromMap,
                                           [](const StockBatch& r) { return r.batchId; });
  rows.stockMovements =
      readRows<StockMovement>(answer, s("stock_movements"), &C::_stockMovementFromMap,
                              [](const StockMovement& r) { return r.movementId; });
  rows.customerItemPrices =
      readRows<CustomerItemPrice>(answer, s("customer_item_prices"), &C::_customerItemPriceFromMap,
                                  [](const CustomerItemPrice& r) { return r.priceId; });
  rows.itemEditHistory =
      readRows<ItemEditHistory>(answer, s("item_edit_history"), &C::_itemEditHistoryFromMap,
                                [](const ItemEditHistory& r) { return r.editId; });
  // Balances are identified by party id here, so an entry without a party is skipped.
  rows.partyBalanceEntries =
      readRows<PartyBalanceEntry>(answer, s("party_balance_entries"), &C::_partyBalanceEntryFromMap,
                                  [](const PartyBalanceEntry& r) { return r.partyId; });
  return rows;
}

// These five lists pass no key function, so a row is dropped only when its reader raises
// CloudRowError.
AccessRows readAccessRows(const QJsonObject& answer) {
  using C = CloudService;
  AccessRows access;
  access.loginTokens =
      readRows<QRLoginToken>(answer, s("qr_login_tokens"), &C::_qrTokenFromMap, {});
  access.roles = readRows<Role>(answer, s("roles"), &C::_roleFromMap, {});
  access.appUsers = readRows<AppUser>(answer, s("app_users"), &C::_appUserFromMap, {});
  access.rolePermissions =
      readRows<RolePermission>(answer, s("role_permissions"), &C::_rolePermissionFromMap, {});
  access.userPermissionOverrides = readRows<UserPermissionOverride>(
      answer, s("user_permission_overrides"), &C::_userOverrideFromMap, {});
  return access;
}

OwnerSyncSnapshot snapshotFromAnswer(const QJsonObject& answer) {
  OwnerSyncSnapshot snapshot;
  const QJsonValue serverTs = answer.value(s("server_ts"));
  // Without a text server_ts the snapshot keeps its default serverTime; the rows are still read.
  if (serverTs.isString()) snapshot.serverTime = DateTime::parse(serverTs.toString());
  snapshot.rows = readBusinessRows(answer);
  snapshot.access = readAccessRows(answer);
  const QJsonValue settings = answer.value(s("user_settings"));
  if (settings.isObject()) snapshot.userSettings = settings.toObject();
  // A missing or non-list value turns into an empty array, so the loop simply does not run, and
  // entries that are not text are ignored.
  for (const QJsonValue& list : answer.value(s("closed_lists")).toArray()) {
    if (list.isString()) snapshot.closedLists.append(list.toString());
  }
  return snapshot;
}

}  // namespace

// Fetches page after page and converts them to records once the last one is in. A refusal on any
// page raises and discards the pages already joined, so the caller gets the full snapshot or none.
QCoro::Task<OwnerSyncSnapshot> CloudService::pullOwnerSnapshotForQR(QString ownerId,
                                                                    DateTime since) {
  // A large book would make one reply of every list hundreds of MB: the snapshot comes in pages
  // of at most the pull page size, each list's rows joined here. The first page's server time
  // is the cursor, so a row changed while the pages come is fetched again next time.
  QJsonObject answer;
  // Starts as JSON null, which is not an object, so the first request carries no p_page_after.
  // Later it holds the previous reply's next_page, sent back unchanged.
  QJsonValue pageAfter;
  for (bool first = true;; first = false) {
    QJsonObject arguments;
    arguments.insert(s("p_owner_uid"), ownerId);
    arguments.insert(s("p_since"), since.toCloudText());
    arguments.insert(s("p_token"), session_->qrToken().value_or(QString()));
    arguments.insert(s("p_token_user_id"), session_->qrTokenUserId().value_or(QString()));
    arguments.insert(s("p_page_size"), backend_->config().pullPageSize);
    if (pageAfter.isObject()) arguments.insert(s("p_page_after"), pageAfter);
    const QJsonValue reply = co_await callProcedure(s("pull_owner_snapshot"), arguments);
    const QJsonObject page = acceptedSnapshotPage(reply);
    if (first) {
      // The first page is taken whole, which brings in the values that are not lists, among them
      // the server time used as the cursor. Later pages add rows only.
      answer = page;
    } else {
      joinSnapshotPage(answer, page);
    }
    const QJsonValue next = page.value(s("next_page"));
    // A next_page that is missing, null or not a map marks the last page.
    if (!next.isObject()) break;
    // The same position twice in a row means the server made no progress, and without this check
    // the loop would request that page forever. The first page cannot trip it, because an object
    // never equals the initial null.
    if (next == pageAfter) throw CloudRefusal(s("pull_owner_snapshot returned invalid payload"));
    pageAfter = next;
  }
  co_return snapshotFromAnswer(answer);
}

// Builds the p_changes map, table name to rows. Party balances are left out because
// pushOwnerDeltaForQR sends them through a separate procedure; sales, customer payment entries and
// customer item prices in `delta` are not written either. A table added here also needs its key
// column in deltaKeyColumn, or a refused row of it cannot be taken out.
QJsonObject CloudService::ownerDeltaChanges(const BusinessRows& delta) {
  QJsonObject changes;
  appendRows<Party>(changes, "parties", delta.parties, &_partyToMap);
  appendRows<Customer>(changes, "customers", delta.customers, &_customerToMap);
  appendRows<Item>(changes, "items", delta.items, &_itemToMap);
  appendRows<Purchase>(changes, "purchases", delta.purchases, &_purchaseToMap);
  appendRows<Payment>(changes, "payments", delta.payments, &_paymentToMap);
  appendRows<FactoryExpense>(changes, "factory_expenses", delta.factoryExpenses,
                             &_factoryExpenseToMap);
  appendRows<Employee>(changes, "employees", delta.employees, &Employee::toJson);
  appendRows<AttendanceRecord>(changes, "attendance_records", delta.attendanceRecords,
                               &AttendanceRecord::toJson);
  appendRows<EmployeeSalaryMonth>(changes, "employee_salary_months", delta.salaryMonths,
                                  &EmployeeSalaryMonth::toJson);
  appendRows<StockBatch>(changes, "stock_batches", delta.stockBatches, &_stockBatchToMap);
  appendRows<StockMovement>(changes, "stock_movements", delta.stockMovements, &_stockMovementToMap);
  appendRows<ItemEditHistory>(changes, "item_edit_history", delta.itemEditHistory,
                              &_itemEditHistoryToMap);
  return changes;
}

namespace {

// The key column of each table a delta carries: the server names a refused row by it.
QString deltaKeyColumn(const QString& table) {
  // Built once, on the first call, and shared by later ones.
  static const QHash<QString, QString> columns{{s("parties"), s("party_id")},
                                               {s("customers"), s("customer_id")},
                                               {s("items"), s("item_id")},
                                               {s("purchases"), s("purchase_id")},
                                               {s("payments"), s("payment_id")},
                                               {s("factory_expenses"), s("factory_expense_id")},
                                               {s("employees"), s("employee_id")},
                                               {s("attendance_records"), s("attendance_id")},
                                               {s("employee_salary_months"), s("salary_month_id")},
                                               {s("stock_batches"), s("batch_id")},
                                               {s("stock_movements"), s("movement_id")},
                                               {s("item_edit_history"), s("edit_id")}};
  // An unknown table gives an empty string, which removeDeltaRow treats as a row it cannot find.
  return columns.value(table);
}

// Takes the named row out of the changes; false when no such row is there.
bool removeDeltaRow(QJsonObject& changes, const QString& table, const QString& key) {
  const QString column = deltaKeyColumn(table);
  // Without a known table, a key and a list to search there is nothing to remove. Returning false
  // makes _pushDeltaPartForQR give up instead of sending the same changes again.
  if (column.isEmpty() || key.isEmpty() || !changes.value(table).isArray()) return false;
  QJsonArray kept;
  bool removed = false;
  for (const QJsonValue& row : changes.value(table).toArray()) {
    // A key column that is missing or not text reads as an empty string, which cannot equal `key`
    // since that was checked above. If several rows share the key, all of them go.
    if (row.toObject().value(column).toString() == key) {
      removed = true;
    } else {
      kept.append(row);
    }
  }
  if (!removed) return false;
  // The table goes with its last row. Left as an empty list, it would keep `changes` from ever
  // being empty, which is what ends the resend loop, and it would make pushOwnerDeltaForQR count
  // the table as sent.
  if (kept.isEmpty()) {
    changes.remove(table);
  } else {
    changes.insert(table, kept);
  }
  return true;
}

// Rows per delta call: well within the rows and bytes the cloud takes in one call.
constexpr int kDeltaRowsPerCall = 500;

// The changes cut into parts of at most `rowsPerPart` rows, the tables in the order the cloud
// writes them within a call (by name), so an earlier part never waits for a later one.
QList<QJsonObject> deltaParts(const QJsonObject& changes, int rowsPerPart) {
  // Fills one part across table borders before starting the next. With 500 rows per part, 300
  // customers and 450 items become a first part of 300 customers and 200 items and a second of 250
  // items. `rowsPerPart` must be above zero: with zero, each row would first close an empty part.
  QList<QJsonObject> parts;
  QJsonObject part;
  int rows = 0;
  for (auto table = changes.begin(); table != changes.end(); ++table) {
    QJsonArray slice;
    for (const QJsonValue& row : table.value().toArray()) {
      // Tested before a row is added, so a part is closed only when another row needs space.
      // Exactly 500 rows therefore give one part and no empty one behind it.
      if (rows == rowsPerPart) {
        // The slice is empty when the limit was reached by the last row of the previous table;
        // inserting it would put an empty list into the finished part.
        if (!slice.isEmpty()) part.insert(table.key(), slice);
        parts.append(part);
        part = {};
        slice = {};
        rows = 0;
      }
      slice.append(row);
      ++rows;
    }
    // Stores what this table has in the open part. `rows` is not reset here, as the next table
    // continues filling the same part.
    if (!slice.isEmpty()) part.insert(table.key(), slice);
  }
  if (!part.isEmpty()) parts.append(part);
  return parts;
}

// The rows a delta's answer names as not applied, table by table.
QList<NotAppliedCloudRow> notAppliedRows(const QJsonObject& reply) {
  // A reply without "not_applied" gives an empty list, since a missing value converts to an empty
  // object. A key that is not text comes through as an empty string.
  QList<NotAppliedCloudRow> rows;
  const QJsonObject tables = reply.value(s("not_applied")).toObject();
  for (auto table = tables.begin(); table != tables.end(); ++table) {
    for (const QJsonValue& key : table.value().toArray())
      rows.append({table.key(), key.toString()});
  }
  return rows;
}

}  // namespace

// Sends the parts one at a time, then the balances. False means that a call failed or was refused
// as a whole; parts accepted before that are not undone here. True can still leave rows behind:
// those are listed in `outcome`, which may be null but otherwise has to stay alive until the
// coroutine ends.
QCoro::Task<bool> CloudService::pushOwnerDeltaForQR(QString tokenUserId, QString ownerId,
                                                    QString token, BusinessRows delta,
                                                    PushResult* outcome) {
  const QJsonObject changes = ownerDeltaChanges(delta);
  // With no rows to send the balances are not replaced either, even if `delta` carries some.
  if (changes.isEmpty()) co_return true;
  bool balancesChanged = false;
  for (const QJsonObject& part : deltaParts(changes, kDeltaRowsPerCall)) {
    const std::optional<QJsonObject> sent =
        co_await _pushDeltaPartForQR(tokenUserId, ownerId, token, part, outcome);
    // No value means the part failed. An empty object is different: every row was refused and
    // taken out one by one, and the remaining parts still go.
    if (!sent) co_return false;
    // Looks at what was left of the part after refusals, not at what was meant to go. If the only
    // payment was refused, its table is gone from `sent` and does not call for new balances.
    balancesChanged =
        balancesChanged || sent->contains(s("purchases")) || sent->contains(s("payments"));
  }
  if (!balancesChanged) co_return true;
  // Comes after the last part, so the balances are replaced once, however many parts held
  // purchases or payments.
  const bool replaced = co_await _replacePartyBalanceEntriesForQR(tokenUserId, ownerId,
                                                                  delta.partyBalanceEntries, token);
  co_return replaced;
}

// Sends one part until it is accepted or nothing is left of it, and returns the rows that
// remained. The loop must end, because each further round follows the removal of at least one row:
// a part of 500 with two refused rows takes three calls and returns 498. `changes` is a copy, so
// the caller's part stays as it was.
QCoro::Task<std::optional<QJsonObject>> CloudService::_pushDeltaPartForQR(
    QString tokenUserId, QString ownerId, QString token, QJsonObject changes, PushResult* outcome) {
  // One row the server refuses (a right the staff user lost while it waited) must not hold the
  // rest back in every run: the refusal names it, and the rest goes again without it.
  while (!changes.isEmpty()) {
    QJsonObject arguments;
    arguments.insert(s("p_owner_uid"), ownerId);
    arguments.insert(s("p_actor_user_id"), tokenUserId);
    arguments.insert(s("p_token"), token);
    arguments.insert(s("p_changes"), changes);
    QJsonValue reply;
    // The try covers the call alone, so the StaffSessionEnded raised further down reaches the
    // caller instead of being turned into a failed part.
    try {
      reply = co_await callProcedure(s("push_owner_delta"), arguments);
    } catch (const std::exception& error) {
      qCWarning(syncLog).noquote() << "push_owner_delta failed:" << error.what();
      co_return std::nullopt;
    }
    if (isOkReply(reply)) {
      // Appended rather than assigned, because one `outcome` collects the results of all parts.
      if (outcome) outcome->notApplied.append(notAppliedRows(reply.toObject()));
      break;
    }
    // A reply that is not a map converts to an empty object. Table and key are then empty,
    // removeDeltaRow finds nothing, and the part ends as failed.
    const QJsonObject refusal = reply.toObject();
    const QString reason = refusal.value(s("reason")).toString();
    const QString table = refusal.value(s("table")).toString();
    const QString key = refusal.value(s("key")).toString();
    // "forbidden" without a key concerns the session as a whole. With a key it concerns a single
    // row, which is removed and reported like any other refused row.
    if (key.isEmpty() && reason == QLatin1String("forbidden")) {
      throw StaffSessionEnded(s("push_owner_delta rejected: forbidden"));
    }
    // The refusal names no row that is in this part, so sending it again would change nothing and
    // could repeat without end.
    if (!removeDeltaRow(changes, table, key)) {
      qCWarning(syncLog).noquote() << "push_owner_delta refused:" << reason;
      co_return std::nullopt;
    }
    qCWarning(syncLog).noquote() << "push_owner_delta refused" << table << "row" << key << "-"
                                 << reason << "- sending the rest without it";
    if (outcome) outcome->refused.append(RefusedCloudRow{table, key, reason});
  }
  co_return changes;
}

// Sends the entries as given, without the merging that pushPartyBalanceEntries does, so the caller
// should pass one per party. An empty list is still sent.
QCoro::Task<bool> CloudService::_replacePartyBalanceEntriesForQR(QString tokenUserId,
                                                                 QString ownerId,
                                                                 QList<PartyBalanceEntry> entries,
                                                                 QString token) {
  QJsonArray rows;
  for (const PartyBalanceEntry& entry : entries) {
    rows.append(_partyBalanceEntryToMap(entry, ownerId));
  }
  QJsonObject arguments;
  arguments.insert(s("p_owner_uid"), ownerId);
  arguments.insert(s("p_actor_user_id"), tokenUserId);
  arguments.insert(s("p_token"), token);
  arguments.insert(s("p_rows"), rows);
  try {
    const QJsonValue reply =
        co_await callProcedure(s("replace_party_balance_entries_for_qr"), arguments);
    // A refused reply gives false just as a thrown error does, so the caller sees one kind of
    // failure.
    co_return isOkReply(reply);
  } catch (const std::exception& error) {
    qCWarning(syncLog).noquote() << "replace_party_balance_entries_for_qr failed:" << error.what();
  }
  co_return false;
}
