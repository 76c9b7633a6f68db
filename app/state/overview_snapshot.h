#pragma once

#include <QList>
#include <QString>
#include <utility>

#include "core/date_time.h"

// A period of the dashboard: from `start` up to, not including, `end`.
struct PeriodRange {
  DateTime start;
  DateTime end;
  friend bool operator==(const PeriodRange&, const PeriodRange&) = default;
};

// The dashboard's six money figures.
struct OverviewSnapshot {
  double totalPurchase = 0;
  double totalSales = 0;
  double pendingParty = 0;
  double pendingCustomer = 0;
  double totalExpenses = 0;
  double totalInventoryValue = 0;

  // The figures under their keys, in the order the dashboard shows them.
  QList<std::pair<QString, double>> entries() const;
  friend bool operator==(const OverviewSnapshot&, const OverviewSnapshot&) = default;
};
