// The dashboard's money figures for a period and the period ranges themselves. Every figure
// walks the held lists; the snapshot is kept per period key until a record family it reads
// changes or the day turns.
#include <algorithm>
#include <utility>

#include "state/app_state.h"
#include "state/item_key.h"
#include "state/tax_utils.h"

namespace {
// Kept file-local so that the walks below inline it (the library's exported functions are not
// inlined), as it runs for every held line.
bool inHalfOpenRange(const DateTime& date, const DateTime& start, const DateTime& end) {
  return start <= date && date < end;
}

bool within(const std::optional<PeriodRange>& range, const DateTime& date) {
  return !range || inHalfOpenRange(date, range->start, range->end);
}

// Absent, empty or only white space; reads the text without copying it.
bool blankId(const std::optional<QString>& id) {
  if (!id) return true;
  return std::all_of(id->cbegin(), id->cend(), [](QChar c) { return c.isSpace(); });
}

// A test worked out on its first call only. Records are tested for what leaves them out (a
// blank customer, an inactive party) only once they have something in the period: on a large
// book most have nothing in it, and the key's text lies apart from the record.
template <class Test>
class TestedOnce {
 public:
  explicit TestedOnce(Test test) : test_(std::move(test)) {}
  bool operator()() {
    if (!tested_) {
      result_ = test_();
      tested_ = true;
    }
    return result_;
  }

