/*
 * Builds suggestion lists from the held records and narrows them to what is typed. The builders
 * skip deleted records and lines, and those for items, products and expenses gather entries in a
 * hash under the trimmed, lower-cased name, so each spelling variant lands in one entry. Hash
 * order is arbitrary, which is why they end with _sortRecent. Categories take a faster path
 * through LatestCategories. filterAndRank then removes repeated keys, applies the query and limits
 * the result.
 */
#include "state/form_memory_suggestion.h"

#include <QSet>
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
  // The newer entry replaces the held one whole, with no merging: if it has no rate, the older
  // rate is lost.
  if (held == map.cend() || held->lastUsedAt < entry.lastUsedAt) map.insert(key, entry);
}

QList<FormMemorySuggestion> _sortRecent(QList<FormMemorySuggestion> suggestions) {
  suggestions.removeIf([](const FormMemorySuggestion& s) { return s.text.trimmed().isEmpty(); });
  std::sort(suggestions.begin(), suggestions.end(),
            [](const FormMemorySuggestion& a, const FormMemorySuggestion& b) {
              if (a.lastUsedAt != b.lastUsedAt) return b.lastUsedAt < a.lastUsedAt;
              // The tie-break gives entries with equal times a steady order, which neither the
              // hash they come from nor std::sort would provide.
              return a.text.toLower() < b.text.toLower();
            });
  return suggestions;
}

DateTime _latestDate(const DateTime& a, const DateTime& b) { return a > b ? a : b; }

namespace {
// The newest use of each category key. A book holds hundreds of thousands of lines and a
// handful of categories, mostly the same from one line to the next: a line whose text is the
// one before it reuses that text's key, and any other text is lowered once.
class LatestCategories {
 public:
  // As _upsertLatest: blank keys are dropped, a later use replaces the held one, a tie keeps it.
  void offer(const QString& text, const DateTime& lastUsedAt, const QString& source) {
    const qsizetype slot = slotOf(text);
    if (slot < 0) return;
    // slotOf has just registered this key for the next free position, so the append must follow at
    // once; otherwise the key would point past the end of the list.
    if (slot == held_.size()) {
      held_.append({.text = text, .lastUsedAt = lastUsedAt, .source = source});
    } else if (FormMemorySuggestion& held = held_[slot]; held.lastUsedAt < lastUsedAt) {
      // The spelling is replaced along with the time: "Oil" followed by a later "OIL" is shown as
      // "OIL".
      held.text = text;
      held.lastUsedAt = lastUsedAt;
      held.source = source;
    }
  }
  QList<FormMemorySuggestion> suggestions() const { return held_; }

 private:
  // The slot of the text's key: held_.size() for a key not seen before, -1 for a blank one.
  qsizetype slotOf(const QString& text) {
    // Stays correct after offer has appended, because the slot remembered for a new key is the
    // index that the append fills.
    if (text == lastText_) return lastSlot_;
    lastText_ = text;
    const auto known = slotOfText_.constFind(text);
    if (known != slotOfText_.cend()) {
      lastSlot_ = *known;
      return lastSlot_;
    }
    const QString key = _key(text);
    // A new key gets the position that offer will append to. With nothing held, "Oil" gets slot 0;
    // "oil " is a different text, but it lowers to the same key and finds slot 0 again. A blank
    // key gives -1, which can never equal the list size, so the next line registers new keys only.
    lastSlot_ = key.isEmpty() ? -1 : slotOfKey_.value(key, held_.size());
    if (lastSlot_ == held_.size()) slotOfKey_.insert(key, lastSlot_);
    // Blank texts are remembered too, with -1, so they are not lowered again.
    slotOfText_.insert(text, lastSlot_);
    return lastSlot_;
  }

  QHash<QString, qsizetype> slotOfText_;
  QHash<QString, qsizetype> slotOfKey_;
  QList<FormMemorySuggestion> held_;
  QString lastText_;
  // Matches the empty lastText_: an empty first text is answered as blank without any lookup.
  qsizetype lastSlot_ = -1;
};
}  // namespace

