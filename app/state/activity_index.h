#pragma once
// The records that feed the home activity feed, ordered by the time of their newest live entry,
// so that the newest entries are found without walking every line of a large book.

#include <QList>
#include <array>
#include <functional>
#include <vector>

#include "core/date_time.h"
#include "models/customer_payment.h"
#include "models/payment.h"
#include "models/purchase.h"
#include "models/sale.h"

// One record and the time of its newest live entry (a line, or the payment itself).
struct ActivityRecordTime {
  DateTime newest;
  qsizetype record = 0;
};

struct ActivityIndex {
  // Newest first; records without a live entry are left out.
  std::vector<ActivityRecordTime> purchases;
  std::vector<ActivityRecordTime> sales;
  std::vector<ActivityRecordTime> partyPayments;
  std::vector<ActivityRecordTime> customerPayments;
  // Live lines and payments in all.
  qsizetype liveEntries = 0;
  // The lengths of the lists it was built from (purchases, sales, party and customer payments).
  std::array<qsizetype, 4> builtFrom{};

  bool builtFor(const QList<Purchase>& purchaseList, const QList<Sale>& saleList,
                const QList<Payment>& partyPaymentList,
                const QList<CustomerPayment>& customerPaymentList) const {
    return builtFrom == std::array<qsizetype, 4>{purchaseList.size(), saleList.size(),
                                                 partyPaymentList.size(),
                                                 customerPaymentList.size()};
  }
};

// `leftOut` names the sales the feed skips (those the shop never recorded); none skips none.
ActivityIndex buildActivityIndex(const QList<Purchase>& purchases, const QList<Sale>& sales,
                                 const QList<Payment>& partyPayments,
                                 const QList<CustomerPayment>& customerPayments,
                                 const std::function<bool(const Sale&)>& leftOut = {});
