#pragma once
// One line of the stock report of a period, and the column totals.

#include <QString>

struct StockReportRow {
  int serialNumber = 0;
  QString description;
  QString unit;
  double opening = 0;
  double received = 0;
  double consumption = 0;
  double closing = 0;
};

struct StockReportSummary {
  double totalOpening = 0;
  double totalReceived = 0;
  double totalConsumption = 0;
  double totalClosing = 0;
};
