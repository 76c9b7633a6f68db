#pragma once
// What a sale row offers and fills in from the inventory: the category list, the inventory
// item behind a typed name, and a chosen suggestion applied to the row.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <optional>

#include "models/item.h"
#include "state/form_memory_suggestion.h"
#include "viewmodels/sale_row.h"

// The eleven default units, the live items' categories and the remembered ones; duplicates
// collapse and the list is ordered by character code.
QStringList categoryOptions(const QList<Item>& items,
                            const QList<FormMemorySuggestion>& rememberedCategories);
// A row's own category missing from the options comes first so it stays selectable.
QStringList categoriesWithCurrent(const QStringList& options, const QString& current);
// The category a row shows: its own when listed, else the first listed, else empty.
QString settledCategory(const QStringList& categories, const QString& current);

// The first live item whose name has the same item key; deleted items never match.
const Item* matchingInventoryItem(const QList<Item>& items, const QString& name);

// The remembered price of an item for the card's customer, when there is one above 0.
using CustomerPriceLookup = std::function<std::optional<double>(const QString& itemId)>;

// A chosen suggestion applied to a row: an inventory item fills the whole stock and the
// customer's price (else the item price); otherwise only a positive remembered rate is taken.
// The filled quantity stops where the row's total with tax would pass `rowTotalRoom` (what the
// figure ceiling leaves beside the card's other rows), to the hundredth below it.
SaleRowValues applyItemSuggestion(SaleRowValues row, const FormMemorySuggestion& suggestion,
                                  const QList<Item>& items,
                                  const CustomerPriceLookup& customerPrice,
                                  double rowTotalRoom = std::numeric_limits<double>::infinity());
