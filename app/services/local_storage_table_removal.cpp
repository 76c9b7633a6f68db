// Taking whole business tables of one owner off this device when the signed-in session may no
// longer read them. Rows changed after a given time stay, and so do the rows the caller names:
// they may be changes that never reached the cloud, and this device holds their only copy.
#include "services/local_storage_rules.h"
#include "services/local_storage_service.h"

namespace {

// One DELETE per table: the rows go in a single pass, whatever their number. Where some of them
// are to stay whatever their time, the others go by id.
template <class K>
void removeRowsUpTo(db::Collection<K>& collection, const QString& owner, const DateTime& keepAfter,
                    const RowIdsByTable& keep, LocalStorageService::TableRowsRemoval& tally,
                    const QString& timeProperty = local_store::kUpdatedAt) {
  auto changed = collection.filter();
  changed.ownerUidEqualTo(owner).greaterThan(timeProperty, keepAfter);
  tally.kept += changed.count();
  auto sent = collection.filter();
  sent.ownerUidEqualTo(owner).notGreaterThan(timeProperty, keepAfter);
  const QSet<qint64> kept = keep.value(collection.name());
  if (kept.isEmpty()) {
    tally.removed += sent.deleteAll();
    return;
  }
  QList<qint64> ids = sent.findIds();
  const qsizetype before = ids.size();
  ids.removeIf([&](qint64 id) { return kept.contains(id); });
  tally.kept += before - ids.size();
  tally.removed += collection.removeAll(ids);
}

}  // namespace

LocalStorageService::TableRowsRemoval LocalStorageService::removeOwnerRowsOfTables(
    const QString& ownerUid, const QStringList& tables, const DateTime& keepChangedAfter,
    const RowIdsByTable& keep) {
  TableRowsRemoval tally;
  const QString owner = ownerUid.trimmed();
  if (owner.isEmpty() || tables.isEmpty()) return tally;
  LocalDatabase& db = _getDb();
  const auto named = [&](const char* table) { return tables.contains(QLatin1String(table)); };
  const DateTime& after = keepChangedAfter;
  db.write([&] {
    if (named("parties")) removeRowsUpTo(db.partys(), owner, after, keep, tally);
    if (named("customers")) removeRowsUpTo(db.customers(), owner, after, keep, tally);
    if (named("items")) removeRowsUpTo(db.items(), owner, after, keep, tally);
    if (named("purchases")) removeRowsUpTo(db.purchases(), owner, after, keep, tally);
    if (named("sales")) removeRowsUpTo(db.sales(), owner, after, keep, tally);
    if (named("payments")) removeRowsUpTo(db.payments(), owner, after, keep, tally);
    if (named("factory_expenses")) removeRowsUpTo(db.factoryExpenses(), owner, after, keep, tally);
    if (named("customer_payment_entries")) {
      removeRowsUpTo(db.customerPaymentEntrys(), owner, after, keep, tally);
    }
    if (named("employees")) removeRowsUpTo(db.employees(), owner, after, keep, tally);
    if (named("attendance_records"))
      removeRowsUpTo(db.attendanceRecords(), owner, after, keep, tally);
    if (named("employee_salary_months")) {
      removeRowsUpTo(db.employeeSalaryMonths(), owner, after, keep, tally);
    }
    if (named("stock_batches")) removeRowsUpTo(db.stockBatchs(), owner, after, keep, tally);
    if (named("stock_movements")) removeRowsUpTo(db.stockMovements(), owner, after, keep, tally);
    if (named("customer_item_prices")) {
      removeRowsUpTo(db.customerItemPrices(), owner, after, keep, tally);
    }
    if (named("item_edit_history")) {
      removeRowsUpTo(db.itemEditHistorys(), owner, after, keep, tally, QStringLiteral("editedAt"));
    }
    // Balances are worked out again from purchases and payments: none of them is a change.
    if (named("party_balance_entries")) {
      auto balances = db.partyBalanceEntrys().filter();
      balances.ownerUidEqualTo(owner);
      tally.removed += balances.deleteAll();
    }
  });
  return tally;
}
