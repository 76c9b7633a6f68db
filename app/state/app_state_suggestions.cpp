// The remembered names the entry forms offer, each list rebuilt only after a record family it
// is made from has changed.
#include "state/app_state.h"

namespace {
using Builder = std::function<QList<FormMemorySuggestion>()>;

// Creates the slot's cache on first use and answers from it afterwards. The watched counters and
// the builder of later calls are ignored once the slot exists, so a builder must read current data
// through its captures rather than carry a snapshot. The returned list belongs to the cache.
const QList<FormMemorySuggestion>& cached(
    std::unique_ptr<VersionedCache<QList<FormMemorySuggestion>>>& slot,
    QList<const VersionCounter*> watched, Builder builder) {
  if (!slot) {
    slot = std::make_unique<VersionedCache<QList<FormMemorySuggestion>>>(std::move(watched),
                                                                         std::move(builder));
  }
  return slot->value();
}
}  // namespace

const QList<FormMemorySuggestion>& AppState::manualItemMemorySuggestions() {
  // The counters must cover each family the builder reads; one left out would let the list go
  // stale after a change there.
  return cached(manualItemSuggestionsCache_, {&purchasesVersion, &salesVersion, &itemsVersion},
                [this] {
                  return FormMemorySuggestionService::manualItemSuggestions(
                      ws_.items, ws_.purchases, ws_.sales);
                });
}

const QList<FormMemorySuggestion>& AppState::purchaseProductMemorySuggestions() {
  return cached(purchaseProductSuggestionsCache_, {&purchasesVersion, &itemsVersion}, [this] {
    return FormMemorySuggestionService::purchaseProductSuggestions(ws_.items, ws_.purchases);
  });
}

const QList<FormMemorySuggestion>& AppState::expenseNameMemorySuggestions() {
  return cached(expenseNameSuggestionsCache_, {&expenseVersion}, [this] {
    return FormMemorySuggestionService::expenseNameSuggestions(ws_.factoryExpenses);
  });
}

const QList<FormMemorySuggestion>& AppState::saleItemMemorySuggestionsFor(
    const std::optional<QString>& customerId) {
  const QString key = customerKeyFor(customerId);
  // One cache for each customer key, created empty here on first request. The builder outlives
  // this call, so it captures the key by value. Prices are watched as well because the builder
  // looks them up through customerItemPrice.
  return cached(saleItemSuggestionsCaches_[key],
                {&salesVersion, &itemsVersion, &customerItemPricesVersion}, [this, key] {
                  return FormMemorySuggestionService::saleItemSuggestionsForCustomer(
                      [this](const QString& customerKey, const QString& itemId) {
                        return customerItemPrice(customerKey, itemId);
                      },
                      key, ws_.items, ws_.sales);
                });
}

// Destroys the caches themselves, so references handed out earlier must not be used afterwards.
// The next request for a list builds it again.
void AppState::_clearFormMemoryCaches() {
  manualItemSuggestionsCache_.reset();
  purchaseProductSuggestionsCache_.reset();
  expenseNameSuggestionsCache_.reset();
  customerSuggestionsCache_.reset();
  partySuggestionsCache_.reset();
  saleItemSuggestionsCaches_.clear();
}
