/*
 * Keeps owed and paid sums per customer key and answers a balance with one hash lookup. A rebuild
 * starts from nothing and adds each counted sale and payment; between rebuilds the sums can be
 * moved through add or put back through setEntry. The two sums stay separate and are only
 * subtracted when a balance is read.
 */
#include "state/customer_running_totals.h"

#include <cmath>

#include "state/tax_utils.h"

namespace {
// A missing or blank id falls under RETAIL; other ids are trimmed, so " C1 " and "C1" share one
// entry.
QString keyOf(const std::optional<QString>& customerId) {
  const QString trimmed = customerId.value_or(QString()).trimmed();
  return trimmed.isEmpty() ? QStringLiteral("RETAIL") : trimmed;
}

// Sums kept by adding and taking away drift by a few units in the last place; a balance that
// is zero in the full computation must read as zero here too.
constexpr double kZeroBalance = 1e-9;
}  // namespace

CustomerSums saleBalanceContribution(const Sale& sale) {
  CustomerSums sums;
  if (sale.deleted || sale.reviewStatus == 1) return sums;
  for (const SaleLine& line : sale.lines) {
    // Only loan lines are owed. A loan line of 2 at 50 with 10 tax, and an embedded payment of 30,
    // give owed 110 and paid 30.
    if (line.deleted || !line.isLoan) continue;
    sums.owed += line.quantity * line.rate + TaxUtils::lineTaxAmount(line);
  }
  for (const CustomerPayment& payment : sale.payments) {
    if (!payment.deleted) sums.paid += payment.amount;
  }
  return sums;
}

CustomerSums paymentBalanceContribution(const CustomerPayment& payment) {
  if (payment.deleted || payment.reviewStatus == 1) return {};
  return CustomerSums{.owed = 0, .paid = payment.amount};
}

void CustomerRunningTotals::rebuild(const QList<Sale>& sales,
                                    const QList<CustomerPayment>& payments,
                                    const QList<Customer>& customers, QList<qint64> versions) {
  sums_.clear();
  pendingDeleteCustomers_.clear();
  for (const Sale& sale : sales) {
    // Its contribution would be zero anyway, but add would still create an entry for the key.
    if (sale.deleted || sale.reviewStatus == 1) continue;
    add(keyOf(sale.customerId), saleBalanceContribution(sale), 1);
  }
  for (const CustomerPayment& payment : payments) {
    if (payment.deleted || payment.reviewStatus == 1) continue;
    add(keyOf(payment.customerId), paymentBalanceContribution(payment), 1);
  }
  for (const Customer& customer : customers) {
    if (customer.reviewStatus == 1) pendingDeleteCustomers_.insert(keyOf(customer.customerId));
  }
  versions_ = std::move(versions);
  built_ = true;
}

double CustomerRunningTotals::balance(const QString& customerKey) const {
  const QString key = customerKey.trimmed();
  // A blank key is not mapped to RETAIL here; callers must name that key themselves.
  if (key.isEmpty() || pendingDeleteCustomers_.contains(key)) return 0;
  const auto found = sums_.constFind(key);
  if (found == sums_.cend()) return 0;
  const double balance = found->owed - found->paid;
  // For example, 0.1 + 0.2 owed less 0.3 paid leaves about 5.6e-17, which reads as 0.
  return std::fabs(balance) < kZeroBalance ? 0 : balance;
}

std::optional<CustomerSums> CustomerRunningTotals::entry(const QString& customerKey) const {
  const auto found = sums_.constFind(customerKey);
  if (found == sums_.cend()) return std::nullopt;
  return *found;
}

// The counterpart of entry: an absent value removes the key, so a saved state can be put back
// exactly. Both use the key as given, untrimmed.
void CustomerRunningTotals::setEntry(const QString& customerKey,
                                     const std::optional<CustomerSums>& sums) {
  if (sums) {
    sums_.insert(customerKey, *sums);
  } else {
    sums_.remove(customerKey);
  }
}

void CustomerRunningTotals::add(const QString& customerKey, const CustomerSums& delta,
                                double sign) {
  // Creates a zero entry for a new key. A sign of -1 takes a contribution away again, and the
  // entry stays even when it returns to zero.
  CustomerSums& sums = sums_[customerKey];
  sums.owed += sign * delta.owed;
  sums.paid += sign * delta.paid;
}
