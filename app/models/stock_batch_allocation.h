#pragma once
// How much of one stock batch a sale line consumed, and at what unit cost.

#include <QString>

#include "db/schema.h"

struct StockBatchAllocation {
  // Key of the stock-out movement recorded for this allocation; empty until the sale is saved.
  QString movementId;
  QString batchId;
  double quantity = 0;
  double costPrice = 0;

  double totalCost() const { return quantity * costPrice; }
  bool hasBatchReference() const { return !batchId.trimmed().isEmpty(); }
  QString toString() const;

  static const db::Schema<StockBatchAllocation>& schema();
  friend bool operator==(const StockBatchAllocation&, const StockBatchAllocation&) = default;
};
