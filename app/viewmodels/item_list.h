#pragma once
// What the items screen shows of the held items: the search, the category choices, the total
// value of the stock and what deleting an item takes with it.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "models/item.h"
#include "models/sale.h"
#include "state/form_memory_suggestion.h"

// The search text as it is matched: trimmed and lower-cased.
QString itemSearchQuery(const QString& typed);
// True for an empty query, or when the lower-cased name or category contains it.
bool itemMatchesQuery(const Item& item, const QString& query);
// The live items (not deleted) that match, in held order.
QList<Item> visibleItems(const QList<Item>& items, const QString& query);
bool hasLiveItem(const QList<Item>& items);

// "General", the base units, the live items' categories that are not blank and the remembered
// categories; once each, in code-unit order.
QStringList itemCategoryOptions(const QList<Item>& items,
                                const QList<FormMemorySuggestion>& remembered);

// Quantity times price over the live items; without the item keyed `exceptItemId` when given
// (the worth of the others, that an edit of that item adds to).
double itemsTotalValue(const QList<Item>& items, const QString& exceptItemId = {});

// "No Stock" at 0 or below, else the quantity with 2 decimals.
QString itemStockText(double quantity);
bool itemHasNoStock(double quantity);

// What deleting an item takes with it: its live lines in live sales (names compared trimmed
// and lower-cased), and the sales all of whose live lines name it, which go whole.
struct ItemDeleteCascade {
  int saleLines = 0;
  int wholeSales = 0;
};
ItemDeleteCascade itemDeleteCascade(const QList<Sale>& sales, const QString& itemName);
// "1 sale line" / "3 sale lines".
QString saleLineCountText(int count);
// "1 sale with its payments" / "2 sales with their payments".
QString wholeSaleCountText(int count);

// A number field's value when its text reads as a number (decimal or exponent form, "NaN",
// "Infinity"), else none.
std::optional<double> readNumberField(const QString& text);

// An item's quantity or price as typed: a blank field reads `blankValue` (0 for a new item,
// the held value in the edit dialog); a text that is not a number reads none, and the screen
// refuses it beside the field instead of saving another number.
std::optional<double> itemNumberField(const QString& text, double blankValue);
// "Quantity must be a number", "Price must be a number".
QString itemNumberRefusal(const QString& fieldLabel);
