/*
 * Merges purchase lines, sale lines and two kinds of payment into one newest-first list, and
 * prepares its date groups and short texts. The index supplies the records of each kind by time,
 * gatherNewest collects light candidates from them, and buildEntry makes full entries just for
 * those that are shown. Candidates refer to records by position, so the index and the lists passed
 * along with it must describe the same data. The overload without an index builds one on each
 * call, and buildActivityList is that overload with no practical limit.
 */
#include "viewmodels/recent_activity.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <vector>

#include "state/tax_utils.h"

namespace RecentActivity {

namespace {

// Where an entry comes from, so that only the entries shown are built. Entries of one time keep
// the order purchases, sales, party payments, customer payments, then record and line.
struct Candidate {
  DateTime time;
  ActivityType type;
  // Position in the list that belongs to `type`; `line` is the position within that record, and 0
  // for payments.
  qsizetype record;
  qsizetype line;
};

// Spells out the tie order here, so it does not depend on how the enum values are declared.
int rankOf(ActivityType type) {
  switch (type) {
    case ActivityType::purchaseLine:
      return 0;
    case ActivityType::saleLine:
      return 1;
    case ActivityType::partyPayment:
      return 2;
    case ActivityType::customerPayment:
      return 3;
  }
  return 4;
}

// Compares time, kind, record and line in turn, so distinct entries never tie. The partial sort in
// newestActivities is not stable and relies on this for a repeatable order.
bool newer(const Candidate& a, const Candidate& b) {
  if (a.time != b.time) return b.time < a.time;
  if (a.type != b.type) return rankOf(a.type) < rankOf(b.type);
  if (a.record != b.record) return a.record < b.record;
  return a.line < b.line;
}

// The newest `limit` entries of one kind, ties at the edge included: records are taken newest
// first until `limit` entries are strictly newer than anything in the records left.
template <class AddEntries>
void gatherNewest(const std::vector<ActivityRecordTime>& order, qsizetype limit,
                  std::vector<Candidate>& out, AddEntries addEntries) {
  // Also protects the loop below: with a limit of 0 the empty queue would match the limit and
  // top() would be called on nothing.
  if (limit <= 0) return;
  // The `limit` newest times gathered so far, oldest on top.
  std::priority_queue<DateTime, std::vector<DateTime>, std::greater<DateTime>> kept;
  const auto keep = [&](const Candidate& candidate) {
    out.push_back(candidate);
    kept.push(candidate.time);
    // Dropping the oldest time beyond the limit leaves the limit-th newest time on top, which is
    // the mark the next record has to reach.
    if (qsizetype(kept.size()) > limit) kept.pop();
  };
  for (const ActivityRecordTime& record : order) {
    // Stopping here relies on `order` being sorted by `newest`, latest first, and on no entry
    // being later than its record's `newest`. With a limit of 2 and times 10:00 and 09:00 kept, a
    // record at 09:00 is still read and one at 08:30 ends the loop. The strict comparison lets
    // equal times through, so newer() can settle the tie.
    if (qsizetype(kept.size()) == limit && record.newest < kept.top()) break;
    addEntries(record.record, keep);
  }
}

ActivityItem buildEntry(const Candidate& c, const QList<Purchase>& purchases,
                        const QList<Sale>& sales, const QList<Payment>& partyPayments,
                        const QList<CustomerPayment>& customerPayments) {
  switch (c.type) {
    case ActivityType::purchaseLine: {
      const Purchase& purchase = purchases[c.record];
      const PurchaseLine& line = purchase.lines[c.line];
      return {.type = ActivityType::purchaseLine,
              .time = line.dateTime,
              .title = line.product,
              .counterparty = purchase.partyName,
              .quantity = line.quantity,
              .rate = line.price,
              .amount = line.quantity * line.price,
              .receipt = QString::number(purchase.receiptNo)};
    }
    case ActivityType::saleLine: {
      const Sale& sale = sales[c.record];
      const SaleLine& line = sale.lines[c.line];
      return {.type = ActivityType::saleLine,
              .time = line.dateTime,
              .title = line.itemName,
              .counterparty = sale.customerName,
              .quantity = line.quantity,
              .rate = line.rate,
              .amount = line.quantity * line.rate + TaxUtils::lineTaxAmount(line),
              .receipt = QString::number(sale.receiptNo)};
    }
    case ActivityType::partyPayment: {
      const Payment& payment = partyPayments[c.record];
      return {.type = ActivityType::partyPayment,
              .time = payment.date,
              .title = QStringLiteral("Payment"),
              .counterparty = payment.partyName,
              .amount = payment.amount,
              .receipt = QString::number(payment.receiptNo)};
    }
    case ActivityType::customerPayment: {
      const CustomerPayment& payment = customerPayments[c.record];
      // No receipt is set for a customer payment, so that field keeps its default.
      return {.type = ActivityType::customerPayment,
              .time = payment.date,
              .title = QStringLiteral("Payment"),
              .counterparty = payment.customerName,
              .amount = payment.amount};
    }
  }
  return {};
}

}  // namespace

// Each kind is gathered up to the full limit on its own, because the newest entries may all be of
// one kind. Deleted lines are skipped here, while the choice of payments rests on the index.
ActivityPage newestActivities(const ActivityIndex& index, const QList<Purchase>& purchases,
                              const QList<Sale>& sales, const QList<Payment>& partyPayments,
                              const QList<CustomerPayment>& customerPayments, qsizetype limit) {
  std::vector<Candidate> candidates;
  gatherNewest(index.purchases, limit, candidates, [&](qsizetype p, const auto& keep) {
    const QList<PurchaseLine>& lines = purchases[p].lines;
    for (qsizetype l = 0; l < lines.size(); ++l) {
      if (!lines[l].deleted) keep({lines[l].dateTime, ActivityType::purchaseLine, p, l});
    }
  });
  gatherNewest(index.sales, limit, candidates, [&](qsizetype s, const auto& keep) {
    const QList<SaleLine>& lines = sales[s].lines;
    for (qsizetype l = 0; l < lines.size(); ++l) {
      if (!lines[l].deleted) keep({lines[l].dateTime, ActivityType::saleLine, s, l});
    }
  });
  gatherNewest(index.partyPayments, limit, candidates, [&](qsizetype i, const auto& keep) {
    keep({partyPayments[i].date, ActivityType::partyPayment, i, 0});
  });
  gatherNewest(index.customerPayments, limit, candidates, [&](qsizetype i, const auto& keep) {
    keep({customerPayments[i].date, ActivityType::customerPayment, i, 0});
  });
  // A negative limit shows nothing, and one larger than the number of candidates shows them all.
  const qsizetype shown = std::clamp<qsizetype>(limit, 0, qsizetype(candidates.size()));
  // Puts just the first `shown` candidates in order; the rest stay unsorted and are not used.
  std::partial_sort(candidates.begin(), candidates.begin() + shown, candidates.end(), newer);
  ActivityPage page;
  // Taken from the index rather than from this page, so it does not shrink with the limit.
  page.total = index.liveEntries;
  page.entries.reserve(shown);
  for (qsizetype i = 0; i < shown; ++i) {
    page.entries.append(
        buildEntry(candidates[i], purchases, sales, partyPayments, customerPayments));
  }
  return page;
}

ActivityPage newestActivities(const QList<Purchase>& purchases, const QList<Sale>& sales,
                              const QList<Payment>& partyPayments,
                              const QList<CustomerPayment>& customerPayments, qsizetype limit) {
  return newestActivities(buildActivityIndex(purchases, sales, partyPayments, customerPayments),
                          purchases, sales, partyPayments, customerPayments, limit);
}

QList<ActivityItem> buildActivityList(const QList<Purchase>& purchases, const QList<Sale>& sales,
                                      const QList<Payment>& partyPayments,
                                      const QList<CustomerPayment>& customerPayments) {
  // The largest possible limit is never reached, so gatherNewest does not stop early and every
  // record in the index is read.
  return newestActivities(purchases, sales, partyPayments, customerPayments,
                          std::numeric_limits<qsizetype>::max())
      .entries;
}

// With today the 15th, the 14th is "Yesterday", the 9th to the 13th are "This Week", and the 8th
// and before are "Older". A date after today also falls under "This Week". Groups appear in the
// order their first entry is met, so newest-first input gives newest-first groups, and a label
// without entries gets no group.
QList<ActivityGroup> groupByDate(const QList<ActivityItem>& entries, const QDate& today) {
  const QDate yesterday = today.addDays(-1);
  const QDate weekMark = today.addDays(-7);
  QList<ActivityGroup> groups;
  for (const ActivityItem& entry : entries) {
    // Converted to local time first, so an entry close to midnight is grouped under the user's own
    // calendar day.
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
  // Hours 0 and 12 both leave no remainder and show as 12: 00:05 becomes "12:05 AM" and 13:07
  // becomes "1:07 PM".
  const int shown = hour % 12 == 0 ? 12 : hour % 12;
  return QStringLiteral("%1:%2 %3")
      .arg(shown)
      .arg(clock.minute(), 2, 10, QLatin1Char('0'))
      .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// Both figures are rounded to whole numbers, halves away from zero, so 2.5 at 40.4 reads "3×40".
// The text is for display and cannot be used to recompute an amount.
QString quantityText(double quantity, double rate) {
  return QStringLiteral("%1×%2")
      .arg(static_cast<qint64>(std::llround(quantity)))
      .arg(static_cast<qint64>(std::llround(rate)));
}

}  // namespace RecentActivity
