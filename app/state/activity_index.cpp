/*
 * Builds, for each of four record lists, an order by newest live entry that refers to records by
 * their position in the list. Purchases and sales go through linedRecords(), payments through
 * paymentRecords(), and both add to one shared count of live entries. The index holds positions,
 * not copies, so it has to be read against the lists it was built from.
 */
#include "state/activity_index.h"

#include <algorithm>

namespace {

void newestFirst(std::vector<ActivityRecordTime>& records) {
  std::sort(records.begin(), records.end(),
            [](const ActivityRecordTime& a, const ActivityRecordTime& b) {
              if (a.newest != b.newest) return b.newest < a.newest;
              // Equal times fall back to list position, because std::sort may leave ties in any
              // order.
              return a.record < b.record;
            });
}

// Records with lines: each keeps the time of its newest live line.
template <class Record, class Skip>
std::vector<ActivityRecordTime> linedRecords(const QList<Record>& records, qsizetype& live,
                                             const Skip& skip) {
  std::vector<ActivityRecordTime> index;
  index.reserve(records.size());
  for (qsizetype r = 0; r < records.size(); ++r) {
    if (records[r].deleted || skip(records[r])) continue;
    // Stays unset when no line is live, and the record then gets no entry. With live lines at 9:00
    // and 11:00 and a deleted one at 12:00, the record is filed under 11:00 and the live count
    // rises by two.
    std::optional<DateTime> newest;
    for (const auto& line : records[r].lines) {
      if (line.deleted) continue;
      ++live;
      if (!newest || *newest < line.dateTime) newest = line.dateTime;
    }
    if (newest) index.push_back({*newest, r});
  }
  newestFirst(index);
  return index;
}

template <class Record>
std::vector<ActivityRecordTime> paymentRecords(const QList<Record>& records, qsizetype& live) {
  std::vector<ActivityRecordTime> index;
  index.reserve(records.size());
  for (qsizetype r = 0; r < records.size(); ++r) {
    if (records[r].deleted) continue;
    ++live;
    index.push_back({records[r].date, r});
  }
  newestFirst(index);
  return index;
}

}  // namespace

ActivityIndex buildActivityIndex(const QList<Purchase>& purchases, const QList<Sale>& sales,
                                 const QList<Payment>& partyPayments,
                                 const QList<CustomerPayment>& customerPayments,
                                 const std::function<bool(const Sale&)>& leftOut) {
  ActivityIndex index;
  index.purchases =
      linedRecords(purchases, index.liveEntries, [](const Purchase&) { return false; });
  // leftOut is tested before the call because calling an empty std::function throws.
  index.sales = linedRecords(sales, index.liveEntries,
                             [&](const Sale& sale) { return leftOut && leftOut(sale); });
  index.partyPayments = paymentRecords(partyPayments, index.liveEntries);
  index.customerPayments = paymentRecords(customerPayments, index.liveEntries);
  // builtFor() compares these lengths place by place, so both must list them in the same order.
  index.builtFrom = {purchases.size(), sales.size(), partyPayments.size(), customerPayments.size()};
  return index;
}
