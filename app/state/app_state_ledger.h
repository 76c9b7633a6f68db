#pragma once
// The business state's inventory ledger, stock report and their two documents, computed from
// its held lists each time (nothing is stored). Apart from app_state.h, so that only the screens
// that show the ledger compile the ledger's types.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "models/inventory_ledger_display_row.h"
#include "models/inventory_movement.h"
#include "models/ledger_view_mode.h"
#include "models/report_pdf_request.h"
#include "models/stock_report_row.h"
#include "services/purchase_stock_source.h"

class AppState;

namespace AppStateLedger {

// Where this device reads the stock that purchases brought in: from the purchases when it may
// hold them, otherwise from the batches they filled.
PurchaseStockSource purchaseStockSource(const AppState& state);

// Every movement of the held documents, newest first, with its item's running balance.
QList<InventoryMovement> generateLedger(const AppState& state);
// The movements that pass every given criterion (dates by local day), in the given order.
QList<InventoryMovement> filterLedger(const QList<InventoryMovement>& movements,
                                      const std::optional<DateTime>& fromDate,
                                      const std::optional<DateTime>& toDate,
                                      const std::optional<QString>& itemFilter,
                                      const std::optional<QString>& partyFilter,
                                      std::optional<MovementType> typeFilter);
QList<LedgerDisplayRow> displayRows(const QList<InventoryMovement>& movements, LedgerViewMode mode);
LedgerDisplaySummary displaySummary(const QList<LedgerDisplayRow>& rows);

// The stock report of every item from `fromDate` (none: the report day alone) through
// `reportDate`. Throws ArgumentError when the From day is after the report day.
QList<StockReportRow> stockReportRows(const AppState& state, const DateTime& reportDate,
                                      const std::optional<DateTime>& fromDate);
StockReportSummary stockReportSummary(const QList<StockReportRow>& rows);

// The documents: the stamp is loaded first, on the caller's thread; the pages are then laid out
// from copies, safely on a worker thread. A cancelled layout gives no bytes.
QCoro::Task<QImage> loadReportStamp(std::optional<QString> stampImagePath,
                                    PdfEnvironment environment);
QByteArray layoutLedgerReport(const LedgerPdfRequest& request, const PdfEnvironment& environment,
                              const QImage& stamp, const PdfLayoutProgress& progress,
                              const PdfLayoutCancelled& cancelled);
QByteArray layoutStockReport(const StockReportPdfRequest& request,
                             const PdfEnvironment& environment, const QImage& stamp,
                             const PdfLayoutProgress& progress,
                             const PdfLayoutCancelled& cancelled);

}  // namespace AppStateLedger
