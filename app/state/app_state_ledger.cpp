/*
 * Turns the lists held by AppState into inventory movements, stock report rows, their totals and
 * PDF bytes, leaving the computing to LedgerService and LedgerPdfService. The ledger and the stock
 * report read sales through the same filter and purchases from the same source, so both rest on
 * the same stock. Movements go from generation through filtering into display rows and then a
 * summary; report rows go straight to theirs. Nothing is cached here, so a caller asks again after
 * the state changes.
 */
#include "state/app_state_ledger.h"

#include <algorithm>

#include "services/inventory_ledger_service.h"
#include "services/ledger_pdf_service.h"
#include "state/app_state.h"

namespace AppStateLedger {

namespace {
// A sale the shop never recorded (refused by the cloud, or left unsent by a sign-in that ended)
// moved no stock. Only a staff device holds such sales; elsewhere the held list is shared as is.
QList<Sale> recordedSalesOf(const AppState& state) {
  const QList<Sale>& sales = state.sales();
  const QHash<QString, SaleStanding>& standings = state.unrecordedSales();
  if (standings.isEmpty()) return sales;
  const auto unrecorded = [&standings](const Sale& sale) {
    return UnrecordedSales::standingOf(sale, standings) != SaleStanding::recorded;
  };
  // Looks before building: a list without an unrecorded sale is returned as it is, sharing its
  // data. With three sales, one of them refused, the loop below runs and gives the other two in
  // their held order.
  if (std::none_of(sales.cbegin(), sales.cend(), unrecorded)) return sales;
  QList<Sale> recorded;
  recorded.reserve(sales.size());
  for (const Sale& sale : sales) {
    if (!unrecorded(sale)) recorded.append(sale);
  }
  return recorded;
}
}  // namespace

// What a device that may not hold purchases holds of them (left from an earlier role) is
// neither complete nor its to show.
PurchaseStockSource purchaseStockSource(const AppState& state) {
  return state.mayHoldPurchases() ? PurchaseStockSource::purchaseLines
                                  : PurchaseStockSource::purchaseBatches;
}

QList<InventoryMovement> generateLedger(const AppState& state) {
  return LedgerService::instance().generateLedger(
      state.factoryExpenses(), state.itemEditHistory(), state.items(), state.purchases(),
      recordedSalesOf(state), state.stockBatches(), purchaseStockSource(state));
}

QList<InventoryMovement> filterLedger(const QList<InventoryMovement>& movements,
                                      const std::optional<DateTime>& fromDate,
                                      const std::optional<DateTime>& toDate,
                                      const std::optional<QString>& itemFilter,
                                      const std::optional<QString>& partyFilter,
                                      std::optional<MovementType> typeFilter) {
  // The service takes its arguments in another order than this function. Item and party are both
  // optional strings, so swapping them would still compile and filter by the wrong field.
  return LedgerService::instance().filterMovements(fromDate, itemFilter, movements, partyFilter,
                                                   toDate, typeFilter);
}

QList<LedgerDisplayRow> displayRows(const QList<InventoryMovement>& movements,
                                    LedgerViewMode mode) {
  return LedgerService::instance().buildDisplayRows(movements, mode);
}

LedgerDisplaySummary displaySummary(const QList<LedgerDisplayRow>& rows) {
  return LedgerService::instance().calculateDisplaySummary(rows);
}

QList<StockReportRow> stockReportRows(const AppState& state, const DateTime& reportDate,
                                      const std::optional<DateTime>& fromDate) {
  return LedgerService::instance().buildStockReportRows(
      state.itemEditHistory(), std::nullopt, state.items(), state.purchases(),
      recordedSalesOf(state), state.stockBatches(), reportDate, fromDate,
      purchaseStockSource(state));
}

StockReportSummary stockReportSummary(const QList<StockReportRow>& rows) {
  return LedgerService::instance().calculateStockReportSummary(rows);
}

// Both arguments are taken by value because the coroutine may be suspended after the caller's own
// variables are gone. The temporary service lives until the awaited load has finished, as it
// belongs to the same full expression.
QCoro::Task<QImage> loadReportStamp(std::optional<QString> stampImagePath,
                                    PdfEnvironment environment) {
  co_return co_await LedgerPdfService().loadStamp(std::move(stampImagePath),
                                                  std::move(environment));
}

QByteArray layoutLedgerReport(const LedgerPdfRequest& request, const PdfEnvironment& environment,
                              const QImage& stamp, const PdfLayoutProgress& progress,
                              const PdfLayoutCancelled& cancelled) {
  // Runs to its end before returning, so references are enough here, unlike in the stamp's
  // coroutine.
  return LedgerPdfService().layoutPdf(request, environment, stamp, progress, cancelled);
}

QByteArray layoutStockReport(const StockReportPdfRequest& request,
                             const PdfEnvironment& environment, const QImage& stamp,
                             const PdfLayoutProgress& progress,
                             const PdfLayoutCancelled& cancelled) {
  return LedgerPdfService().layoutStockReportPdf(request, environment, stamp, progress, cancelled);
}

}  // namespace AppStateLedger
