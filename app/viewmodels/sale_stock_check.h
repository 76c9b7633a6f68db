#pragma once
// The sale card's stock check before a save, and the stock badge of quick-sell tiles.
// The business state consumes stock itself when it stores a sale; this check refuses earlier
// with a message that names the item, what is available and what was asked.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "models/item.h"
#include "models/sale.h"
#include "viewmodels/sale_row.h"

struct StockCheckContext {
  QList<SaleRowValues> rows;
  // The card's sale as stored (its lines are what it already holds or reserves).
  Sale storedSale;
  QList<Item> items;
  bool independentSales = false;
  // Quantity of the item held by pending sales of staff devices, by item name.
  std::function<double(const QString& name)> reservedQuantity;
};

// What the row at `index` may take: stock − the card's other rows of the item − reserved +
// what the card's own stored sale already holds. Infinity for an index outside the rows or a
// row without a name.
double previewAvailableForRow(const StockCheckContext& context, qsizetype index);

// Nothing when the row may be saved, else the refusal to show.
std::optional<QString> checkRowStock(const StockCheckContext& context, qsizetype index);
// The first refusal over all rows in display order.
std::optional<QString> checkAllRowsStock(const StockCheckContext& context);

enum class StockBadgeLevel { Empty, Critical, Low, Plenty };

struct StockBadge {
  StockBadgeLevel level = StockBadgeLevel::Plenty;
  QString text;
};

StockBadge stockBadge(double quantity, double lowThreshold = 10, double criticalThreshold = 5,
                      double emptyThreshold = 0);
