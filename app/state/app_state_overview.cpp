// The dashboard's money figures for a period and the period ranges themselves. Every figure
// walks the held lists; the snapshot is kept per period key until a record family it reads
// changes or the day turns.
#include "state/app_state.h"
#include "state/tax_utils.h"

namespace {
bool within(const std::optional<PeriodRange>& range, const DateTime& date) {
  return !range || AppState::_isDateInRange(date, range->start, range->end);
}

OverviewSnapshot computeOverview(const AppState& state, const std::optional<PeriodRange>& range) {
  const QSet<QString> active = state._activePartyIdSet();
  return OverviewSnapshot{
      .totalPurchase = state._totalPurchaseValueLocal(active, range),
      .totalSales = state._calculateSalesValueLocal(range),
      .pendingParty = state._calculatePendingPartyLocal(active, range),
      .pendingCustomer = state._calculatePendingCustomerLocal(range),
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
  const std::optional<PeriodRange> range = _getDateRangeForFilter(periodKey);
  OverviewCacheEntry& entry = overviewCaches_[periodKey];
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
  return start <= date && date < end;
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
  double total = 0;
  for (const Purchase& purchase : ws_.purchases) {
    if (purchase.deleted || !activeParties.contains(purchase.partyId)) continue;
    for (const PurchaseLine& line : purchase.lines) {
      if (!line.deleted && within(range, line.dateTime)) total += line.quantity * line.price;
    }
  }
  return total;
}

double AppState::_calculateSalesValueLocal(const std::optional<PeriodRange>& range) const {
  double total = 0;
  for (const Sale& sale : ws_.sales) {
    if (sale.deleted || sale.reviewStatus == 1) continue;
    if (sale.customerId.value_or(QString()).trimmed().isEmpty()) continue;
    for (const SaleLine& line : sale.lines) {
      if (line.deleted || !within(range, line.dateTime)) continue;
      total += line.quantity * line.rate + TaxUtils::lineTaxAmount(line);
    }
  }
  return total;
}

double AppState::_calculatePendingPartyLocal(const QSet<QString>& activeParties,
                                             const std::optional<PeriodRange>& range) const {
  // Per party the differences add up to the same sum, so one running total is enough.
  double owedLessPaid = 0;
  for (const Purchase& purchase : ws_.purchases) {
    if (purchase.deleted || purchase.reviewStatus == 1) continue;
    if (!activeParties.contains(purchase.partyId)) continue;
    for (const PurchaseLine& line : purchase.lines) {
      if (line.deleted || !within(range, line.dateTime)) continue;
      owedLessPaid += line.quantity * line.price - line.paidAmount;
    }
  }
  for (const Payment& payment : ws_.payments) {
    if (payment.deleted || payment.reviewStatus == 1) continue;
    if (!activeParties.contains(payment.partyId) || !within(range, payment.date)) continue;
    owedLessPaid -= payment.amount;
  }
  return owedLessPaid;
}

double AppState::_calculatePendingCustomerLocal(const std::optional<PeriodRange>& range) const {
  // Records without a customer id are left out; pending deletions still count here.
  double owedLessPaid = 0;
  for (const Sale& sale : ws_.sales) {
    if (sale.deleted || sale.customerId.value_or(QString()).trimmed().isEmpty()) continue;
    for (const SaleLine& line : sale.lines) {
      if (line.deleted || !line.isLoan || !within(range, line.dateTime)) continue;
      owedLessPaid += line.quantity * line.rate + TaxUtils::lineTaxAmount(line);
    }
    for (const CustomerPayment& payment : sale.payments) {
      if (!payment.deleted && within(range, payment.date)) owedLessPaid -= payment.amount;
    }
  }
  for (const CustomerPayment& payment : ws_.customerPayments) {
    if (payment.deleted || payment.customerId.value_or(QString()).trimmed().isEmpty()) continue;
    if (within(range, payment.date)) owedLessPaid -= payment.amount;
  }
  return owedLessPaid;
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
  return total;
}
