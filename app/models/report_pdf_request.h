#pragma once
// What the ledger report and the stock report are built from: the rows with the filters they
// show, and what the documents take from outside. Plain copies, so that a worker thread can lay
// out a document while the screens go on.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

#include "core/date_time.h"
#include "models/inventory_ledger_display_row.h"
#include "models/ledger_view_mode.h"
#include "models/stock_report_row.h"

// What the documents take from outside besides their rows.
struct PdfEnvironment {
  DateTime today = DateTime::now();
  // The Urdu font families for text drawn into pictures, Latin family last.
  QStringList urduFamilies;
  // Scheme, host and port of the backend; a stamp is fetched only from there.
  QUrl stampOrigin;
  std::chrono::milliseconds stampTimeout{8000};
};

struct LedgerPdfRequest {
  QString appName;
  std::optional<DateTime> fromDate;
  std::optional<QString> itemFilter;
  std::optional<QString> partyFilter;
  QList<LedgerDisplayRow> rows;
  std::optional<QString> stampImagePath;
  std::optional<DateTime> toDate;
  std::optional<MovementType> typeFilter;
  LedgerViewMode viewMode = LedgerViewMode::detail;
};

struct StockReportPdfRequest {
  QString appName;
  std::optional<DateTime> fromDate;
  std::optional<QString> itemFilter;
  QList<StockReportRow> rows;
  std::optional<QString> stampImagePath;
  std::optional<DateTime> toDate;
};

// Rows laid out so far, of all rows.
using PdfLayoutProgress = std::function<void(qsizetype done, qsizetype total)>;
// Asked before each row; true stops the layout.
using PdfLayoutCancelled = std::function<bool()>;