QList<FormMemorySuggestion> categorySuggestions(const QList<Item>& items,
                                                const QList<Purchase>& purchases,
                                                const QList<Sale>& sales) {
  const QString inventory = QStringLiteral("Inventory");
  const QString purchased = QStringLiteral("Purchase");
  const QString sold = QStringLiteral("Sale");
  LatestCategories latest;
  // Items are offered before purchases, and purchases before sales. Since a tie keeps the held
  // entry, this order decides which source is shown when times are equal.
  for (const Item& item : items) {
    if (item.deleted) continue;
    latest.offer(item.category, item.updatedAt, inventory);
  }
  for (const Purchase& purchase : purchases) {
    if (purchase.deleted) continue;
    for (const PurchaseLine& line : purchase.lines) {
      if (line.deleted) continue;
      // A line counts as used at its own time or at the document's last update, whichever is
      // later.
      latest.offer(line.category, _latestDate(line.dateTime, purchase.updatedAt), purchased);
    }
  }
  for (const Sale& sale : sales) {
    if (sale.deleted) continue;
    for (const SaleLine& line : sale.lines) {
      if (line.deleted) continue;
      latest.offer(line.category, _latestDate(line.dateTime, sale.updatedAt), sold);
    }
  }
  return _sortRecent(latest.suggestions());
}

