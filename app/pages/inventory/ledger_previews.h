#pragma once
// The ledger's and the stock report's previews, opened full screen by "Generate Receipt". They
// keep the rows they were opened with, whatever changes later.

#include <QList>
#include <QWidget>
#include <optional>

#include "core/date_time.h"
#include "models/inventory_ledger_display_row.h"
#include "models/ledger_view_mode.h"
#include "models/stock_report_row.h"

class ReportPreviewPage;

struct LedgerPreviewArguments {
  QList<LedgerDisplayRow> rows;
  LedgerViewMode viewMode = LedgerViewMode::detail;
  std::optional<QString> itemFilter;
  std::optional<QString> partyFilter;
  std::optional<DateTime> fromDate;
  std::optional<DateTime> toDate;
  std::optional<MovementType> typeFilter;
};

struct StockReportPreviewArguments {
  QList<StockReportRow> rows;
  std::optional<QString> itemFilter;
  std::optional<DateTime> fromDate;
  std::optional<DateTime> toDate;
};

// "Ledger Report" and "Stock Report", built from the business's name, stamp and fonts now.
ReportPreviewPage* makeLedgerPdfPreviewPage(LedgerPreviewArguments arguments);
ReportPreviewPage* makeStockReportPdfPreviewPage(StockReportPreviewArguments arguments);

// Pushes the preview over `context`'s screen.
void openLedgerPreview(QWidget* context, LedgerPreviewArguments arguments);
void openStockReportPreview(QWidget* context, StockReportPreviewArguments arguments);
