#pragma once
// Where the ledger and the stock report read the stock that purchases brought in.

// A device that holds the purchases reads their saved lines, with their prices. A device that
// may not hold them (a staff role with the ledger but no purchase right) still holds the stock
// batches those lines filled, and reads those instead, without the purchases' money.
enum class PurchaseStockSource { purchaseLines, purchaseBatches };
