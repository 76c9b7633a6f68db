#include "viewmodels/recent_activity.h"

#include <algorithm>
#include <cmath>

#include "state/tax_utils.h"

namespace RecentActivity {

QList<ActivityItem> buildActivityList(const QList<Purchase>& purchases, const QList<Sale>& sales,
                                      const QList<Payment>& partyPayments,
                                      const QList<CustomerPayment>& customerPayments) {
  QList<ActivityItem> entries;
  for (const Purchase& purchase : purchases) {
    if (purchase.deleted) continue;
    for (const PurchaseLine& line : purchase.lines) {
      if (line.deleted) continue;
      entries.append({.type = ActivityType::purchaseLine,
                      .time = line.dateTime,
                      .title = line.product,
                      .counterparty = purchase.partyName,
                      .quantity = line.quantity,
                      .rate = line.price,
                      .amount = line.quantity * line.price,
                      .receipt = QString::number(purchase.receiptNo)});
    }
  }
  for (const Sale& sale : sales) {
    if (sale.deleted) continue;
    for (const SaleLine& line : sale.lines) {
      if (line.deleted) continue;
      entries.append({.type = ActivityType::saleLine,
                      .time = line.dateTime,
                      .title = line.itemName,
                      .counterparty = sale.customerName,
                      .quantity = line.quantity,
                      .rate = line.rate,
                      .amount = line.quantity * line.rate + TaxUtils::lineTaxAmount(line),
                      .receipt = QString::number(sale.receiptNo)});
    }
  }
  for (const Payment& payment : partyPayments) {
    if (payment.deleted) continue;
    entries.append({.type = ActivityType::partyPayment,
                    .time = payment.date,
                    .title = QStringLiteral("Payment"),
                    .counterparty = payment.partyName,
                    .amount = payment.amount,
                    .receipt = QString::number(payment.receiptNo)});
  }
  for (const CustomerPayment& payment : customerPayments) {
    if (payment.deleted) continue;
    entries.append({.type = ActivityType::customerPayment,
                    .time = payment.date,
                    .title = QStringLiteral("Payment"),
                    .counterparty = payment.customerName,
                    .amount = payment.amount});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ActivityItem& a, const ActivityItem& b) { return b.time < a.time; });
  return entries;
}

QList<ActivityGroup> groupByDate(const QList<ActivityItem>& entries, const QDate& today) {
  const QDate yesterday = today.addDays(-1);
  const QDate weekMark = today.addDays(-7);
  QList<ActivityGroup> groups;
  for (const ActivityItem& entry : entries) {
    const QDate day = entry.time.toLocal().date();
    QString label;
    if (day == today) {
      label = QStringLiteral("Today");
    } else if (day == yesterday) {
      label = QStringLiteral("Yesterday");
    } else if (day > weekMark) {
      label = QStringLiteral("This Week");
    } else {
      label = QStringLiteral("Older");
    }
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const ActivityGroup& g) { return g.label == label; });
    if (group == groups.end()) {
      groups.append({label, {entry}});
    } else {
      group->entries.append(entry);
    }
  }
  return groups;
}

QString formatTime(const DateTime& time) {
  const QTime clock = time.toLocal().toQDateTime().time();
  const int hour = clock.hour();
  const int shown = hour % 12 == 0 ? 12 : hour % 12;
  return QStringLiteral("%1:%2 %3")
      .arg(shown)
      .arg(clock.minute(), 2, 10, QLatin1Char('0'))
      .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString quantityText(double quantity, double rate) {
  return QStringLiteral("%1×%2")
      .arg(static_cast<qint64>(std::llround(quantity)))
      .arg(static_cast<qint64>(std::llround(rate)));
}

}  // namespace RecentActivity
