// Store-wide operations across owners: which kinds an owner has, moving one owner's rows and
// settings to another owner, and wiping everything.
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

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

template <class K>
void moveTo(QList<K>& rows, const QString& owner) {
  for (K& row : rows) row.ownerUid = owner;
}

// Puts rows back where they are (by local id).
template <class K>
void putInPlace(db::Collection<K>& collection, QList<K>& rows) {
  if (!rows.isEmpty()) collection.putAll(rows);
}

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
  presence.hasPurchases = ownerHasAny(db.purchases(), owner);
  presence.hasSales = ownerHasAny(db.sales(), owner);
  presence.hasItems = ownerHasAny(db.items(), owner);
  presence.hasStockBatches = ownerHasAny(db.stockBatchs(), owner);
  presence.hasStockMovements = ownerHasAny(db.stockMovements(), owner);
  presence.hasItemEditHistory = ownerHasAny(db.itemEditHistorys(), owner);
  return presence;
}

void LocalStorageService::reStampOwnerUid(const QString& fromOwnerUid, const QString& toOwnerUid) {
  LocalDatabase& db = _getDb();
  // Reads and writes in one transaction, so a row written for the old owner meanwhile is not
  // left behind or overwritten with an older copy.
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

    QList<Purchase> purchases = allRowsOf(db.purchases(), fromOwnerUid);
    QList<Sale> sales = allRowsOf(db.sales(), fromOwnerUid);
    QList<Item> items = allRowsOf(db.items(), fromOwnerUid);
    QList<ItemEditHistory> editHistory = allRowsOf(db.itemEditHistorys(), fromOwnerUid);
    QList<StockBatch> batches = allRowsOf(db.stockBatchs(), fromOwnerUid);
    QList<StockMovement> movements = allRowsOf(db.stockMovements(), fromOwnerUid);
    moveTo(purchases, toOwnerUid);
    moveTo(sales, toOwnerUid);
    moveTo(items, toOwnerUid);
    moveTo(batches, toOwnerUid);
    moveTo(movements, toOwnerUid);
    moveTo(editHistory, toOwnerUid);

    putInPlace(db.purchases(), purchases);
    putInPlace(db.sales(), sales);
    putInPlace(db.items(), items);
    putInPlace(db.stockBatchs(), batches);
    putInPlace(db.stockMovements(), movements);
    putInPlace(db.itemEditHistorys(), editHistory);
    if (!copied.isEmpty()) db.appSettings().putAllByKey(copied);
  });
}

QCoro::Task<> LocalStorageService::clearAll() {
  LocalDatabase& db = _getDb();
  // The secrets go first: should the keychain fail, the database (and with it the index of
  // secure keys) is still whole and the wipe can be tried again.
  const QStringList secureKeys = _secureKeys();
  co_await SecureStore::instance().remove(AppSettingKeys::qrSession);
  for (const QString& key : secureKeys) {
    if (key.startsWith(AppSettingKeys::otpPlaintextPrefix)) {
      co_await SecureStore::instance().remove(key);
    }
  }
  db.write([&] {
    db.purchases().clear();
    db.sales().clear();
    db.items().clear();
    db.itemEditHistorys().clear();
    db.appSettings().clear();
    db.stockBatchs().clear();
    db.stockMovements().clear();
    db.businessMutationOutboxs().clear();
    db.permissions().clear();
    db.roles().clear();
    db.rolePermissions().clear();
    db.userPermissionOverrides().clear();
    db.appUsers().clear();
    db.cachedPermissions().clear();
    db.qRLoginTokens().clear();
  });
}
