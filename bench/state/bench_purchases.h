#pragma once
// The purchases the state benchmarks make: a supplier, a purchase of rows of 5 at 90 spread over
// the book's items, and its save as the purchase form makes it.

#include <QString>

#include "core/id.h"
#include "models/purchase.h"
#include "state/app_state.h"
#include "state_bench_book.h"

// The supplier every purchase is made from, added on first use.
inline QString supplierId() {
  AppState& state = AppState::instance();
  const QString name = QStringLiteral("Supplier");
  if (!state.partyExists(name)) state.addParty(name, QString());
  for (const Party& party : state.parties()) {
    if (party.name == name && !party.deleted) return party.partyId;
  }
  return {};
}

// The `n`th purchase: `lines` rows of items among the first `itemCount` of the book.
inline Purchase benchPurchase(int n, int itemCount, int lines, const QString& supplier = {}) {
  Purchase purchase{.purchaseId = newId(),
                    .date = DateTime::local(2026, 3, 1, 10, 0),
                    .partyName = QStringLiteral("Supplier"),
                    .partyId = supplier};
  for (int l = 0; l < lines; ++l) {
    const int item = (n * 7 + l) % itemCount;
    purchase.lines.append(PurchaseLine({.product = state_bench::Book::itemName(item),
                                        .category = QStringLiteral("General"),
                                        .quantity = 5,
                                        .price = 90,
                                        .addToInventory = true,
                                        .isSaved = true,
                                        .dateTime = DateTime::local(2026, 3, 1, 10, 0)}));
  }
  return purchase;
}

// A purchase as its form saves it: the document, then each row's stock.
inline void savePurchase(const Purchase& purchase) {
  AppState& state = AppState::instance();
  state.addPurchase(purchase);
  for (const PurchaseLine& line : purchase.lines) {
    state.addOrUpdateItemFromPurchase(line.category, line.dateTime, line.lineId, line.product,
                                      line.price, purchase.purchaseId, line.quantity, std::nullopt);
  }
}
