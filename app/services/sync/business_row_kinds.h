#pragma once
// The business tables of a sync run as one list, in the order they are pulled and merged: parties
// and customers first, since later tables refer to them.

#include <tuple>

#include "services/cloud/business_rows.h"

inline constexpr auto kMergedRowLists = std::make_tuple(
    &BusinessRows::parties, &BusinessRows::customers, &BusinessRows::items,
    &BusinessRows::purchases, &BusinessRows::sales, &BusinessRows::payments,
    &BusinessRows::factoryExpenses, &BusinessRows::customerPaymentEntries, &BusinessRows::employees,
    &BusinessRows::attendanceRecords, &BusinessRows::salaryMonths, &BusinessRows::stockBatches,
    &BusinessRows::stockMovements, &BusinessRows::customerItemPrices,
    &BusinessRows::itemEditHistory, &BusinessRows::partyBalanceEntries);
