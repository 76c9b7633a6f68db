#pragma once
// Whether a sale's lines hold stock on the batches this device keeps: taken here, or taken in
// the cloud for a staff sale (its allocations arrive with the pulled batches). Editing or
// deleting such a sale on this device gives that stock back first, so it is never taken twice.

#include <algorithm>

#include "models/sale.h"

inline bool saleHoldsBatchStock(const Sale& sale) {
  if (sale.stockApplied) return true;
  if (!sale.cloudStockApplied) return false;
  return std::any_of(sale.lines.cbegin(), sale.lines.cend(),
                     [](const SaleLine& line) { return line.hasBatchAllocations(); });
}
