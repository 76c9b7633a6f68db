/*
 * Maintains the price history of an item and describes how items and their price entries are
 * stored. Adding or removing an entry edits a copy of the list and assigns it back, while
 * questions about the newest price go through one sort by timestamp. None of these methods touches
 * Item::price: removePriceEntry() returns the price to fall back on, and applying it is left to
 * the caller.
 */
#include "models/item.h"

#include <algorithm>

namespace {

// Newest first by timestamp; on equal timestamps the entry standing earlier in
// the list counts as newer, which a stable sort keeps.
QList<ItemPriceEntry> newestFirst(QList<ItemPriceEntry> entries) {
  // The list arrives by value, so sorting it leaves the recorded order in the item untouched.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const ItemPriceEntry& a, const ItemPriceEntry& b) { return a.timestamp > b.timestamp; });
  return entries;
}

}  // namespace

void Item::addPriceEntry(ItemPriceEntry entry) {
  // Overwrites any timestamp the caller set, so recency follows the moment of recording, not the
  // date of the purchase.
  entry.timestamp = DateTime::now();
  // A copy is changed and assigned, so a list a caller holds keeps its old
  // contents.
  QList<ItemPriceEntry> updated = priceHistory;
  // Both ids must match for an entry to be replaced, so two lines of one purchase keep separate
  // entries. This has to run before the append, or the new entry would match itself and be removed
  // too.
  updated.removeIf([&](const ItemPriceEntry& e) {
    return e.purchaseId == entry.purchaseId && e.purchaseLineId == entry.purchaseLineId;
  });
  updated.append(std::move(entry));
  priceHistory = std::move(updated);
}

double Item::removePriceEntry(const QString& purchaseId, const QString& lineId) {
  QList<ItemPriceEntry> updated = priceHistory;
  updated.removeIf([&](const ItemPriceEntry& e) {
    // With entries (P1, L1), (P1, L2) and (P2, L1), removing P1 with line L2 drops one entry,
    // while P1 with an empty line id drops both of its entries.
    return e.purchaseId == purchaseId && (lineId.isEmpty() || e.purchaseLineId == lineId);
  });
  priceHistory = std::move(updated);
  // first() must not be called on an empty list. An entry priced 0 gives the same result, so 0
  // alone does not tell a caller that the history is empty.
  if (priceHistory.isEmpty()) return 0;
  return newestFirst(priceHistory).first().price;
}

std::optional<double> Item::previousPrice() const {
  if (priceHistory.size() < 2) return std::nullopt;
  // Prices 10 at 09:00, 12 at 11:00 and 11 at 10:00 sort to 12, 11, 10, so the answer is 11
  // wherever the entries stand in the list.
  return newestFirst(priceHistory).at(1).price;
}

const db::Schema<ItemPriceEntry>& ItemPriceEntry::schema() {
  using E = ItemPriceEntry;
  // Built on the first call and kept, so the returned reference stays valid. The at() numbers run
  // from 0 to 5 in field order.
  static const auto schema =
      db::Schema<E>(QStringLiteral("ItemPriceEntry"))
          .real(QStringLiteral("price"), &E::price, 0.0)
          .at(0)
          .text(QStringLiteral("purchaseId"), &E::purchaseId)
          .at(1)
          .text(QStringLiteral("purchaseLineId"), &E::purchaseLineId)
          .at(2)
          .text(QStringLiteral("purchaseLineProduct"), &E::purchaseLineProduct)
          .at(3)
          .real(QStringLiteral("quantity"), &E::quantity, 0.0)
          .at(4)
          .dateTime(QStringLiteral("timestamp"), &E::timestamp)
          .at(5);
  return schema;
}

const db::Schema<Item>& Item::schema() {
  // previousPrice has no member behind it: the lambda works it out from priceHistory, so it
  // follows the history without being set. The nested list uses the schema of ItemPriceEntry,
  // which is therefore built before this one is finished.
  static const auto schema =
      db::Schema<Item>(QStringLiteral("Item"))
          .localId(&Item::id)
          .text(QStringLiteral("category"), &Item::category)
          .dateTime(QStringLiteral("createdAt"), &Item::createdAt)
          .text(QStringLiteral("createdByDeviceId"), &Item::createdByDeviceId)
          .text(QStringLiteral("createdByDeviceName"), &Item::createdByDeviceName)
          .text(QStringLiteral("createdByUserId"), &Item::createdByUserId)
          .boolean(QStringLiteral("deleted"), &Item::deleted)
          .dateTime(QStringLiteral("deletedAt"), &Item::deletedAt)
          .text(QStringLiteral("itemId"), &Item::itemId)
          .text(QStringLiteral("name"), &Item::name)
          .text(QStringLiteral("ownerUid"), &Item::ownerUid)
          .dateTime(QStringLiteral("pendingAt"), &Item::pendingAt)
          .text(QStringLiteral("pendingByDeviceName"), &Item::pendingByDeviceName)
          .text(QStringLiteral("pendingByUserId"), &Item::pendingByUserId)
          .text(QStringLiteral("preEditSnapshotJson"), &Item::preEditSnapshotJson)
          .derivedOptionalReal(QStringLiteral("previousPrice"),
                               [](const Item& i) { return i.previousPrice(); })
          .real(QStringLiteral("price"), &Item::price)
          .list(QStringLiteral("priceHistory"), &Item::priceHistory, ItemPriceEntry::schema())
          .real(QStringLiteral("quantity"), &Item::quantity)
          .integer(QStringLiteral("reviewStatus"), &Item::reviewStatus, 0)
          .text(QStringLiteral("sourcePurchaseId"), &Item::sourcePurchaseId)
          .dateTime(QStringLiteral("updatedAt"), &Item::updatedAt)
          .text(QStringLiteral("updatedByDeviceId"), &Item::updatedByDeviceId)
          .text(QStringLiteral("updatedByUserId"), &Item::updatedByUserId)
          .key(QStringLiteral("itemId"))
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("deleted")})
          .index({QStringLiteral("sourcePurchaseId")});
  return schema;
}

namespace ItemQueryFilter {
db::Query<Item>& ownerUidEqualTo(db::Query<Item>& query, const QString& ownerUid) {
  return query.ownerUidEqualTo(ownerUid);
}
db::Query<Item>& deletedEqualTo(db::Query<Item>& query) { return query.deletedEqualTo(); }
}  // namespace ItemQueryFilter
