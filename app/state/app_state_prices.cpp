// Remembered customer prices, their one-time back-fill from older sales, and sale tax fields.
#include "services/cloud/session_view.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/hash_util.h"
#include "state/item_key.h"
#include "state/tax_utils.h"
#include "state/working_set_journal.h"

namespace {
// The saving and the reading side both build map keys here, so the two parts must keep this order
// and separator. Customer RETAIL with item A7 gives RETAIL|A7.
QString priceMapKey(const QString& customerKey, const QString& itemId) {
  return customerKey + QLatin1Char('|') + itemId;
}
// Decides what may stand in the price map. A row that fails this stays in the list but cannot be
// found by customer and item.
bool isLivePrice(const CustomerItemPrice& price) {
  return !price.deleted && !price.itemId.isEmpty();
}

// The latest sold price of a (customer, item) pair not yet remembered, keyed by its price id.
struct PriceCandidate {
  QString customerKey;
  QString itemId;
  // Made from the name on the sale line, which may differ from the name the item carries now.
  QString itemKey;
  QString itemName;
  double price = 0;
  // Decides which sale wins for a pair, and later becomes the made row's createdAt.
  DateTime soldAt;
};
struct PriceCandidates {
  QHash<QString, PriceCandidate> byPriceId;
  // Price ids in the order they were first met. The hash has no stable order of its own, so the
  // rows are made by walking this list.
  QList<QString> order;
};

// First live item per id and per item key, as the lines look them up.
struct LiveItems {
  // The pointers lead into the item list passed in, so that list must outlive this struct and stay
  // unchanged while it is used.
  QHash<QString, const Item*> byId;
  QHash<QString, const Item*> byKey;
};

LiveItems liveItemsOf(const QList<Item>& items) {
  LiveItems live;
  for (const Item& item : items) {
    if (item.deleted) continue;
    insertFirst(live.byId, item.itemId, &item);
    const QString key = itemKeyOf(item.name);
    if (!key.isEmpty()) insertFirst(live.byKey, key, &item);
  }
  return live;
}

// Walks the saved, priced inventory lines of live sales and keeps the newest rate for each
// customer and item. With 50 sold on Monday, 55 on Wednesday and 52 on Tuesday, met in that order,
// 55 is kept.
PriceCandidates latestSalePrices(const WorkingSet& ws, const QString& owner) {
  const LiveItems live = liveItemsOf(ws.items);
  PriceCandidates candidates;
  for (const Sale& sale : ws.sales) {
    if (sale.deleted) continue;
    const QString customerKey = AppState::customerKeyFor(sale.customerId);
    for (const SaleLine& line : sale.lines) {
      // Written as a negated comparison so that a rate that is not a number is skipped along with
      // zero and negative ones.
      if (line.deleted || !line.isSaved || line.nonInventory || !(line.rate > 0)) continue;
      const Item* item = line.itemId.isEmpty() ? nullptr : live.byId.value(line.itemId);
      const QString lineKey = itemKeyOf(line.itemName);
      // The name is tried when the line has no item id or its id matches no live item, so a line
      // can still find an item that was entered again under the same name.
      if (!item && !lineKey.isEmpty()) item = live.byKey.value(lineKey);
      if (!item || item->itemId.isEmpty()) continue;
      const QString priceId =
          LocalStorageService::customerItemPriceId(owner, customerKey, item->itemId);
      const auto held = ws.priceById.constFind(priceId);
      if (held != ws.priceById.cend()) {
        const CustomerItemPrice& price = ws.customerItemPrices[*held];
        // A deleted price blocks its pair, so the back-fill does not bring it back. A price
        // changed after the sale also stands; at equal times the sale goes on as a candidate.
        if (price.deleted || price.updatedAt > line.dateTime) continue;
      }
      const auto candidate = candidates.byPriceId.constFind(priceId);
      if (candidate != candidates.byPriceId.cend() && candidate->soldAt >= line.dateTime) continue;
      // Must run before the insert below, which may invalidate the iterator. A later, newer sale
      // replaces the candidate but does not add its id to the order again.
      if (candidate == candidates.byPriceId.cend()) candidates.order.append(priceId);
      candidates.byPriceId.insert(priceId, PriceCandidate{customerKey, item->itemId, lineKey,
                                                          line.itemName, line.rate, line.dateTime});
    }
  }
  return candidates;
}

QList<CustomerItemPrice> backfilledPrices(const PriceCandidates& candidates, const QString& owner,
                                          const DateTime& madeAt) {
  QList<CustomerItemPrice> made;
  made.reserve(candidates.order.size());
  for (const QString& priceId : candidates.order) {
    const PriceCandidate c = candidates.byPriceId.value(priceId);
    // The row is dated by its sale but stamped as updated at the back-fill's own time.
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
  return made;
}
}  // namespace

// A missing, empty or blank customer id shares the one key RETAIL, and any other id is trimmed so
// that stray spaces do not split a customer's prices.
QString AppState::customerKeyFor(const std::optional<QString>& customerId) {
  const QString trimmed = customerId.value_or(QString()).trimmed();
  return trimmed.isEmpty() ? QStringLiteral("RETAIL") : trimmed;
}

QString AppState::_itemKey(const QString& name) { return itemKeyOf(name); }

// Builds the map afresh from the list. If two live rows share a customer and item, the one later
// in the list wins.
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
    if (journal_)
      journal_->keepPrice(ws_, price.priceId, priceMapKey(price.customerKey, price.itemId));
    // A known row is overwritten where it stands, so the positions held in priceById stay right.
    const auto found = ws_.priceById.constFind(price.priceId);
    if (found != ws_.priceById.cend()) {
      ws_.customerItemPrices[*found] = price;
    } else {
      // The size is read before the append because it is then the new row's position: with four
      // rows held, the new one lands at 4.
      ws_.priceById.insert(price.priceId, ws_.customerItemPrices.size());
      ws_.customerItemPrices.append(price);
    }
    // The map follows only the keys named here.
    const QString key = priceMapKey(price.customerKey, price.itemId);
    if (isLivePrice(price)) {
      ws_.customerItemPriceMap.insert(key, price);
    } else {
      // The key is dropped only if the map holds this very row. Another live row for the same
      // customer and item must not vanish because this one was deleted.
      const auto held = ws_.customerItemPriceMap.constFind(key);
      if (held != ws_.customerItemPriceMap.cend() && held->priceId == price.priceId) {
        ws_.customerItemPriceMap.remove(key);
      }
    }
  }
}

