// Re-reading single rows by key: what the business state asks for after a sync run merged
// them, so it need not reload whole lists.
#include <type_traits>

#include "services/local_storage_rules.h"
#include "services/local_storage_service.h"

namespace {

// Finds the collection by its type rather than by name: forEachCollection hands each one to a
// generic lambda, and the one whose type is db::Collection<K> leaves its address in found. K must
// be a kind that forEachCollection visits, because the pointer is dereferenced on return.
template <class K>
db::Collection<K>& collectionOf(LocalDatabase& db) {
  db::Collection<K>* found = nullptr;
  db.forEachCollection([&](auto& collection) {
    // The lambda is compiled once per collection type, so the test must be if constexpr: with a
    // plain if, the assignment would not compile for the other types. The decay is needed because
    // decltype of an auto& parameter is a reference type, which would never equal
    // db::Collection<K>.
    if constexpr (std::is_same_v<std::decay_t<decltype(collection)>, db::Collection<K>>) {
      found = &collection;
    }
  });
  return *found;
}

// Rows follow the order of keys, and a key with no row of this owner is skipped, so the result can
// be shorter than the request: of A, B and C, with B absent and C another owner's, only A comes
// back. A key given twice gives its row twice. The deleted flag is not tested, so a row marked
// deleted is returned too.
template <class K>
QList<K> ownedByKey(db::Collection<K>& collection, const QString& owner, const QStringList& keys) {
  QList<K> rows;
  rows.reserve(keys.size());
  for (const QString& key : keys) {
    std::optional<K> row = collection.getByKey(key);
    // Keys are unique across owners; another owner's row is not this owner's data.
    if (row && row->ownerUid == owner) rows.append(std::move(*row));
  }
  return rows;
}

// The twin of ownedByKey for local ids. A QSet has no defined iteration order, so callers must not
// rely on the order of the rows, but no id can come back twice.
template <class K>
QList<K> ownedById(db::Collection<K>& collection, const QString& owner, const QSet<qint64>& ids) {
  QList<K> rows;
  rows.reserve(ids.size());
  for (const qint64 id : ids) {
    std::optional<K> row = collection.get(id);
    // The lookup by id takes no owner, so ownership has to be checked on the row itself.
    if (row && row->ownerUid == owner) rows.append(std::move(*row));
  }
  return rows;
}

}  // namespace

template <class K>
QList<K> LocalStorageService::loadRowsByLocalId(const QSet<qint64>& ids) {
  LocalDatabase& db = _getDb();
  return ownedById(collectionOf<K>(db), _ownerUid(), ids);
}

template <class K>
QList<K> LocalStorageService::loadRowsByKey(const QStringList& keys) {
  LocalDatabase& db = _getDb();
  return ownedByKey(collectionOf<K>(db), _ownerUid(), keys);
}

// Payments are stored as CustomerPaymentEntry rows, so this loads the entries and converts them
// one by one. Order, skipped keys and deleted rows follow ownedByKey.
QList<CustomerPayment> LocalStorageService::loadCustomerPaymentsByKey(
    const QStringList& paymentIds) {
  QList<CustomerPayment> payments;
  for (const CustomerPaymentEntry& entry : loadRowsByKey<CustomerPaymentEntry>(paymentIds)) {
    payments.append(local_store::customerPaymentOf(entry));
  }
  return payments;
}

// The template bodies are defined in this .cpp, so other translation units can only link to the
// kinds instantiated here. A new kind needs a line in this list and one in the loadRowsByLocalId
// list below, or its callers fail at link time.
template QList<Party> LocalStorageService::loadRowsByKey<Party>(const QStringList&);
template QList<Customer> LocalStorageService::loadRowsByKey<Customer>(const QStringList&);
template QList<Item> LocalStorageService::loadRowsByKey<Item>(const QStringList&);
template QList<Purchase> LocalStorageService::loadRowsByKey<Purchase>(const QStringList&);
template QList<Sale> LocalStorageService::loadRowsByKey<Sale>(const QStringList&);
template QList<Payment> LocalStorageService::loadRowsByKey<Payment>(const QStringList&);
template QList<FactoryExpense> LocalStorageService::loadRowsByKey<FactoryExpense>(
    const QStringList&);
template QList<CustomerPaymentEntry> LocalStorageService::loadRowsByKey<CustomerPaymentEntry>(
    const QStringList&);
template QList<Employee> LocalStorageService::loadRowsByKey<Employee>(const QStringList&);
template QList<AttendanceRecord> LocalStorageService::loadRowsByKey<AttendanceRecord>(
    const QStringList&);
template QList<EmployeeSalaryMonth> LocalStorageService::loadRowsByKey<EmployeeSalaryMonth>(
    const QStringList&);
template QList<StockBatch> LocalStorageService::loadRowsByKey<StockBatch>(const QStringList&);
template QList<StockMovement> LocalStorageService::loadRowsByKey<StockMovement>(const QStringList&);
template QList<CustomerItemPrice> LocalStorageService::loadRowsByKey<CustomerItemPrice>(
    const QStringList&);
template QList<ItemEditHistory> LocalStorageService::loadRowsByKey<ItemEditHistory>(
    const QStringList&);
// The same kinds as above, for lookups by local id; keep the two lists in step.
template QList<Party> LocalStorageService::loadRowsByLocalId<Party>(const QSet<qint64>&);
template QList<Customer> LocalStorageService::loadRowsByLocalId<Customer>(const QSet<qint64>&);
template QList<Item> LocalStorageService::loadRowsByLocalId<Item>(const QSet<qint64>&);
template QList<Purchase> LocalStorageService::loadRowsByLocalId<Purchase>(const QSet<qint64>&);
template QList<Sale> LocalStorageService::loadRowsByLocalId<Sale>(const QSet<qint64>&);
template QList<Payment> LocalStorageService::loadRowsByLocalId<Payment>(const QSet<qint64>&);
template QList<FactoryExpense> LocalStorageService::loadRowsByLocalId<FactoryExpense>(
    const QSet<qint64>&);
template QList<CustomerPaymentEntry> LocalStorageService::loadRowsByLocalId<CustomerPaymentEntry>(
    const QSet<qint64>&);
template QList<Employee> LocalStorageService::loadRowsByLocalId<Employee>(const QSet<qint64>&);
template QList<AttendanceRecord> LocalStorageService::loadRowsByLocalId<AttendanceRecord>(
    const QSet<qint64>&);
template QList<EmployeeSalaryMonth> LocalStorageService::loadRowsByLocalId<EmployeeSalaryMonth>(
    const QSet<qint64>&);
template QList<StockBatch> LocalStorageService::loadRowsByLocalId<StockBatch>(const QSet<qint64>&);
template QList<StockMovement> LocalStorageService::loadRowsByLocalId<StockMovement>(
    const QSet<qint64>&);
template QList<CustomerItemPrice> LocalStorageService::loadRowsByLocalId<CustomerItemPrice>(
    const QSet<qint64>&);
template QList<ItemEditHistory> LocalStorageService::loadRowsByLocalId<ItemEditHistory>(
    const QSet<qint64>&);
