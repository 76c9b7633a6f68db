#pragma once
// What entry forms offer from earlier use: remembered categories and names, newest first, each
// with where and when it was last used. Computed from the working set, never stored.

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/date_time.h"
#include "models/customer.h"
#include "models/expense.h"
#include "models/item.h"
#include "models/party.h"
#include "models/purchase.h"
#include "models/sale.h"

struct FormMemorySuggestion {
  QString text;
  std::optional<QString> category;
  std::optional<double> buyPrice;
  std::optional<double> rate;
  std::optional<QString> detail;
  DateTime lastUsedAt;
  QString source;

  // The non-empty parts among category, "Buy " price, "Rate " rate, detail and source.
  QString subtitle() const;
  friend bool operator==(const FormMemorySuggestion&, const FormMemorySuggestion&) = default;
};

namespace FormMemorySuggestionService {
// Trimmed and lower-cased: suggestions with the same key are one suggestion.
QString _key(const QString& value);
// Keeps the most recently used suggestion per key; on equal times the held one stays.
void _upsertLatest(QHash<QString, FormMemorySuggestion>& map, const FormMemorySuggestion& entry);
// Blank values dropped; newest first, equal times by the lower-cased value.
QList<FormMemorySuggestion> _sortRecent(QList<FormMemorySuggestion> suggestions);
DateTime _latestDate(const DateTime& a, const DateTime& b);
QList<FormMemorySuggestion> categorySuggestions(const QList<Item>& items,
                                                const QList<Purchase>& purchases,
                                                const QList<Sale>& sales);

// Names bought or sold that are not yet items.
QList<FormMemorySuggestion> manualItemSuggestions(const QList<Item>& items,
                                                  const QList<Purchase>& purchases,
                                                  const QList<Sale>& sales);
// Products bought before, with the item's current price where the names match.
QList<FormMemorySuggestion> purchaseProductSuggestions(const QList<Item>& items,
                                                       const QList<Purchase>& purchases);
QList<FormMemorySuggestion> expenseNameSuggestions(const QList<FactoryExpense>& expenses);
// The price lookup takes (customer key, item id).
using CustomerPriceLookup =
    std::function<std::optional<double>(const QString& customerKey, const QString& itemId)>;
// Every item and everything sold before, priced for one customer.
QList<FormMemorySuggestion> saleItemSuggestionsForCustomer(const CustomerPriceLookup& priceOf,
                                                           const QString& customerKey,
                                                           const QList<Item>& items,
                                                           const QList<Sale>& sales);
QList<FormMemorySuggestion> partySuggestions(const QList<Party>& parties);
QList<FormMemorySuggestion> customerSuggestions(const QList<Customer>& customers);

// What the field offers for what is typed: one entry per key, those containing the query,
// exact matches first, then those starting with it, then the rest; newest first in each
// group; at most 20.
QList<FormMemorySuggestion> filterAndRank(const QList<FormMemorySuggestion>& suggestions,
                                          const QString& query);
// 0 for an exact match (or a blank query), 1 when the text starts with the query, else 2.
int _matchRank(const QString& text, const QString& queryKey);
// The key with every run of characters outside a-z and 0-9 removed.
QString _compactKey(const QString& value);
}  // namespace FormMemorySuggestionService
