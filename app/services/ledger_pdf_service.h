#pragma once
// The ledger report and the stock report as PDF bytes, for the previews to show, print or
// share. No widgets and no globals, so a preview may build them on a worker thread.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QColor>
#include <QImage>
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
#include "models/report_pdf_request.h"
#include "models/stock_report_row.h"

class LedgerPdfService {
 public:
  // Throws StateError("Could not create the PDF document.") when the painter cannot begin.
  QCoro::Task<QByteArray> buildPdf(LedgerPdfRequest request, PdfEnvironment environment) const;
  QCoro::Task<QByteArray> buildStockReportPdf(StockReportPdfRequest request,
                                              PdfEnvironment environment) const;

  // The two steps of a build, so that the long one can run on a worker thread: the stamp is
  // loaded (awaited, on the caller's thread), then the pages are laid out synchronously from
  // copies. A cancelled layout gives empty bytes.
  QCoro::Task<QImage> loadStamp(std::optional<QString> stampImagePath,
                                PdfEnvironment environment) const;
  QByteArray layoutPdf(const LedgerPdfRequest& request, const PdfEnvironment& environment,
                       const QImage& stamp, const PdfLayoutProgress& progress = {},
                       const PdfLayoutCancelled& cancelled = {}) const;
  QByteArray layoutStockReportPdf(const StockReportPdfRequest& request,
                                  const PdfEnvironment& environment, const QImage& stamp,
                                  const PdfLayoutProgress& progress = {},
                                  const PdfLayoutCancelled& cancelled = {}) const;
};

// The texts and colours of the two documents, shared by the layout and its tests.
namespace LedgerPdfText {
// "1 entry" / "3 entries"; "1 item" / "0 items".
QString entryCount(qsizetype count);
QString itemCount(qsizetype count);
// "ALL", "TO 2024-03-07", "FROM 2024-03-01", "2024-03-01 TO 2024-03-07".
QString stockReportRange(const std::optional<DateTime>& fromDate,
                         const std::optional<DateTime>& toDate);
// "0.0" within ±0.0005, else one decimal with its sign.
QString stockQuantity(double value);
// #C2410C below −0.0005, else none (the default colour).
std::optional<QColor> closingColour(double value);
// The Profit box: "+250.00" / "-250.00"; "+0.00" for nothing.
QString profitBoxValue(double profit);
// The totals line: "Profit: -250.00".
QString profitLine(double profit);
QColor profitColour(double profit);
// The filter panel's tags, or none when the panel is not shown.
QStringList filterTags(const LedgerPdfRequest& request);
QString rowDate(const LedgerDisplayRow& row);
}  // namespace LedgerPdfText
