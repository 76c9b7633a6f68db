// Re-reading single rows by key: what the business state asks for after a sync run merged
// them, so it need not reload whole lists.
#include <type_traits>

#include "services/local_storage_rules.h"
#include "services/local_storage_service.h"

namespace {

template <class K>
db::Collection<K>& collectionOf(LocalDatabase& db) {
  db::Collection<K>* found = nullptr;
  db.forEachCollection([&](auto& collection) {
    if constexpr (std::is_same_v<std::decay_t<decltype(collection)>, db::Collection<K>>) {
      found = &collection;
    }
  });
  return *found;
}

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

}  // namespace

template <class K>
QList<K> LocalStorageService::loadRowsByKey(const QStringList& keys) {
  LocalDatabase& db = _getDb();
  return ownedByKey(collectionOf<K>(db), _ownerUid(), keys);
}

QList<CustomerPayment> LocalStorageService::loadCustomerPaymentsByKey(
    const QStringList& paymentIds) {
  QList<CustomerPayment> payments;
  for (const CustomerPaymentEntry& entry : loadRowsByKey<CustomerPaymentEntry>(paymentIds)) {
    payments.append(local_store::customerPaymentOf(entry));
  }
  return payments;
}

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
