#pragma once
// The key a sale line's stock movements carry as their source line: the sale id, the line's
// item name and its local date-time, so the movements of one line can be undone on their own.

#include <QString>

#include "models/sale.h"

inline QString saleLineSourceId(const QString& saleId, const SaleLine& line) {
  return saleId + QLatin1Char(':') + line.itemName + QLatin1Char(':') +
         line.dateTime.toLocal().toIso8601();
}