 private:
  Test test_;
  bool tested_ = false;
  bool result_ = false;
};

// The two figures read from purchases and party payments, in one walk.
struct PurchaseFigures {
  double totalPurchase = 0;
  double pendingParty = 0;
};

PurchaseFigures purchaseFigures(const AppState& state, const QSet<QString>& activeParties,
                                const std::optional<PeriodRange>& range) {
  // Summed per party or all together, owed less paid gives the same total.
  PurchaseFigures figures;
  // What a sign-in that ended saved and never sent counts in no figure, as its sales do not.
  const UnsentRecords& unsent = state.unsentRecords();
  for (const Purchase& purchase : state.purchases()) {
    if (purchase.deleted) continue;
    if (unsent.purchaseIds.contains(purchase.purchaseId)) continue;
    TestedOnce inactive([&] { return !activeParties.contains(purchase.partyId); });
    const bool owed = purchase.reviewStatus != 1;
    const auto unsentLines = unsent.purchaseLineIds.constFind(purchase.purchaseId);
    for (const PurchaseLine& line : purchase.lines) {
      if (line.deleted || !within(range, line.dateTime)) continue;
      if (unsentLines != unsent.purchaseLineIds.cend() && unsentLines->contains(line.lineId)) {
        continue;
      }
      if (inactive()) break;
      const double value = line.quantity * line.price;
      figures.totalPurchase += value;
      if (owed) figures.pendingParty += value - line.paidAmount;
    }
  }
  for (const Payment& payment : state.payments()) {
    if (payment.deleted || payment.reviewStatus == 1) continue;
    if (!within(range, payment.date) || !activeParties.contains(payment.partyId)) continue;
    if (unsent.paymentIds.contains(payment.paymentId)) continue;
    figures.pendingParty -= payment.amount;
  }
  return figures;
}

// The two figures read from sales and customer payments, in one walk. Records without a
// customer id are left out of both; pending deletions still count in what is owed.
struct SaleFigures {
  double totalSales = 0;
  double pendingCustomer = 0;
};

// Each sale's lines lie in a block of their own, away from the sale: read one by one they cost a
// wait on memory per sale. Asking for the lines of a sale some places ahead lets those waits
// overlap.
constexpr qsizetype kLinesAhead = 8;

void prefetchLines(const Sale& sale) {
  for (const SaleLine& line : sale.lines) __builtin_prefetch(&line.dateTime);
}

SaleFigures saleFigures(const AppState& state, const std::optional<PeriodRange>& range) {
  SaleFigures figures;
  const QList<Sale>& sales = state.sales();
  const QHash<QString, SaleStanding>& unrecorded = state.unrecordedSales();
  for (qsizetype s = 0; s < sales.size(); ++s) {
    if (s + kLinesAhead < sales.size()) prefetchLines(sales.at(s + kLinesAhead));
    const Sale& sale = sales.at(s);
    if (sale.deleted) continue;
    // A sale the shop never recorded counts in no figure.
    if (UnrecordedSales::standingOf(sale, unrecorded) != SaleStanding::recorded) continue;
    TestedOnce blank([&] { return blankId(sale.customerId); });
    const bool counted = sale.reviewStatus != 1;
    for (const SaleLine& line : sale.lines) {
      if (line.deleted || !within(range, line.dateTime)) continue;
      if (blank()) break;
      const double value = line.quantity * line.rate + TaxUtils::lineTaxAmount(line);
      if (counted) figures.totalSales += value;
      if (line.isLoan) figures.pendingCustomer += value;
    }
    for (const CustomerPayment& payment : sale.payments) {
      if (payment.deleted || !within(range, payment.date)) continue;
      if (blank()) break;
      figures.pendingCustomer -= payment.amount;
    }
  }
  const QSet<QString>& unsentPayments = state.unsentRecords().customerPaymentIds;
  for (const CustomerPayment& payment : state.customerPayments()) {
    if (payment.deleted || !within(range, payment.date)) continue;
    if (unsentPayments.contains(payment.paymentId)) continue;
    if (!blankId(payment.customerId)) figures.pendingCustomer -= payment.amount;
  }
  return figures;
}

// The stock still held from purchases that a sign-in that ended never sent, at the prices of the
// items holding it: the inventory value leaves it out as the purchase figures leave out those
// purchases.
double unsentStockValue(const AppState& state) {
  const QSet<QString>& unsent = state.unsentRecords().purchaseIds;
  const QHash<QString, QSet<QString>>& unsentLines = state.unsentRecords().purchaseLineIds;
  if (unsent.isEmpty() && unsentLines.isEmpty()) return 0;
  QHash<QString, double> priceByItemKey;
  for (const Item& item : state.items()) {
    if (!item.deleted) priceByItemKey.insert(itemKeyOf(item.name), item.price);
  }
  double value = 0;
  for (const StockBatch& batch : state.stockBatches()) {
    // A purchase's batch names it as its source: "<purchase id>::<row id>".
    const QString purchaseId = batch.sourceId.section(QStringLiteral("::"), 0, 0);
    if (batch.deleted || batch.sourceType != StockSourceType::purchase) continue;
    const bool lineUnsent =
        unsentLines.value(purchaseId).contains(batch.sourceId.section(QStringLiteral("::"), 1));
    if (!unsent.contains(purchaseId) && !lineUnsent) continue;
    value += batch.remainingQuantity * priceByItemKey.value(itemKeyOf(batch.productName));
  }
  return value;
}

OverviewSnapshot computeOverview(const AppState& state, const std::optional<PeriodRange>& range) {
  const PurchaseFigures purchases = purchaseFigures(state, state._activePartyIdSet(), range);
  const SaleFigures sales = saleFigures(state, range);
  return OverviewSnapshot{
      .totalPurchase = purchases.totalPurchase,
      .totalSales = sales.totalSales,
      .pendingParty = purchases.pendingParty,
      .pendingCustomer = sales.pendingCustomer,
      .totalExpenses = state._totalExpensesLocal(range),
      .totalInventoryValue = state._totalInventoryValueLocal(),
  };
}
}  // namespace

QList<std::pair<QString, double>> OverviewSnapshot::entries() const {
  return {{QStringLiteral("totalPurchase"), totalPurchase},
          {QStringLiteral("totalSales"), totalSales},
          {QStringLiteral("pendingParty"), pendingParty},
          {QStringLiteral("pendingCustomer"), pendingCustomer},
          {QStringLiteral("totalExpenses"), totalExpenses},
          {QStringLiteral("totalInventoryValue"), totalInventoryValue}};
}

