#include "state/form_memory_suggestion.h"

#include <algorithm>

QString FormMemorySuggestion::subtitle() const {
  QStringList parts;
  const QString trimmedCategory = category.value_or(QString()).trimmed();
  if (!trimmedCategory.isEmpty()) parts.append(trimmedCategory);
  if (buyPrice && *buyPrice > 0)
    parts.append(QStringLiteral("Buy ") + QString::number(*buyPrice, 'f', 2));
  if (rate && *rate > 0) parts.append(QStringLiteral("Rate ") + QString::number(*rate, 'f', 2));
  const QString trimmedDetail = detail.value_or(QString()).trimmed();
  if (!trimmedDetail.isEmpty()) parts.append(trimmedDetail);
  const QString trimmedSource = source.trimmed();
  if (!trimmedSource.isEmpty()) parts.append(trimmedSource);
  return parts.join(QStringLiteral(" | "));
}

namespace FormMemorySuggestionService {

QString _key(const QString& value) { return value.trimmed().toLower(); }

void _upsertLatest(QHash<QString, FormMemorySuggestion>& map, const FormMemorySuggestion& entry) {
  const QString key = _key(entry.text);
  if (key.isEmpty()) return;
  const auto held = map.constFind(key);
  if (held == map.cend() || held->lastUsedAt < entry.lastUsedAt) map.insert(key, entry);
}

QList<FormMemorySuggestion> _sortRecent(QList<FormMemorySuggestion> suggestions) {
  suggestions.removeIf([](const FormMemorySuggestion& s) { return s.text.trimmed().isEmpty(); });
  std::sort(suggestions.begin(), suggestions.end(),
            [](const FormMemorySuggestion& a, const FormMemorySuggestion& b) {
              if (a.lastUsedAt != b.lastUsedAt) return b.lastUsedAt < a.lastUsedAt;
              return a.text.toLower() < b.text.toLower();
            });
  return suggestions;
}

DateTime _latestDate(const DateTime& a, const DateTime& b) { return a > b ? a : b; }

QList<FormMemorySuggestion> categorySuggestions(const QList<Item>& items,
                                                const QList<Purchase>& purchases,
                                                const QList<Sale>& sales) {
  QHash<QString, FormMemorySuggestion> byKey;
  for (const Item& item : items) {
    if (item.deleted) continue;
    _upsertLatest(byKey, {.text = item.category,
                          .lastUsedAt = item.updatedAt,
                          .source = QStringLiteral("Inventory")});
  }
  for (const Purchase& purchase : purchases) {
    if (purchase.deleted) continue;
    for (const PurchaseLine& line : purchase.lines) {
      if (line.deleted) continue;
      _upsertLatest(byKey, {.text = line.category,
                            .lastUsedAt = _latestDate(line.dateTime, purchase.updatedAt),
                            .source = QStringLiteral("Purchase")});
    }
  }
  for (const Sale& sale : sales) {
    if (sale.deleted) continue;
    for (const SaleLine& line : sale.lines) {
      if (line.deleted) continue;
      _upsertLatest(byKey, {.text = line.category,
                            .lastUsedAt = _latestDate(line.dateTime, sale.updatedAt),
                            .source = QStringLiteral("Sale")});
    }
  }
  return _sortRecent(byKey.values());
}

}  // namespace FormMemorySuggestionService