// A remembered price of zero or less reads the same as none, so a caller that gets a value can
// rely on it being above zero.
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
  // An owner signed in to their own account waits until the sync baseline is marked done.
  // Returning here leaves the marker unset, so a later call tries again.
  if (!signedIn.isEmpty() && signedIn == owner &&
      store.loadAppSetting(QStringLiteral("sync_baseline_done_") + owner) !=
          QStringLiteral("true")) {
    return;
  }

  const PriceCandidates candidates = latestSalePrices(ws_, owner);
  QList<CustomerItemPrice> made = backfilledPrices(candidates, owner, now());
  // The rows and the marker go in together. If the write fails, the marker must not stay behind,
  // or the back-fill would never be tried again.
  _allOrNothing([&] {
    if (!made.isEmpty()) {
      store.upsertCustomerItemPrices(made);
      _cacheCustomerItemPrices(made);
      _notifyCustomerItemPricesChanged();
      _requestCloudSync();
    }
    // Set even when no price was made, so that an owner without usable sales is not scanned on
    // every call.
    store.saveUserSetting(owner, marker, QStringLiteral("true"));
  });
}

// Works from the sale's lines, so it has to run after they are final. The registration number is
// kept only on a sale that carries tax: the sale's own number comes first, then the fallback, and
// either is trimmed.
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
