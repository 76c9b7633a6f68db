#pragma once
// What each customer key owes and has paid, kept up to date by the sale and customer-payment
// writes so that a balance never needs a walk over the book ("RETAIL" alone can hold half of
// it). The totals remember the version counters they match; once any of them moved for another
// reason, they are rebuilt from the held lists on the next read.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "models/customer.h"
#include "models/customer_payment.h"
#include "models/sale.h"

struct CustomerSums {
  double owed = 0;
  double paid = 0;
  friend bool operator==(const CustomerSums&, const CustomerSums&) = default;
};

// Credit lines with their tax, and the live embedded payments, of a sale that counts: nothing
// for a deleted sale or one waiting for deletion.
CustomerSums saleBalanceContribution(const Sale& sale);
// The amount of a live separate payment that is not waiting for deletion, as paid.
CustomerSums paymentBalanceContribution(const CustomerPayment& payment);

class CustomerRunningTotals {
 public:
  // Walks every held sale, customer payment and customer.
  void rebuild(const QList<Sale>& sales, const QList<CustomerPayment>& payments,
               const QList<Customer>& customers, QList<qint64> versions);
  void forget() {
    built_ = false;
    sums_.clear();
    pendingDeleteCustomers_.clear();
  }
  bool isCurrent(const QList<qint64>& versions) const { return built_ && versions_ == versions; }
  // Called after a write that adjusted the totals for everything it changed.
  void markCurrent(QList<qint64> versions) { versions_ = std::move(versions); }

  // Owed less paid; 0 for a key that is blank, unknown or a customer waiting for deletion.
  double balance(const QString& customerKey) const;
  const QHash<QString, CustomerSums>& sums() const { return sums_; }
  // Absent when the key has no entry.
  std::optional<CustomerSums> entry(const QString& customerKey) const;
  void setEntry(const QString& customerKey, const std::optional<CustomerSums>& sums);
  void add(const QString& customerKey, const CustomerSums& delta, double sign);

 private:
  bool built_ = false;
  QList<qint64> versions_;
  QHash<QString, CustomerSums> sums_;
  QSet<QString> pendingDeleteCustomers_;
};