OverviewSnapshot AppState::buildOverviewSnapshot(const QString& periodKey) {
  OverviewCacheEntry& entry = overviewCaches_[periodKey];
  // Every range ends with today, so the same day keeps the range and saves working it out.
  const QDate today = now().toLocal().date();
  if (entry.cache && entry.day == today) return entry.cache->value();
  const std::optional<PeriodRange> range = _getDateRangeForFilter(periodKey);
  entry.day = today;
  if (!entry.cache || entry.range != range) {
    entry.range = range;
    entry.cache = std::make_unique<VersionedCache<OverviewSnapshot>>(
        QList<const VersionCounter*>{&salesVersion, &purchasesVersion, &partyListVersion,
                                     &customersVersion, &expenseVersion, &itemsVersion},
        [this, range] { return computeOverview(*this, range); });
  }
  return entry.cache->value();
}

OverviewSnapshot AppState::_buildOverviewSnapshot(const QString& periodKey) const {
  return computeOverview(*this, _getDateRangeForFilter(periodKey));
}

std::optional<PeriodRange> AppState::_getDateRangeForFilter(const QString& periodKey) const {
  // Whole calendar days, so a day that changes the clock neither moves a boundary nor loses
  // an hour of entries.
  const DateTime today = now().toLocal().startOfDay();
  const DateTime tomorrow = today.addDays(1);
  const DateTime monday = today.addDays(-(today.weekday() - 1));
  const DateTime firstOfMonth = DateTime::local(today.year(), today.month(), 1);
  if (periodKey == QStringLiteral("today")) return PeriodRange{today, tomorrow};
  if (periodKey == QStringLiteral("this_week")) return PeriodRange{monday, tomorrow};
  if (periodKey == QStringLiteral("last_week")) return PeriodRange{monday.addDays(-7), monday};
  if (periodKey == QStringLiteral("this_month")) return PeriodRange{firstOfMonth, tomorrow};
  if (periodKey == QStringLiteral("last_month")) {
    const bool january = today.month() == 1;
    const DateTime first = DateTime::local(january ? today.year() - 1 : today.year(),
                                           january ? 12 : today.month() - 1, 1);
    return PeriodRange{first, firstOfMonth};
  }
  if (periodKey == QStringLiteral("this_year")) {
    return PeriodRange{DateTime::local(today.year(), 1, 1), tomorrow};
  }
  return std::nullopt;
}

bool AppState::_isDateInRange(const DateTime& date, const DateTime& start, const DateTime& end) {
  return inHalfOpenRange(date, start, end);
}

QSet<QString> AppState::_activePartyIdSet() const {
  QSet<QString> active;
  for (const Party& party : ws_.parties) {
    if (!party.deleted) active.insert(party.partyId);
  }
  return active;
}

double AppState::_totalPurchaseValueLocal(const QSet<QString>& activeParties,
                                          const std::optional<PeriodRange>& range) const {
  return purchaseFigures(*this, activeParties, range).totalPurchase;
}

double AppState::_calculateSalesValueLocal(const std::optional<PeriodRange>& range) const {
  return saleFigures(*this, range).totalSales;
}

double AppState::_calculatePendingPartyLocal(const QSet<QString>& activeParties,
                                             const std::optional<PeriodRange>& range) const {
  return purchaseFigures(*this, activeParties, range).pendingParty;
}

double AppState::_calculatePendingCustomerLocal(const std::optional<PeriodRange>& range) const {
  return saleFigures(*this, range).pendingCustomer;
}

double AppState::_totalExpensesLocal(const std::optional<PeriodRange>& range) const {
  double total = 0;
  for (const FactoryExpense& expense : ws_.factoryExpenses) {
    if (expense.deleted || expense.reviewStatus == 1 || !within(range, expense.date)) continue;
    for (const ExpenseLine& line : expense.lines) {
      if (line.deleted || !line.expenseValue || !within(range, line.dateTime)) continue;
      total += *line.expenseValue;
    }
  }
  return total;
}

double AppState::_totalInventoryValueLocal() const {
  double total = 0;
  for (const Item& item : ws_.items) {
    if (!item.deleted) total += item.quantity * item.price;
  }
  return total - unsentStockValue(*this);
}

const ActivityIndex& AppState::activityIndex() {
  // A list that grew without its counter moving (a write rolled back after a read) is caught
  // by the lengths the index was built from.
  if (!activityIndexCache_.value().builtFor(ws_.purchases, ws_.sales, ws_.payments,
                                            ws_.customerPayments)) {
    activityIndexCache_.invalidate();
  }
  return activityIndexCache_.value();
}
