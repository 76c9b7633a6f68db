#include "viewmodels/sale_stock_check.h"

#include <cmath>
#include <limits>

#include "core/number_text.h"
#include "core/rtl_text.h"
#include "state/item_key.h"
#include "state/sale_stock_holding.h"
#include "viewmodels/sale_item_choices.h"

namespace {
// Sums of decimal quantities are not exact (0.7 − 0.4 is just below 0.3); anything closer
// than this counts as equal, far below any quantity a person types.
constexpr double kSlack = 1e-9;

double ownStoredQuantity(const Sale& sale, const QString& key) {
  // Stock the sale holds on the batches is given back when it is saved again; so is a pending
  // sale's own reservation, which the reserved quantity already counts.
  const bool pending = !sale.deleted && !sale.stockApplied && !sale.cloudStockApplied;
  if (!saleHoldsBatchStock(sale) && !pending) return 0;
  double own = 0;
  for (const SaleLine& line : sale.lines) {
    if (!line.deleted && line.isSaved && line.quantity > 0 && itemKeyOf(line.itemName) == key) {
      own += line.quantity;
    }
  }
  return own;
}
}  // namespace

double previewAvailableForRow(const StockCheckContext& context, qsizetype index) {
  const double unlimited = std::numeric_limits<double>::infinity();
  if (index < 0 || index >= context.rows.size()) return unlimited;
  const QString name = context.rows[index].trimmedName();
  if (name.isEmpty()) return unlimited;
  const QString key = itemKeyOf(name);

  const Item* item = matchingInventoryItem(context.items, name);
  const double stock = item ? item->quantity : 0;

  double others = 0;
  for (qsizetype i = 0; i < context.rows.size(); ++i) {
    if (i == index) continue;
    const SaleRowValues& row = context.rows[i];
    const QString otherName = row.trimmedName();
    if (otherName.isEmpty() || !(row.quantity() > 0)) continue;
    if (itemKeyOf(otherName) == key) others += row.quantity();
  }
  const double reserved = context.reservedQuantity ? context.reservedQuantity(name) : 0;
  return stock - others - reserved + ownStoredQuantity(context.storedSale, key);
}

std::optional<QString> checkRowStock(const StockCheckContext& context, qsizetype index) {
  if (index < 0 || index >= context.rows.size()) return std::nullopt;
  const SaleRowValues& row = context.rows[index];
  const QString name = row.trimmedName();
  if (name.isEmpty()) return std::nullopt;
  const double quantity = row.quantity();
  if (!(quantity > 0)) return std::nullopt;
  if (context.independentSales && matchingInventoryItem(context.items, name) == nullptr) {
    return std::nullopt;
  }
  const double available = previewAvailableForRow(context, index);
  if (available > kSlack && quantity <= available + kSlack) return std::nullopt;
  // A sentence that says what to do, as the shop's own refusal does, still with both figures.
  return QStringLiteral(
             "Not enough %1 in stock: %2 available, %3 in this sale. Lower the quantity "
             "or add stock first.")
      .arg(isolatedName(name), fixedText(available, 2), fixedText(quantity, 2));
}

std::optional<QString> checkAllRowsStock(const StockCheckContext& context) {
  for (qsizetype i = 0; i < context.rows.size(); ++i) {
    if (auto refusal = checkRowStock(context, i)) return refusal;
  }
  return std::nullopt;
}

StockBadge stockBadge(double quantity, double lowThreshold, double criticalThreshold,
                      double emptyThreshold) {
  const auto rounded = [quantity] {
    return std::isfinite(quantity) ? QString::number(std::round(quantity), 'f', 0)
                                   : numberText(quantity);
  };
  if (quantity <= emptyThreshold) return {StockBadgeLevel::Empty, QStringLiteral("Out of Stock")};
  if (quantity <= criticalThreshold)
    return {StockBadgeLevel::Critical, rounded() + QStringLiteral(" left")};
  if (quantity <= lowThreshold) return {StockBadgeLevel::Low, rounded() + QStringLiteral(" left")};
  return {StockBadgeLevel::Plenty, rounded()};
}
