/*
 * Builds the category choices of a sale row and fills a row from a chosen suggestion.
 * applyItemSuggestion finds the item through matchingInventoryItem, then sets category, rate and
 * quantity on its own copy of the row and returns it. The pointer from matchingInventoryItem leads
 * into the caller's list, so it must not outlive that list or a change to it.
 */
#include "viewmodels/sale_item_choices.h"

#include <QSet>
#include <algorithm>
#include <cmath>

#include "state/item_key.h"
#include "state/tax_utils.h"

QStringList categoryOptions(const QList<Item>& items,
                            const QList<FormMemorySuggestion>& rememberedCategories) {
  QStringList options{
      QStringLiteral("Bag"),   QStringLiteral("Bottle"),    QStringLiteral("Box"),
      QStringLiteral("Can"),   QStringLiteral("Carton"),    QStringLiteral("Gram (g)"),
      QStringLiteral("KG"),    QStringLiteral("Litre (L)"), QStringLiteral("Pack"),
      QStringLiteral("Piece"), QStringLiteral("Roll")};
  for (const Item& item : items) {
    // The blank test trims but the text is added as stored, so "Box" and "Box " remain two
    // choices.
    if (!item.deleted && !item.category.trimmed().isEmpty()) options.append(item.category);
  }
  for (const FormMemorySuggestion& suggestion : rememberedCategories) {
    options.append(suggestion.text);
  }
  options.removeDuplicates();
  std::sort(options.begin(), options.end());
  return options;
}

QStringList categoriesWithCurrent(const QStringList& options, const QString& current) {
  if (!current.trimmed().isEmpty() && !options.contains(current)) {
    return QStringList{current} + options;
  }
  return options;
}

QString settledCategory(const QStringList& categories, const QString& current) {
  if (categories.contains(current)) return current;
  return categories.isEmpty() ? QString() : categories.first();
}

const Item* matchingInventoryItem(const QList<Item>& items, const QString& name) {
  const QString key = itemKeyOf(name);
  for (const Item& item : items) {
    if (!item.deleted && itemKeyOf(item.name) == key) return &item;
  }
  return nullptr;
}

namespace {
// The most of `stock` whose total at `rate` with `taxPercentage` stays within `room`.
double quantityWithin(double stock, double rate, double taxPercentage, double room) {
  const double perUnit = rate * (1 + TaxUtils::normalizedPercentage(taxPercentage) / 100);
  // A rate of 0 returns the whole stock here, which also keeps the division below from dividing by
  // zero.
  if (!(perUnit > 0) || !(stock * perUnit > room)) return stock;
  // With a stock of 50, a rate of 30, a normalized tax of 10 and room for 1000, a unit costs 33
  // and 1000 / 33 is 30.303, cut down to 30.3. A negative room gives 0.
  return std::max(0.0, std::floor(room / perUnit * 100) / 100);
}
}  // namespace

SaleRowValues applyItemSuggestion(SaleRowValues row, const FormMemorySuggestion& suggestion,
                                  const QList<Item>& items,
                                  const CustomerPriceLookup& customerPrice, double rowTotalRoom) {
  const Item* item = matchingInventoryItem(items, suggestion.text);
  row.itemText = suggestion.text;
  // The item's category wins over the suggestion's; when both are blank the row keeps its own.
  const QString candidate = item && !item->category.trimmed().isEmpty()
                                ? item->category
                                : suggestion.category.value_or(QString());
  if (!candidate.trimmed().isEmpty()) row.category = candidate;
  if (item) {
    const std::optional<double> remembered =
        customerPrice ? customerPrice(item->itemId) : std::nullopt;
    row.rateText = rateTextForSuggestion(remembered.value_or(item->price));
    // The rate text must be set first, because the quantity limit is worked out from the row's
    // rate.
    row.qtyText = quantityTextForLoadedLine(
        quantityWithin(item->quantity, row.rate(), row.taxPercentage, rowTotalRoom));
  } else if (suggestion.rate && *suggestion.rate > 0) {
    row.rateText = rateTextForSuggestion(*suggestion.rate);
  }
  return row;
}
