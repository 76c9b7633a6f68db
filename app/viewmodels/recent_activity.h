#pragma once
// The home dashboard's activity feed: purchase and sale lines and both kinds of payment merged
// newest first, and grouped under "Today", "Yesterday", "This Week" and "Older".

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "models/customer_payment.h"
#include "models/payment.h"
#include "models/purchase.h"
#include "models/sale.h"
#include "state/activity_index.h"

enum class ActivityType { purchaseLine, saleLine, customerPayment, partyPayment };

struct ActivityItem {
  ActivityType type = ActivityType::saleLine;
  DateTime time;
  QString title;
  QString counterparty;
  double quantity = 0;
  double rate = 0;
  double amount = 0;
  std::optional<QString> receipt;
};

struct ActivityGroup {
  QString label;
  QList<ActivityItem> entries;
};

namespace RecentActivity {

// The newest `limit` live lines and payments, newest first (entries of one time keep the order
// purchases, sales, party payments, customer payments), and how many there are in all. Only
// the entries returned are built.
struct ActivityPage {
  QList<ActivityItem> entries;
  qsizetype total = 0;
};
// From an index built over the same lists: reads only the newest records' lines.
ActivityPage newestActivities(const ActivityIndex& index, const QList<Purchase>& purchases,
                              const QList<Sale>& sales, const QList<Payment>& partyPayments,
                              const QList<CustomerPayment>& customerPayments, qsizetype limit);
// Builds the index first: one pass over every line.
ActivityPage newestActivities(const QList<Purchase>& purchases, const QList<Sale>& sales,
                              const QList<Payment>& partyPayments,
                              const QList<CustomerPayment>& customerPayments, qsizetype limit);

// Every live line and payment, newest first.
QList<ActivityItem> buildActivityList(const QList<Purchase>& purchases, const QList<Sale>& sales,
                                      const QList<Payment>& partyPayments,
                                      const QList<CustomerPayment>& customerPayments);

// Groups in the order of their first entry. Days are calendar days of local time, so a day
// with a clock change still counts as one day.
QList<ActivityGroup> groupByDate(const QList<ActivityItem>& entries, const QDate& today);

// "12:05 AM", "1:07 PM": the hour unpadded on the 12-hour clock.
QString formatTime(const DateTime& time);

// "3×250": quantity and rate rounded to whole numbers.
QString quantityText(double quantity, double rate);

}  // namespace RecentActivity
