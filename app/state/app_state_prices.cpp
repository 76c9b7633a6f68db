// Remembered customer prices, their one-time back-fill from older sales, and sale tax fields.
#include "services/cloud/session_view.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/hash_util.h"
#include "state/item_key.h"
#include "state/tax_utils.h"

namespace {
QString priceMapKey(const QString& customerKey, const QString& itemId) {
  return customerKey + QLatin1Char('|') + itemId;
}
bool isLivePrice(const CustomerItemPrice& price) {
  return !price.deleted && !price.itemId.isEmpty();
}
}  // namespace

QString AppState::customerKeyFor(const std::optional<QString>& customerId) {
  const QString trimmed = customerId.value_or(QString()).trimmed();
  return trimmed.isEmpty() ? QStringLiteral("RETAIL") : trimmed;
}

QString AppState::_itemKey(const QString& name) { return itemKeyOf(name); }

void AppState::_rebuildCustomerItemPriceMap() {
  ws_.customerItemPriceMap.clear();
  for (const CustomerItemPrice& price : ws_.customerItemPrices) {
    if (isLivePrice(price)) {
      ws_.customerItemPriceMap.insert(priceMapKey(price.customerKey, price.itemId), price);
    }
  }
}

void AppState::_cacheCustomerItemPrices(const QList<CustomerItemPrice>& prices) {
  for (const CustomerItemPrice& price : prices) {
    const auto found = ws_.priceById.constFind(price.priceId);
    if (found != ws_.priceById.cend()) {
      ws_.customerItemPrices[*found] = price;
    } else {
      ws_.priceById.insert(price.priceId, ws_.customerItemPrices.size());
      ws_.customerItemPrices.append(price);
    }
    // The map follows only the keys named here.
    const QString key = priceMapKey(price.customerKey, price.itemId);
    if (isLivePrice(price)) {
      ws_.customerItemPriceMap.insert(key, price);
    } else {
      const auto held = ws_.customerItemPriceMap.constFind(key);
      if (held != ws_.customerItemPriceMap.cend() && held->priceId == price.priceId) {
        ws_.customerItemPriceMap.remove(key);
      }
    }
  }
}

std::optional<double> AppState::customerItemPrice(const QString& customerKey,
                                                  const QString& itemId) const {
  if (itemId.isEmpty()) return std::nullopt;
  const auto found = ws_.customerItemPriceMap.constFind(priceMapKey(customerKey, itemId));
  if (found == ws_.customerItemPriceMap.cend() || !(found->price > 0)) return std::nullopt;
  return found->price;
}

void AppState::_backfillCustomerItemPricesIfNeeded() {
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty() || (ports_.session && ports_.session->isQRUser())) return;
  LocalStorageService& store = storage();
  const QString marker = QStringLiteral("customer_item_prices_backfilled");
  if (store.loadUserSetting(owner, marker) == QStringLiteral("true")) return;
  const QString signedIn =
      ports_.session ? ports_.session->currentUserId().value_or(QString()).trimmed() : QString();
  if (!signedIn.isEmpty() && signedIn == owner &&
      store.loadAppSetting(QStringLiteral("sync_baseline_done_") + owner) !=
          QStringLiteral("true")) {
    return;
  }

  struct Candidate {
    QString customerKey;
    QString itemId;
    QString itemKey;
    QString itemName;
    double price = 0;
    DateTime soldAt;
  };
  // First live item per id and per item key, as the lines look them up.
  QHash<QString, const Item*> liveById;
  QHash<QString, const Item*> liveByKey;
  for (const Item& item : ws_.items) {
    if (item.deleted) continue;
    insertFirst(liveById, item.itemId, &item);
    const QString key = itemKeyOf(item.name);
    if (!key.isEmpty()) insertFirst(liveByKey, key, &item);
  }
  QHash<QString, Candidate> candidates;
  QList<QString> order;
  for (const Sale& sale : ws_.sales) {
    if (sale.deleted) continue;
    const QString customerKey = customerKeyFor(sale.customerId);
    for (const SaleLine& line : sale.lines) {
      if (line.deleted || !line.isSaved || line.nonInventory || !(line.rate > 0)) continue;
      const Item* item = line.itemId.isEmpty() ? nullptr : liveById.value(line.itemId);
      const QString lineKey = itemKeyOf(line.itemName);
      if (!item && !lineKey.isEmpty()) item = liveByKey.value(lineKey);
      if (!item || item->itemId.isEmpty()) continue;
      const QString priceId =
          LocalStorageService::customerItemPriceId(owner, customerKey, item->itemId);
      const auto held = ws_.priceById.constFind(priceId);
      if (held != ws_.priceById.cend()) {
        const CustomerItemPrice& price = ws_.customerItemPrices[*held];
        if (price.deleted || price.updatedAt > line.dateTime) continue;
      }
      const auto candidate = candidates.constFind(priceId);
      if (candidate != candidates.cend() && candidate->soldAt >= line.dateTime) continue;
      if (candidate == candidates.cend()) order.append(priceId);
      candidates.insert(priceId, Candidate{customerKey, item->itemId, lineKey, line.itemName,
                                           line.rate, line.dateTime});
    }
  }

  const DateTime madeAt = now();
  QList<CustomerItemPrice> made;
  made.reserve(order.size());
  for (const QString& priceId : order) {
    const Candidate& c = candidates[priceId];
    made.append(CustomerItemPrice{.priceId = priceId,
                                  .ownerUid = owner,
                                  .customerKey = c.customerKey,
                                  .itemId = c.itemId,
                                  .itemKey = c.itemKey,
                                  .itemName = c.itemName,
                                  .price = c.price,
                                  .createdAt = c.soldAt,
                                  .updatedAt = madeAt,
                                  .deleted = false});
  }
  _allOrNothing([&] {
    if (!made.isEmpty()) {
      store.upsertCustomerItemPrices(made);
      _cacheCustomerItemPrices(made);
      _notifyCustomerItemPricesChanged();
      _requestCloudSync();
    }
    store.saveUserSetting(owner, marker, QStringLiteral("true"));
  });
}

void AppState::_deriveSaleTaxFields(Sale& sale,
                                    const std::optional<QString>& fallbackTaxRegistrationNumber) {
  sale.taxAmount = TaxUtils::taxAmount(sale.lines);
  sale.taxPercentage = TaxUtils::summaryTaxPercentage(sale.lines);
  if (!(sale.taxAmount > 0)) {
    sale.taxRegistrationNumber.clear();
    return;
  }
  const QString own = sale.taxRegistrationNumber.trimmed();
  if (!own.isEmpty()) {
    sale.taxRegistrationNumber = own;
    return;
  }
  sale.taxRegistrationNumber = fallbackTaxRegistrationNumber.value_or(QString()).trimmed();
}
