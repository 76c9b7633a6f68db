#include "viewmodels/ledger_view.h"

#include "state/app_state_ledger.h"
#include "viewmodels/stock_report_view.h"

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
  const QList<InventoryMovement>& movements = ledger();
  const DisplayKey key{ledgerBuilds_, filters, mode};
  if (displayKey_ && *displayKey_ == key) return display_;
  const auto textOrNone = [](const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
  };
  // With no criterion the ledger goes to the rows as it is.
  if (filters.isEmpty()) {
    display_.rows = AppStateLedger::displayRows(movements, mode);
  } else {
    display_.rows = AppStateLedger::displayRows(
        AppStateLedger::filterLedger(movements, filters.fromDate, filters.toDate,
                                     textOrNone(filters.itemText), textOrNone(filters.partyText),
                                     filters.typeFilter),
        mode);
  }
  display_.summary = AppStateLedger::displaySummary(display_.rows);
  displayKey_ = key;
  ++displayBuilds_;
  return display_;
}

QList<StockReportRow> LedgerView::stockRows(const DateTime& reportDate,
                                            const std::optional<DateTime>& fromDate,
                                            const QString& itemFilter) {
  const auto dayOf = [](const DateTime& value) { return value.toLocal().date().toJulianDay(); };
  StockKey key{versions(), dayOf(reportDate), std::nullopt};
  if (fromDate) key.fromDay = dayOf(*fromDate);
  if (!stockKey_ || !(*stockKey_ == key)) {
    stockRows_ = AppStateLedger::stockReportRows(state_, reportDate, fromDate);
    stockKey_ = key;
    ++stockBuilds_;
  }
  return filterStockRows(stockRows_, itemFilter);
}
