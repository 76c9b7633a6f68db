/*
 * Gives purchase rows their keys, adds up what a purchase costs and describes how both are stored.
 * Rows are stored inside their purchase through the nested list, and row totals feed the purchase
 * total, which is computed on demand. The paidAmount of a purchase is different: it is a stored
 * value that nothing here recalculates from the rows.
 */
#include "models/purchase.h"

// The fields are moved into the base first, so the check below reads the row's own lineId. Copying
// a row does not pass through here and keeps its key; to duplicate a row under a new key, clear
// lineId in its fields and build from those.
PurchaseLine::PurchaseLine(PurchaseLineFields fields) : PurchaseLineFields(std::move(fields)) {
  // defaultKey() stays empty while a row is rebuilt from storage, so a stored
  // empty key stays.
  if (lineId.isEmpty()) lineId = defaultKey();
}

const db::Schema<PurchaseLine>& PurchaseLine::schema() {
  using L = PurchaseLine;
  // Rows have no local id, key or index of their own. The numbers run from 0 to 11, and
  // actorFields() is given 12, the next free one; total is derived and takes no number.
  static const auto schema =
      db::Schema<L>(QStringLiteral("PurchaseLine"))
          .text(QStringLiteral("lineId"), &L::lineId)
          .at(0)
          .text(QStringLiteral("product"), &L::product)
          .at(1)
          .text(QStringLiteral("category"), &L::category)
          .at(2)
          .real(QStringLiteral("quantity"), &L::quantity, 0.0)
          .at(3)
          .real(QStringLiteral("price"), &L::price, 0.0)
          .at(4)
          .real(QStringLiteral("salePrice"), &L::salePrice, 0.0)
          .at(5)
          .real(QStringLiteral("paidAmount"), &L::paidAmount, 0.0)
          .at(6)
          .boolean(QStringLiteral("addToInventory"), &L::addToInventory)
          .at(7)
          .boolean(QStringLiteral("isSaved"), &L::isSaved)
          .at(8)
          .boolean(QStringLiteral("deleted"), &L::deleted)
          .at(9)
          .boolean(QStringLiteral("syncedToInventory"), &L::syncedToInventory)
          .at(10)
          .dateTime(QStringLiteral("dateTime"), &L::dateTime)
          .at(11)
          .actorFields(12)
          .derivedReal(QStringLiteral("total"), [](const L& l) { return l.total(); });
  return schema;
}

double Purchase::total() const {
  // Rows of 2 at 50, a deleted 3 at 10 and 1 at 20.5 give 120.5. A purchase without live rows
  // gives 0.
  double sum = 0;
  for (const PurchaseLine& line : lines) {
    if (!line.deleted) sum += line.total();
  }
  return sum;
}

const db::Schema<Purchase>& Purchase::schema() {
  using P = Purchase;
  // total is read through the method, so it reflects the current rows and their deleted flags.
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
