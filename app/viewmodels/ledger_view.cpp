/*
 * Runs the ledger page's stages and skips those whose inputs have not changed. The document
 * counters decide when the ledger is generated again, and the build number it then gets is part of
 * the display key, so a new ledger makes kept rows and expense links stale. Stock rows bypass the
 * ledger and are keyed by the counters and the period. display() returns a reference to one kept
 * result, which the next call with other filters or another mode overwrites.
 */
#include "viewmodels/ledger_view.h"

#include "services/inventory_ledger_service.h"
#include "state/app_state_ledger.h"
#include "viewmodels/stock_report_view.h"

// counters_ is declared before ledger_ in the class and so is initialised first, which ledger_
// needs because it is constructed from it.
LedgerView::LedgerView(AppState& state)
    : state_(state),
      // Every write to the documents the ledger reads moves one of these, sync merges included.
      counters_({&state.purchasesVersion, &state.salesVersion, &state.itemsVersion,
                 &state.expenseVersion}),
      ledger_(counters_, [this] {
        ++ledgerBuilds_;
        return AppStateLedger::generateLedger(state_);
      }) {}

QList<qint64> LedgerView::versions() const {
  QList<qint64> read;
  for (const VersionCounter* counter : counters_) read.append(counter->value());
  return read;
}

const QList<InventoryMovement>& LedgerView::ledger() { return ledger_.value(); }

const LedgerView::Display& LedgerView::display(const LedgerFilters& filters, LedgerViewMode mode) {
  // This must come before the key is made: fetching the ledger may rebuild it and raise
  // ledgerBuilds_, and a key made earlier would carry the old number.
  const QList<InventoryMovement>& movements = ledger();
  const DisplayKey key{ledgerBuilds_, filters, mode};
  if (displayKey_ && *displayKey_ == key) return display_;
  const auto textOrNone = [](const QString& text) {
    // The service takes an absent text as no filter, so an empty field is turned into none.
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
  };
  const LedgerService& service = LedgerService::instance();
  if (mode == LedgerViewMode::detail) {
    // With no criterion every movement is in.
    std::optional<std::vector<qsizetype>> kept;
    if (!filters.isEmpty()) {
      // Positions in the ledger are kept rather than copies of the movements, and the plan is made
      // from them.
      kept = service.filterPositions(filters.fromDate, textOrNone(filters.itemText), movements,
                                     textOrNone(filters.partyText), filters.toDate,
                                     filters.typeFilter);
    }
    // Links are made from the whole ledger, not the filtered part, so changing a filter reuses
    // them. The starting -1 matches no build and forces the first pass.
    if (linksBuild_ != ledgerBuilds_) {
      links_ = service.linkExpenses(movements);
      linksBuild_ = ledgerBuilds_;
    }
    LedgerDetailPlan plan = service.planDetailRows(movements, kept ? &*kept : nullptr, &links_);
    // The summary has to be taken before the next line moves the plan away.
    display_.summary = service.calculateDetailSummary(movements, plan);
    display_.rows = LedgerRows(movements, std::move(plan));
  } else {
    // With no criterion the ledger goes to the rows as it is.
    const QList<InventoryMovement> kept =
        filters.isEmpty() ? movements
                          : service.filterMovements(filters.fromDate, textOrNone(filters.itemText),
                                                    movements, textOrNone(filters.partyText),
                                                    filters.toDate, filters.typeFilter);
    QList<LedgerDisplayRow> rows = service.buildDisplayRows(kept, mode);
    // Likewise read before the rows are moved.
    display_.summary = service.calculateDisplaySummary(rows);
    display_.rows = LedgerRows(std::move(rows));
  }
  displayKey_ = key;
  ++displayBuilds_;
  return display_;
}

QList<StockReportRow> LedgerView::stockRows(const DateTime& reportDate,
                                            const std::optional<DateTime>& fromDate,
                                            const QString& itemFilter) {
  // Keys hold day numbers, so another time on the same day does not cause a rebuild.
  const auto dayOf = [](const DateTime& value) { return value.toLocal().date().toJulianDay(); };
  StockKey key{versions(), dayOf(reportDate), std::nullopt};
  if (fromDate) key.fromDay = dayOf(*fromDate);
  if (!stockKey_ || !(*stockKey_ == key)) {
    // If this throws, the key is not yet replaced and still describes the rows kept from before.
    stockRows_ = AppStateLedger::stockReportRows(state_, reportDate, fromDate);
    stockKey_ = key;
    ++stockBuilds_;
  }
  // The item text is applied to the kept rows on each call, so typing in that field does not
  // rebuild the report.
  return filterStockRows(stockRows_, itemFilter);
}
