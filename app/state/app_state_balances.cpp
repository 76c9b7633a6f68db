// Party and customer balances, and the category memory of the forms.
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/tax_utils.h"

namespace {
// What was bought from one party and what was paid for it. Purchases of 500 with 200 paid on the
// lines and 100 in separate payments leave 500 - (200 + 100) = 200; a negative balance means more
// was paid than bought.
struct PartySums {
  double purchased = 0;
  double paidOnLines = 0;
  double payments = 0;
  double balance() const { return purchased - (paidOnLines + payments); }
};

// Filters only the lines; whether the purchase itself counts is for the caller to decide
// beforehand.
void addPurchaseSums(PartySums& sums, const Purchase& purchase) {
  for (const PurchaseLine& line : purchase.lines) {
    if (line.deleted) continue;
    sums.purchased += line.quantity * line.price;
    sums.paidOnLines += line.paidAmount;
  }
}
}  // namespace

// Sums all parties in one pass over purchases and payments. Rows with review status 1, and rows of
// parties in that state, are left out. A party without counted rows has no entry, so readers must
// treat a missing key as 0.
QMap<QString, double> AppState::_computeAllPartyBalances() const {
  QSet<QString> pendingDeleteParties;
  for (const Party& party : ws_.parties) {
    if (party.reviewStatus == 1) pendingDeleteParties.insert(party.partyId);
  }
  QHash<QString, PartySums> sums;
  for (const Purchase& purchase : ws_.purchases) {
    if (purchase.deleted || purchase.reviewStatus == 1 || purchase.partyId.isEmpty() ||
        pendingDeleteParties.contains(purchase.partyId)) {
      continue;
    }
    addPurchaseSums(sums[purchase.partyId], purchase);
  }
  for (const Payment& payment : ws_.payments) {
    if (payment.deleted || payment.reviewStatus == 1 || payment.partyId.isEmpty() ||
        pendingDeleteParties.contains(payment.partyId)) {
      continue;
    }
    sums[payment.partyId].payments += payment.amount;
  }
  QMap<QString, double> balances;
  for (auto it = sums.cbegin(); it != sums.cend(); ++it) balances.insert(it.key(), it->balance());
  return balances;
}

// Only loan lines add to what a customer owes, tax included; payments inside the sale and separate
// ones both reduce it. A loan line of 2 at 100 with 10 tax gives 210; payments of 50 in the sale
// and 60 apart leave 100.
QMap<QString, double> AppState::_computeAllCustomerBalances() const {
  QMap<QString, double> balances;
  for (const Sale& sale : ws_.sales) {
    if (sale.deleted || sale.reviewStatus == 1) continue;
    const QString key = customerKeyFor(sale.customerId);
    for (const SaleLine& line : sale.lines) {
      if (line.deleted || !line.isLoan) continue;
      balances[key] += line.quantity * line.rate + TaxUtils::lineTaxAmount(line);
    }
    for (const CustomerPayment& payment : sale.payments) {
      if (!payment.deleted) balances[key] -= payment.amount;
    }
  }
  for (const CustomerPayment& payment : ws_.customerPayments) {
    if (payment.deleted || payment.reviewStatus == 1) continue;
    balances[customerKeyFor(payment.customerId)] -= payment.amount;
  }
  // Customers with review status 1 are dropped last, once sales and payments have been added, so
  // neither can bring the entry back.
  for (const Customer& customer : ws_.customers) {
    if (customer.reviewStatus == 1) balances.remove(customerKeyFor(customer.customerId));
  }
  return balances;
}

// The one-party counterpart of _computeAllPartyBalances. Both feed ws_.partyBalances, so a change
// to the filters in one belongs in the other too, or a balance would depend on which of them ran
// last.
double AppState::_computeLocalBalance(const QString& partyId) const {
  const QString id = partyId.trimmed();
  if (id.isEmpty()) return 0;
  for (const Party& party : ws_.parties) {
    if (party.partyId == id && party.reviewStatus == 1) return 0;
  }
  PartySums sums;
  for (const Purchase& purchase : ws_.purchases) {
    if (!purchase.deleted && purchase.reviewStatus != 1 && purchase.partyId == id) {
      addPurchaseSums(sums, purchase);
    }
  }
  for (const Payment& payment : ws_.payments) {
    if (!payment.deleted && payment.reviewStatus != 1 && payment.partyId == id) {
      sums.payments += payment.amount;
    }
  }
  return sums.balance();
}

void AppState::_calculateLocalBalance(const QString& partyId) {
  ws_.partyBalances.insert(partyId, _computeLocalBalance(partyId));
}

void AppState::_updatePartyBalance(const QString& partyId) {
  const Party* found = nullptr;
  for (const Party& party : ws_.parties) {
    if (party.partyId == partyId) {
      found = &party;
      break;
    }
  }
  // A party that is gone or deleted loses its entry rather than getting a zero.
  if (!found || found->deleted) {
    ws_.partyBalances.remove(partyId);
  } else {
    _calculateLocalBalance(partyId);
  }
  storage().savePartyBalances(ws_.partyBalances);
  // Set only after the save returned, so this copy keeps matching what was last stored if the save
  // throws.
  persistedPartyBalances_ = ws_.partyBalances;
}

void AppState::_updateAllBalances() {
  try {
    const QMap<QString, double> computed = _computeAllPartyBalances();
    // The fresh map is handed to the cache, so the next partyBalance call need not compute it
    // again. Customer balances were not computed here, so their cache is only invalidated.
    partyBalanceMapCache_.seed(computed);
    customerBalanceMapCache_.invalidate();
    for (const Party& party : ws_.parties) {
      if (party.deleted) {
        ws_.partyBalances.remove(party.partyId);
        continue;
      }
      const QString id = party.partyId.trimmed();
      // Parties missing from the computed map are written as 0, which replaces an old balance once
      // their last purchase or payment is gone. Unlike _updatePartyBalance, this method does not
      // save the map.
      ws_.partyBalances.insert(party.partyId, id.isEmpty() ? 0 : computed.value(id, 0));
    }
  } catch (const std::exception&) {
    // Balances are refreshed again at the next load; a partial refresh is kept.
  }
}

void AppState::_cleanupDeletedPartyBalances() {
  QSet<QString> live;
  for (const Party& party : ws_.parties) {
    const QString id = party.partyId.trimmed();
    if (!party.deleted && !id.isEmpty()) live.insert(id);
  }
  bool removed = false;
  for (auto it = ws_.partyBalances.begin(); it != ws_.partyBalances.end();) {
    // The iterator advances only for kept entries; erase already returns the next one, and a
    // second step would skip an entry.
    if (live.contains(it.key())) {
      ++it;
      continue;
    }
    it = ws_.partyBalances.erase(it);
    removed = true;
  }
  if (!removed) return;
  storage().savePartyBalances(ws_.partyBalances);
  persistedPartyBalances_ = ws_.partyBalances;
}

// Reading also refreshes the held balance under the trimmed id, in memory only. An unknown party
// reads as 0.
double AppState::partyBalance(const QString& partyId) {
  const QString id = partyId.trimmed();
  if (id.isEmpty()) return 0;
  const double balance = partyBalanceMapCache_.value().value(id, 0);
  ws_.partyBalances.insert(id, balance);
  return balance;
}

double AppState::customerBalance(const QString& customerKey) {
  // The running totals agree with the full map and cost nothing to read after a sale save.
  return _computeCustomerBalance(customerKey);
}

const QList<FormMemorySuggestion>& AppState::categoryMemorySuggestions() {
  return categorySuggestionsCache_.value();
}
