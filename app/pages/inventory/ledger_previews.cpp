/*
 * Builds the preview pages for the ledger and the stock report and pushes them onto a navigator.
 * Each make function packs the app's name, the stamp path and the given rows and filters into a
 * request, derives the page's texts from the same arguments, and hands over a closure that lays
 * out the PDF later. The app state is read while the page is being made, so that the closure,
 * which runs on a worker thread, needs nothing but its own copies.
 */
#include "pages/inventory/ledger_previews.h"

#include "pages/inventory/report_preview_page.h"
#include "state/app_state.h"
#include "state/app_state_ledger.h"
#include "state/font_fallbacks.h"
#include "viewmodels/ledger_preview_texts.h"
#include "widgets/navigator.h"
#include "widgets/stamp_image.h"

namespace {
// What the documents take from the business besides their rows, read on the UI thread.
PdfEnvironment currentEnvironment() {
  AppState& app = AppState::instance();
  PdfEnvironment environment;
  // Read once here, so the value stays that of opening the preview, however long the layout takes.
  environment.today = app.now();
  environment.urduFamilies =
      FontFallbacks::urduCanvasFallback(app.fontSettingsNotifier.value().urdu);
  environment.stampOrigin = StampImage::backendOrigin();
  return environment;
}

// Takes over the page: the nearest navigator gets it, else the app's own, and with neither it is
// deleted here, since it has no parent that would free it.
void push(QWidget* context, QWidget* page) {
  Navigator* navigator = Navigator::of(context);
  if (!navigator) navigator = appNavigator();
  if (!navigator) {
    delete page;
    return;
  }
  navigator->push(page);
}
}  // namespace

ReportPreviewPage* makeLedgerPdfPreviewPage(LedgerPreviewArguments a) {
  AppState& app = AppState::instance();
  LedgerPdfRequest request{.appName = app.appName(),
                           .fromDate = a.fromDate,
                           .itemFilter = a.itemFilter,
                           .partyFilter = a.partyFilter,
                           .rows = a.rows,
                           .stampImagePath = app.stampImagePath(),
                           .toDate = a.toDate,
                           .typeFilter = a.typeFilter,
                           .viewMode = a.viewMode};
  ReportPreviewPage::Content content{
      .title = QObject::tr("Ledger Report"),
      .count = ledgerPreviewCount(a.rows.size()),
      .filterSummary = ledgerPreviewFilterSummary(a.viewMode, a.typeFilter, a.itemFilter,
                                                  a.partyFilter, a.fromDate, a.toDate),
      .fileName = QStringLiteral("ledger_report.pdf"),
      .stampImagePath = request.stampImagePath,
      .environment = currentEnvironment()};
  // Copied out before the call below, because content is moved into the page there and the order
  // in which a call's arguments are evaluated is not fixed; capturing from content itself could
  // read an emptied value.
  const PdfEnvironment environment = content.environment;
  return new ReportPreviewPage(
      std::move(content),
      [request, environment](const QImage& stamp, const PdfLayoutProgress& progress,
                             const PdfLayoutCancelled& cancelled) {
        return AppStateLedger::layoutLedgerReport(request, environment, stamp, progress, cancelled);
      });
}

// Follows the same steps as the ledger's page, without a party, a movement type or a view mode.
ReportPreviewPage* makeStockReportPdfPreviewPage(StockReportPreviewArguments a) {
  AppState& app = AppState::instance();
  StockReportPdfRequest request{.appName = app.appName(),
                                .fromDate = a.fromDate,
                                .itemFilter = a.itemFilter,
                                .rows = a.rows,
                                .stampImagePath = app.stampImagePath(),
                                .toDate = a.toDate};
  ReportPreviewPage::Content content{
      .title = QObject::tr("Stock Report"),
      .count = stockReportPreviewCount(a.rows.size()),
      .filterSummary = stockReportPreviewFilterSummary(a.itemFilter, a.fromDate, a.toDate),
      .fileName = QStringLiteral("stock_report.pdf"),
      .stampImagePath = request.stampImagePath,
      .environment = currentEnvironment()};
  const PdfEnvironment environment = content.environment;
  return new ReportPreviewPage(
      std::move(content),
      [request, environment](const QImage& stamp, const PdfLayoutProgress& progress,
                             const PdfLayoutCancelled& cancelled) {
        return AppStateLedger::layoutStockReport(request, environment, stamp, progress, cancelled);
      });
}

void openLedgerPreview(QWidget* context, LedgerPreviewArguments arguments) {
  push(context, makeLedgerPdfPreviewPage(std::move(arguments)));
}

void openStockReportPreview(QWidget* context, StockReportPreviewArguments arguments) {
  push(context, makeStockReportPdfPreviewPage(std::move(arguments)));
}
