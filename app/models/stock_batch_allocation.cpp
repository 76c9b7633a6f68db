/*
 * Gives a batch allocation its readable text and its stored layout, which ties each column name to
 * a member or to a value worked out from members.
 */
#include "models/stock_batch_allocation.h"

#include "core/number_text.h"

QString StockBatchAllocation::toString() const {
  return QStringLiteral("StockBatchAllocation(batchId: ") + batchId + QStringLiteral(", qty: ") +
         numberText(quantity) + QStringLiteral(", cost: ") + numberText(costPrice) +
         QStringLiteral(")");
}

const db::Schema<StockBatchAllocation>& StockBatchAllocation::schema() {
  using A = StockBatchAllocation;
  // Built on the first call and shared afterwards. The two derived columns are computed from the
  // record, so 3 units at 2.5 give a totalCost of 7.5.
  static const auto schema =
      db::Schema<A>(QStringLiteral("StockBatchAllocation"))
          .keyText(QStringLiteral("movementId"), &A::movementId)
          .at(0)
          .keyText(QStringLiteral("batchId"), &A::batchId)
          .at(1)
          .real(QStringLiteral("quantity"), &A::quantity, 0.0)
          .at(2)
          .real(QStringLiteral("costPrice"), &A::costPrice, 0.0)
          .at(3)
          .derivedReal(QStringLiteral("totalCost"), [](const A& a) { return a.totalCost(); })
          .derivedBool(QStringLiteral("hasBatchReference"),
                       [](const A& a) { return a.hasBatchReference(); });
  return schema;
}
