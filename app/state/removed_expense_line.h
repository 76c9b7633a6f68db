#pragma once

#include <QString>

// The removed-expense-line record of a purchase-row deletion. The restore finds the lines by
// their link to the purchase row, so a sheet rewritten in between still gets them back; the
// position is used only for a record without a link.
struct RemovedExpenseLine {
  QString expenseId;
  qsizetype lineIndex = 0;
  QString linkedPurchaseId;
  QString linkedPurchaseLineId;
  friend bool operator==(const RemovedExpenseLine&, const RemovedExpenseLine&) = default;
};
