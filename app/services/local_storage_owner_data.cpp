// Store-wide operations across owners: which kinds an owner has, moving one owner's rows and
// settings to another owner, and wiping everything.
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <type_traits>

#include "platform/secure_store.h"
#include "services/local_storage_rules.h"
#include "services/local_storage_service.h"

namespace {

// Fixed for good: every device must derive the same id for the same owner, customer and item.
const QUuid kCustomerItemPriceNamespace(QStringLiteral("6c1f4a8e-3b2d-4f7a-9e15-2d8c0b7a4f31"));

template <class K>
bool ownerHasAny(db::Collection<K>& collection, const QString& owner) {
  auto query = collection.filter();
  query.ownerUidEqualTo(owner);
  return query.count() > 0;
}

template <class K>
QList<K> allRowsOf(db::Collection<K>& collection, const QString& owner) {
  auto query = collection.filter();
  query.ownerUidEqualTo(owner);
  return query.findAll();
}

// The kinds whose rows simply change their owner uid when an owner's data moves. Settings and
// customer prices move by their own rules (their keys name the owner); the outbox and the access
// records belong to the signed-in account, not to the data.
template <class K>
constexpr bool kMovesWithOwnerUid =
    !(std::is_same_v<K, AppSetting> || std::is_same_v<K, CustomerItemPrice> ||
      std::is_same_v<K, BusinessMutationOutbox> || std::is_same_v<K, Permission> ||
      std::is_same_v<K, Role> || std::is_same_v<K, RolePermission> ||
      std::is_same_v<K, UserPermissionOverride> || std::is_same_v<K, AppUser> ||
      std::is_same_v<K, CachedPermissions> || std::is_same_v<K, QRLoginToken>);

}  // namespace

QString LocalStorageService::customerItemPriceId(const QString& ownerUid,
                                                 const QString& customerKey,
                                                 const QString& itemId) {
  const QJsonArray name{QStringLiteral("customer_item_price"), ownerUid, customerKey, itemId};
  return QUuid::createUuidV5(kCustomerItemPriceNamespace,
                             QJsonDocument(name).toJson(QJsonDocument::Compact))
      .toString(QUuid::WithoutBraces);
}

OwnedDataPresence LocalStorageService::inspectOwnedData(const QString& ownerUid) {
  LocalDatabase& db = _getDb();
  const QString owner = ownerUid.trimmed();
  if (owner.isEmpty()) return OwnedDataPresence::none();
  OwnedDataPresence presence;
  presence.hasParties = ownerHasAny(db.partys(), owner);
  presence.hasPurchases = ownerHasAny(db.purchases(), owner);
  presence.hasPayments = ownerHasAny(db.payments(), owner);
  presence.hasSales = ownerHasAny(db.sales(), owner);
  presence.hasItems = ownerHasAny(db.items(), owner);
  presence.hasCustomers = ownerHasAny(db.customers(), owner);
  presence.hasCustomerPaymentEntries = ownerHasAny(db.customerPaymentEntrys(), owner);
  presence.hasFactoryExpenses = ownerHasAny(db.factoryExpenses(), owner);
  presence.hasEmployees = ownerHasAny(db.employees(), owner);
  presence.hasAttendanceRecords = ownerHasAny(db.attendanceRecords(), owner);
  presence.hasSalaryMonths = ownerHasAny(db.employeeSalaryMonths(), owner);
  presence.hasStockBatches = ownerHasAny(db.stockBatchs(), owner);
  presence.hasStockMovements = ownerHasAny(db.stockMovements(), owner);
  presence.hasCustomerItemPrices = ownerHasAny(db.customerItemPrices(), owner);
  presence.hasItemEditHistory = ownerHasAny(db.itemEditHistorys(), owner);
  return presence;
}

void LocalStorageService::reStampOwnerUid(const QString& fromOwnerUid, const QString& toOwnerUid) {
  LocalDatabase& db = _getDb();
  // Reads and writes in one transaction, so a row written for the old owner meanwhile is
  // neither left behind nor overwritten with an older copy.
  db.write([&] {
    // Settings: only keys whose remainder after the owner's prefix is a known setting name, so
    // owner "A" never takes the settings of an owner "A_x".
    const QString fromPrefix = userSettingKey(fromOwnerUid, QString());
    auto settingsQuery = db.appSettings().filter();
    AppSettingQueryFilter::keyStartsWith(settingsQuery, fromPrefix);
    QList<AppSetting> copied;
    for (const AppSetting& setting : settingsQuery.findAll()) {
      const QString name = setting.key.mid(fromPrefix.size());
      if (!AppSettingKeys::perOwnerNames().contains(name)) continue;
      copied.append(AppSetting{.key = userSettingKey(toOwnerUid, name), .value = setting.value});
    }

    db.forEachCollection([&](auto& collection) {
      using Kind = typename std::remove_reference_t<decltype(collection)>::Record;
      if constexpr (kMovesWithOwnerUid<Kind>) {
        QList<Kind> rows = allRowsOf(collection, fromOwnerUid);
        for (Kind& row : rows) row.ownerUid = toOwnerUid;
        if (!rows.isEmpty()) collection.putAll(rows);
      }
    });
    // A moved price takes the id the new owner would make for it; a price the new owner
    // already has under that id is replaced by the moved one.
    auto& priceRows = db.customerItemPrices();
    for (CustomerItemPrice& price : allRowsOf(priceRows, fromOwnerUid)) {
      price.ownerUid = toOwnerUid;
      price.priceId = customerItemPriceId(toOwnerUid, price.customerKey, price.itemId);
      const std::optional<CustomerItemPrice> taken = priceRows.getByKey(price.priceId);
      if (taken && taken->id != price.id) {
        priceRows.remove(price.id);
        price.id = taken->id;
        priceRows.putByKey(price);
      } else {
        priceRows.put(price);
      }
    }
    if (!copied.isEmpty()) db.appSettings().putAllByKey(copied);
  });
}

QCoro::Task<> LocalStorageService::clearAll() {
  LocalDatabase& db = _getDb();
  // The secrets go first, every key of the index: should the keychain refuse one, the error
  // reaches the caller while the database (and with it the index) is still whole, so the wipe
  // can be tried again.
  QStringList secureKeys = _secureKeys();
  if (!secureKeys.contains(AppSettingKeys::qrSession)) secureKeys.append(AppSettingKeys::qrSession);
  for (const QString& key : secureKeys) co_await _secureStore().remove(key);
  db.write([&] { db.forEachCollection([](auto& collection) { collection.clear(); }); });
}

QList<Sale> LocalStorageService::loadSalesAwaitingCloudStock() {
  LocalDatabase& db = _getDb();
  return db.sales()
      .filter()
      .ownerUidEqualTo(_ownerUid())
      .equalTo(QStringLiteral("stockApplied"), true)
      .equalTo(QStringLiteral("cloudStockApplied"), false)
      .deletedEqualTo()
      .findAll();
}
