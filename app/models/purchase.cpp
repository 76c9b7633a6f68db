#include "models/purchase.h"

PurchaseLine::PurchaseLine(PurchaseLineFields fields) : PurchaseLineFields(std::move(fields)) {
  // defaultKey() stays empty while a row is rebuilt from storage, so a stored empty key stays.
  if (lineId.isEmpty()) lineId = defaultKey();
}

const db::Schema<PurchaseLine>& PurchaseLine::schema() {
  using L = PurchaseLine;
  static const auto schema =
      db::Schema<L>(QStringLiteral("PurchaseLine"))
          .text(QStringLiteral("lineId"), &L::lineId)
          .text(QStringLiteral("product"), &L::product)
          .text(QStringLiteral("category"), &L::category)
          .real(QStringLiteral("quantity"), &L::quantity, 0.0)
          .real(QStringLiteral("price"), &L::price, 0.0)
          .real(QStringLiteral("salePrice"), &L::salePrice, 0.0)
          .real(QStringLiteral("paidAmount"), &L::paidAmount, 0.0)
          .boolean(QStringLiteral("addToInventory"), &L::addToInventory)
          .boolean(QStringLiteral("isSaved"), &L::isSaved)
          .boolean(QStringLiteral("deleted"), &L::deleted)
          .boolean(QStringLiteral("syncedToInventory"), &L::syncedToInventory)
          .dateTime(QStringLiteral("dateTime"), &L::dateTime)
          .actorFields()
          .derivedReal(QStringLiteral("total"), [](const L& l) { return l.total(); });
  return schema;
}

double Purchase::total() const {
  double sum = 0;
  for (const PurchaseLine& line : lines) {
    if (!line.deleted) sum += line.total();
  }
  return sum;
}

const db::Schema<Purchase>& Purchase::schema() {
  using P = Purchase;
  static const auto schema =
      db::Schema<P>(QStringLiteral("Purchase"))
          .localId(&P::id)
          .text(QStringLiteral("purchaseId"), &P::purchaseId)
          .text(QStringLiteral("ownerUid"), &P::ownerUid)
          .integer(QStringLiteral("receiptNo"), &P::receiptNo)
          .dateTime(QStringLiteral("date"), &P::date)
          .text(QStringLiteral("partyName"), &P::partyName)
          .text(QStringLiteral("partyId"), &P::partyId)
          .list(QStringLiteral("lines"), &P::lines, PurchaseLine::schema())
          .real(QStringLiteral("paidAmount"), &P::paidAmount, 0.0)
          .dateTime(QStringLiteral("createdAt"), &P::createdAt)
          .dateTime(QStringLiteral("updatedAt"), &P::updatedAt)
          .boolean(QStringLiteral("deleted"), &P::deleted)
          .dateTime(QStringLiteral("deletedAt"), &P::deletedAt)
          .actorFields()
          .reviewFields()
          .derivedReal(QStringLiteral("total"), [](const P& p) { return p.total(); })
          .key(QStringLiteral("purchaseId"))
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("partyId")})
          .index({QStringLiteral("deleted")});
  return schema;
}

namespace PurchaseByIndex {

std::optional<Purchase> getByPurchaseId(db::Collection<Purchase>& purchases,
                                        const QString& purchaseId) {
  return purchases.getByKey(purchaseId);
}

qint64 putByPurchaseId(db::Collection<Purchase>& purchases, Purchase& purchase) {
  return purchases.putByKey(purchase);
}

QList<qint64> putAllByPurchaseId(db::Collection<Purchase>& purchases, QList<Purchase>& list) {
  return purchases.putAllByKey(list);
}

}  // namespace PurchaseByIndex
