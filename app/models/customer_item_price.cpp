/*
 * Describes how the last price of an item for a customer is stored, and supplies a query condition
 * on the item. The row is keyed by priceId, which the caller must have filled in before storing.
 */
#include "models/customer_item_price.h"

const db::Schema<CustomerItemPrice>& CustomerItemPrice::schema() {
  using P = CustomerItemPrice;
  // The index on customerKey and itemId serves the look-up of one customer's price for one item.
  // Since customerKey leads it, a search by itemId alone needs the separate index on itemId. A
  // price missing from storage differs from the 0 of a fresh struct, so code that calculates with
  // it must allow for not-a-number.
  static const auto schema = db::Schema<P>(QStringLiteral("CustomerItemPrice"))
                                 .localId(&P::id)
                                 .text(QStringLiteral("priceId"), &P::priceId)
                                 .text(QStringLiteral("ownerUid"), &P::ownerUid)
                                 .text(QStringLiteral("customerKey"), &P::customerKey)
                                 .text(QStringLiteral("itemId"), &P::itemId)
                                 .text(QStringLiteral("itemKey"), &P::itemKey)
                                 .text(QStringLiteral("itemName"), &P::itemName)
                                 // No default: a missing or not-a-number price stays not-a-number.
                                 .real(QStringLiteral("price"), &P::price)
                                 .dateTime(QStringLiteral("createdAt"), &P::createdAt)
                                 .dateTime(QStringLiteral("updatedAt"), &P::updatedAt)
                                 .boolean(QStringLiteral("deleted"), &P::deleted)
                                 .dateTime(QStringLiteral("deletedAt"), &P::deletedAt)
                                 .actorFields()
                                 .key(QStringLiteral("priceId"))
                                 .index({QStringLiteral("ownerUid")})
                                 .index({QStringLiteral("customerKey"), QStringLiteral("itemId")})
                                 .index({QStringLiteral("itemId")})
                                 .index({QStringLiteral("updatedAt")})
                                 .index({QStringLiteral("deleted")});
  return schema;
}

namespace CustomerItemPriceQueryFilter {

// Adds the item condition and nothing else: rows of other customers, other owners and deleted rows
// match too unless the caller narrows the query further.
db::Query<CustomerItemPrice>& itemIdEqualTo(db::Query<CustomerItemPrice>& query,
                                            const QString& itemId) {
  return query.equalTo(QStringLiteral("itemId"), itemId);
}

}  // namespace CustomerItemPriceQueryFilter