namespace {
// Turns a zero or negative price into an absent one, so that callers can test for absence and fall
// back to another price.
std::optional<double> positive(double value) {
  return value > 0 ? std::optional<double>(value) : std::nullopt;
}

std::optional<QString> nonBlank(const QString& value) {
  const QString trimmed = value.trimmed();
  return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// For the optional category of a held suggestion; the overload above takes the plain strings of
// the records.
std::optional<QString> nonBlank(const std::optional<QString>& value) {
  return value ? nonBlank(*value) : std::nullopt;
}

// The line's price becomes the buy price and its sale price becomes the rate. The category is
// passed on as stored, even when blank, so later merging steps check it with nonBlank.
FormMemorySuggestion fromPurchaseLine(const QString& text, const PurchaseLine& line,
                                      const Purchase& purchase) {
  return {.text = text,
          .category = line.category,
          .buyPrice = positive(line.price),
          .rate = positive(line.salePrice),
          .lastUsedAt = _latestDate(line.dateTime, purchase.updatedAt),
          .source = QStringLiteral("Purchase")};
}

// Works for any record with name, phone, deleted, createdAt and updatedAt. Records with the same
// name are not merged here; since the list is sorted newest first, filterAndRank keeps the newest
// of them.
template <class Record>
QList<FormMemorySuggestion> namedRecordSuggestions(const QList<Record>& records,
                                                   const QString& source) {
  QList<FormMemorySuggestion> list;
  for (const Record& record : records) {
    if (record.deleted || record.name.trimmed().isEmpty()) continue;
    list.append({.text = record.name.trimmed(),
                 .detail = record.phone,
                 .lastUsedAt = _latestDate(record.updatedAt, record.createdAt),
                 .source = source});
  }
  return _sortRecent(std::move(list));
}
}  // namespace

// Collects the compact keys of the live items first, then offers only bought or sold names whose
// compact key is not among them. An item "Rice-5 kg" has the key "rice5kg" and so hides a purchase
// line "rice 5KG". Purchases go in before sales because the sale pass builds on the entries they
// leave.
QList<FormMemorySuggestion> manualItemSuggestions(const QList<Item>& items,
                                                  const QList<Purchase>& purchases,
                                                  const QList<Sale>& sales) {
  QSet<QString> known;
  for (const Item& item : items) {
    if (item.deleted) continue;
    const QString key = _compactKey(item.name);
    // A name without a-z or 0-9 has an empty compact key. Recording it would make every other such
    // name count as known and drop it from the suggestions.
    if (!key.isEmpty()) known.insert(key);
  }
  QHash<QString, FormMemorySuggestion> byKey;
  for (const Purchase& purchase : purchases) {
    if (purchase.deleted) continue;
    for (const PurchaseLine& line : purchase.lines) {
      if (line.deleted) continue;
      const QString text = line.product.trimmed();
      if (text.isEmpty() || known.contains(_compactKey(text))) continue;
      _upsertLatest(byKey, fromPurchaseLine(text, line, purchase));
    }
  }
  for (const Sale& sale : sales) {
    if (sale.deleted) continue;
    for (const SaleLine& line : sale.lines) {
      if (line.deleted || line.nonInventory) continue;
      const QString text = line.itemName.trimmed();
      if (text.isEmpty() || known.contains(_compactKey(text))) continue;
      const QString key = _key(text);
      const auto found = byKey.constFind(key);
      // Copied out because the insert below overwrites the entry it was read from.
      const std::optional<FormMemorySuggestion> held =
          found == byKey.cend() ? std::nullopt : std::optional<FormMemorySuggestion>(*found);
      DateTime lastUsed = _latestDate(line.dateTime, sale.updatedAt);
      if (held) lastUsed = _latestDate(lastUsed, held->lastUsedAt);
      // Sale lines merge into the held entry instead of competing by date. Category and rate come
      // from the line at hand, with held values filling the gaps, so list order decides between
      // several sales; only the time takes the later of the two.
      std::optional<QString> category = nonBlank(line.category);
      if (!category && held) category = nonBlank(held->category);
      std::optional<double> rate = positive(line.rate);
      if (!rate && held) rate = held->rate;
      // Text, buy price and source stay with the first entry. A product bought at 100 with sale
      // price 120 and then sold at 130 keeps source "Purchase" and buy price 100, with rate 130.
      byKey.insert(key, {.text = held ? held->text : text,
                         .category = category,
                         .buyPrice = held ? held->buyPrice : std::nullopt,
                         .rate = rate,
                         .lastUsedAt = lastUsed,
                         .source = held ? held->source : QStringLiteral("Sale")});
    }
  }
  return _sortRecent(byKey.values());
}

// Takes the latest purchase line per product, then lays item data over it. Items that were never
// bought add nothing, and the time stays that of the purchase, so editing an item does not move it
// up the list.
QList<FormMemorySuggestion> purchaseProductSuggestions(const QList<Item>& items,
                                                       const QList<Purchase>& purchases) {
  QHash<QString, FormMemorySuggestion> byKey;
  for (const Purchase& purchase : purchases) {
    if (purchase.deleted) continue;
    for (const PurchaseLine& line : purchase.lines) {
      if (line.deleted) continue;
      const QString text = line.product.trimmed();
      if (text.isEmpty()) continue;
      _upsertLatest(byKey, fromPurchaseLine(text, line, purchase));
    }
  }
  for (const Item& item : items) {
    if (item.deleted || item.name.trimmed().isEmpty()) continue;
    // Matches on the trimmed, lower-cased name and not on the compact key, so "Rice-5" and "Rice
    // 5" stay separate here.
    const auto found = byKey.find(_key(item.name));
    if (found == byKey.end()) continue;
    // The purchase's category wins and the item's only fills a gap, the reverse of
    // saleItemSuggestionsForCustomer.
    std::optional<QString> category = nonBlank(found->category);
    if (!category) category = nonBlank(item.category);
    found->category = category;
    // With a sale price of 90 on the purchase line, an item price of 95 gives rate 95, while an
    // item price of 0 leaves 90.
    if (item.price > 0) found->rate = item.price;
  }
  return _sortRecent(byKey.values());
}

QList<FormMemorySuggestion> expenseNameSuggestions(const QList<FactoryExpense>& expenses) {
  QHash<QString, FormMemorySuggestion> byKey;
  for (const FactoryExpense& expense : expenses) {
    if (expense.deleted) continue;
    for (const ExpenseLine& line : expense.lines) {
      if (line.deleted) continue;
      const QString text = line.name.trimmed();
      if (text.isEmpty()) continue;
      // Only text and time are set, so the subtitle of an expense name is empty.
      _upsertLatest(byKey,
                    {.text = text, .lastUsedAt = _latestDate(line.dateTime, expense.updatedAt)});
    }
  }
  return _sortRecent(byKey.values());
}

// Gathers the latest sale line per name, then goes through the items and updates the matching
// entry or adds a new one. Sold names without a live item stay in the list with their last rate.
QList<FormMemorySuggestion> saleItemSuggestionsForCustomer(const CustomerPriceLookup& priceOf,
                                                           const QString& customerKey,
                                                           const QList<Item>& items,
                                                           const QList<Sale>& sales) {
  QHash<QString, FormMemorySuggestion> byKey;
  for (const Sale& sale : sales) {
    if (sale.deleted) continue;
    for (const SaleLine& line : sale.lines) {
      if (line.deleted || line.nonInventory) continue;
      const QString text = line.itemName.trimmed();
      if (text.isEmpty()) continue;
      _upsertLatest(byKey, {.text = text,
                            .category = line.category,
                            .rate = positive(line.rate),
                            .lastUsedAt = _latestDate(line.dateTime, sale.updatedAt),
                            .source = QStringLiteral("Sale")});
    }
  }
  for (const Item& item : items) {
    const QString name = item.name.trimmed();
    if (item.deleted || name.isEmpty()) continue;
    const QString key = _key(name);
    const auto found = byKey.constFind(key);
    const std::optional<FormMemorySuggestion> held =
        found == byKey.cend() ? std::nullopt : std::optional<FormMemorySuggestion>(*found);
    // The item's own category comes first here, and the one from the last sale is used only when
    // that is blank.
    std::optional<QString> category = nonBlank(item.category);
    if (!category && held) category = nonBlank(held->category);
    // The rate is the customer's price, else the item's price, else the last sold rate: with no
    // customer price, an item price of 0 and a last sale at 45, it is 45. A price from the lookup
    // is taken as it is, without the positive check. The lookup is tested first because calling an
    // empty std::function throws.
    std::optional<double> rate = priceOf ? priceOf(customerKey, item.itemId) : std::nullopt;
    if (!rate) rate = positive(item.price);
    if (!rate && held) rate = held->rate;
    // An item's last update counts as a use, so a recently edited item can rank above one sold
    // earlier.
    const DateTime lastUsed =
        held && held->lastUsedAt > item.updatedAt ? held->lastUsedAt : item.updatedAt;
    byKey.insert(key, {.text = held ? held->text : name,
                       .category = category,
                       .buyPrice = held ? held->buyPrice : std::nullopt,
                       .rate = rate,
                       .lastUsedAt = lastUsed,
                       .source = held ? held->source : QStringLiteral("Inventory")});
  }
  return _sortRecent(byKey.values());
}

QList<FormMemorySuggestion> partySuggestions(const QList<Party>& parties) {
  return namedRecordSuggestions(parties, QStringLiteral("Party"));
}

QList<FormMemorySuggestion> customerSuggestions(const QList<Customer>& customers) {
  return namedRecordSuggestions(customers, QStringLiteral("Customer"));
}

QList<FormMemorySuggestion> filterAndRank(const QList<FormMemorySuggestion>& suggestions,
                                          const QString& query) {
  constexpr qsizetype kMostShown = 20;
  const QString queryKey = _key(query);
  QSet<QString> seen;
  struct Ranked {
    int rank;
    // Points into the caller's list, which must stay unchanged during the call; only the entries
    // finally shown are copied.
    const FormMemorySuggestion* suggestion;
  };
  QList<Ranked> kept;
  for (const FormMemorySuggestion& suggestion : suggestions) {
    const QString key = _key(suggestion.text);
    // The first entry of a key wins, so the input should already be sorted newest first for the
    // newest one to be kept.
    if (key.isEmpty() || seen.contains(key)) continue;
    seen.insert(key);
    if (!queryKey.isEmpty() && !key.contains(queryKey)) continue;
    kept.append({_matchRank(suggestion.text, queryKey), &suggestion});
  }
  // Stable, so entries equal in rank, time and lower-cased text keep their input order.
  std::stable_sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.suggestion->lastUsedAt != b.suggestion->lastUsedAt) {
      return b.suggestion->lastUsedAt < a.suggestion->lastUsedAt;
    }
    return a.suggestion->text.toLower() < b.suggestion->text.toLower();
  });
  QList<FormMemorySuggestion> result;
  for (qsizetype i = 0; i < kept.size() && i < kMostShown; ++i) result.append(*kept[i].suggestion);
  return result;
}

// Expects a query that has already been through _key. filterAndRank calls it only for texts
// containing the query, so there 2 means a match further inside: for "ri", "Ri" gets 0, "Rice" 1
// and "Fried egg" 2.
int _matchRank(const QString& text, const QString& queryKey) {
  const QString key = _key(text);
  if (queryKey.isEmpty() || key == queryKey) return 0;
  if (key.startsWith(queryKey)) return 1;
  return 2;
}

// Drops everything but a-z and 0-9 after lower-casing, so "Rice-5 kg" gives "rice5kg" and a name
// written wholly in Urdu letters gives an empty key, which callers must allow for.
QString _compactKey(const QString& value) {
  const QString key = _key(value);
  QString compact;
  compact.reserve(key.size());
  for (const QChar c : key) {
    if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
        (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
      compact.append(c);
    }
  }
  return compact;
}

}  // namespace FormMemorySuggestionService
