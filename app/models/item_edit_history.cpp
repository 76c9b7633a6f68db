/*
 * Works out what a manual edit changed and describes how the edit is stored. The direction tests
 * rest on quantityDelta(), and the derived schema entries call the same methods, so both give one
 * answer. No difference is kept as a member, so correcting a previous or new value changes the
 * results at once.
 */
#include "models/item_edit_history.h"

// New minus previous, so stock going from 10 to 7.5 gives -2.5.
double ItemEditHistory::quantityDelta() const { return newQuantity - previousQuantity; }

// Independent of the quantity: an edit of the price alone gives a difference here and 0 from
// quantityDelta().
double ItemEditHistory::priceDelta() const { return newPrice - previousPrice; }

// An unchanged quantity is neither an increase nor a decrease, so the negation of one test does
// not stand for the other.
bool ItemEditHistory::isQuantityIncrease() const { return quantityDelta() > 0; }

bool ItemEditHistory::isQuantityDecrease() const { return quantityDelta() < 0; }

const db::Schema<ItemEditHistory>& ItemEditHistory::schema() {
  using H = ItemEditHistory;
  // The two differences and two direction flags are given as lambdas instead of member pointers,
  // since they are computed from the record and have no member to be read back into.
  static const auto schema =
      db::Schema<H>(QStringLiteral("ItemEditHistory"))
          .localId(&H::id)
          .text(QStringLiteral("createdByDeviceId"), &H::createdByDeviceId)
          .text(QStringLiteral("createdByDeviceName"), &H::createdByDeviceName)
          .text(QStringLiteral("createdByUserId"), &H::createdByUserId)
          .text(QStringLiteral("editId"), &H::editId)
          .dateTime(QStringLiteral("editedAt"), &H::editedAt)
          .derivedBool(QStringLiteral("isQuantityDecrease"),
                       [](const H& h) { return h.isQuantityDecrease(); })
          .derivedBool(QStringLiteral("isQuantityIncrease"),
                       [](const H& h) { return h.isQuantityIncrease(); })
          .text(QStringLiteral("itemId"), &H::itemId)
          .text(QStringLiteral("itemName"), &H::itemName)
          .real(QStringLiteral("newPrice"), &H::newPrice)
          .real(QStringLiteral("newQuantity"), &H::newQuantity)
          .text(QStringLiteral("ownerUid"), &H::ownerUid)
          .real(QStringLiteral("previousPrice"), &H::previousPrice)
          .real(QStringLiteral("previousQuantity"), &H::previousQuantity)
          .derivedReal(QStringLiteral("priceDelta"), [](const H& h) { return h.priceDelta(); })
          .derivedReal(QStringLiteral("quantityDelta"),
                       [](const H& h) { return h.quantityDelta(); })
          .text(QStringLiteral("updatedByDeviceId"), &H::updatedByDeviceId)
          .text(QStringLiteral("updatedByUserId"), &H::updatedByUserId)
          .key(QStringLiteral("editId"))
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("itemId")})
          .index({QStringLiteral("editedAt")});
  return schema;
}

namespace ItemEditHistoryQueryFilter {
db::Query<ItemEditHistory>& ownerUidEqualTo(db::Query<ItemEditHistory>& query,
                                            const QString& ownerUid) {
  return query.ownerUidEqualTo(ownerUid);
}
}  // namespace ItemEditHistoryQueryFilter
