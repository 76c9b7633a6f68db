#pragma once
// What entry forms offer from earlier use: remembered categories and names, newest first, each
// with where and when it was last used. Computed from the working set, never stored.

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "models/item.h"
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
}  // namespace FormMemorySuggestionService
