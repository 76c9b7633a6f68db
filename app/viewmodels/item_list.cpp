/*
 * Searches and totals the items, builds the category choices, counts what a deletion takes along
 * and reads typed numbers. Search text has to pass through itemSearchQuery first, because the
 * matching lower-cases the item but not the query. The functions that walk the item list skip
 * deleted items themselves, so callers can pass the full list.
 */
#include "viewmodels/item_list.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "core/number_text.h"

QString itemSearchQuery(const QString& typed) { return typed.trimmed().toLower(); }

bool itemMatchesQuery(const Item& item, const QString& query) {
  if (query.isEmpty()) return true;
  return item.name.toLower().contains(query) || item.category.toLower().contains(query);
}

QList<Item> visibleItems(const QList<Item>& items, const QString& query) {
  QList<Item> shown;
  for (const Item& item : items) {
    if (!item.deleted && itemMatchesQuery(item, query)) shown.append(item);
  }
  return shown;
}

bool hasLiveItem(const QList<Item>& items) {
  return std::any_of(items.cbegin(), items.cend(), [](const Item& item) { return !item.deleted; });
}

QStringList itemCategoryOptions(const QList<Item>& items,
                                const QList<FormMemorySuggestion>& remembered) {
  // The set drops exact duplicates only: "Box" and "box" both stay, and an item's category goes in
  // untrimmed.
  QSet<QString> options{
      QStringLiteral("General"),  QStringLiteral("Bag"),   QStringLiteral("Bottle"),
      QStringLiteral("Box"),      QStringLiteral("Can"),   QStringLiteral("Carton"),
      QStringLiteral("Gram (g)"), QStringLiteral("KG"),    QStringLiteral("Litre (L)"),
      QStringLiteral("Pack"),     QStringLiteral("Piece"), QStringLiteral("Roll")};
  for (const Item& item : items) {
    if (!item.deleted && !item.category.trimmed().isEmpty()) options.insert(item.category);
  }
  for (const FormMemorySuggestion& suggestion : remembered) {
    if (!suggestion.text.isEmpty()) options.insert(suggestion.text);
  }
  QStringList sorted(options.cbegin(), options.cend());
  // QString's operator< compares UTF-16 code units, capitals before lower case.
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

double itemsTotalValue(const QList<Item>& items, const QString& exceptItemId) {
  double total = 0;
  for (const Item& item : items) {
    // An empty exceptItemId excludes nothing, even an item whose own id is empty.
    const bool excepted = !exceptItemId.isEmpty() && item.itemId == exceptItemId;
    if (!item.deleted && !excepted) total += item.quantity * item.price;
  }
  return total;
}

bool itemHasNoStock(double quantity) { return quantity <= 0; }

QString itemStockText(double quantity) {
  return itemHasNoStock(quantity) ? QStringLiteral("No Stock") : QString::number(quantity, 'f', 2);
}

ItemDeleteCascade itemDeleteCascade(const QList<Sale>& sales, const QString& itemName) {
  const QString key = itemName.trimmed().toLower();
  ItemDeleteCascade cascade;
  for (const Sale& sale : sales) {
    if (sale.deleted) continue;
    int naming = 0;
    // Deleted lines count in neither number. A sale with live lines Tea and Sugar gives naming 1
    // and live 2 when Tea is deleted: one line goes, the sale stays. With Tea alone it is 1 and 1,
    // and the whole sale goes.
    int live = 0;
    for (const SaleLine& line : sale.lines) {
      if (line.deleted) continue;
      ++live;
      if (line.itemName.trimmed().toLower() == key) ++naming;
    }
    cascade.saleLines += naming;
    // Without the first test, a sale with no live lines would count as whole, since 0 equals 0.
    if (naming > 0 && naming == live) ++cascade.wholeSales;
  }
  return cascade;
}

QString saleLineCountText(int count) {
  return QStringLiteral("%1 sale line%2").arg(count).arg(count == 1 ? "" : "s");
}

QString wholeSaleCountText(int count) {
  return count == 1 ? QStringLiteral("1 sale with its payments")
                    : QStringLiteral("%1 sales with their payments").arg(count);
}

std::optional<double> readNumberField(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$|^[+-]?(NaN|Infinity)$"));
  // The form is checked first because parseNumberText gives 0 for unreadable text, which would
  // look like a typed 0. "5." and ".5" pass; "1,000" and "12 kg" do not.
  if (!form.match(text.trimmed()).hasMatch()) return std::nullopt;
  return parseNumberText(text);
}

std::optional<double> itemNumberField(const QString& text, double blankValue) {
  // Blank is handled before the pattern, which would refuse it.
  if (text.trimmed().isEmpty()) return blankValue;
  return readNumberField(text);
}

QString itemNumberRefusal(const QString& fieldLabel) {
  return fieldLabel + QStringLiteral(" must be a number");
}
