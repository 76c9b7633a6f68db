#pragma once
// The ledger page's pipeline with what it can keep between rebuilds: the ledger itself until a
// document changes, the display rows and summary of the last filters and mode, and the stock
// rows of the last period (built without an item filter, which is applied afterwards).

#include <QList>
#include <optional>

#include "models/inventory_ledger_display_row.h"
#include "models/inventory_movement.h"
#include "models/ledger_view_mode.h"
#include "models/stock_report_row.h"
#include "state/app_state.h"
#include "state/versioned_cache.h"
#include "viewmodels/ledger_filters.h"
#include "viewmodels/ledger_rows.h"

class LedgerView {
 public:
  explicit LedgerView(AppState& state);

  struct Display {
    LedgerRows rows;
    LedgerDisplaySummary summary;
  };

  // Every movement of the held documents, newest first, with running balances.
  const QList<InventoryMovement>& ledger();
  // The rows and totals the page shows for these filters and this mode. Detail rows are built as
  // they are read, so a keystroke in a filter costs a pass over the ledger, not a row for each
  // of its movements.
  const Display& display(const LedgerFilters& filters, LedgerViewMode mode);
  // The stock report from `fromDate` (none: the report day alone) through `reportDate`, its
  // rows matching `itemFilter` (trimmed, lower-cased; blank means all), numbered from 1.
  // Throws ArgumentError when the From day is after the report day.
  QList<StockReportRow> stockRows(const DateTime& reportDate,
                                  const std::optional<DateTime>& fromDate,
                                  const QString& itemFilter);

  // How often each cached stage was computed, for tests of what is kept.
  int ledgerBuilds() const { return ledgerBuilds_; }
  int displayBuilds() const { return displayBuilds_; }
  int stockBuilds() const { return stockBuilds_; }

 private:
  QList<qint64> versions() const;

  AppState& state_;
  QList<const VersionCounter*> counters_;
  VersionedCache<QList<InventoryMovement>> ledger_;
  int ledgerBuilds_ = 0;
  // The kept ledger's expense links, and the ledger build they belong to.
  LedgerExpenseLinks links_;
  int linksBuild_ = -1;

  struct DisplayKey {
    int ledgerBuild;
    LedgerFilters filters;
    LedgerViewMode mode;
    friend bool operator==(const DisplayKey&, const DisplayKey&) = default;
  };
  std::optional<DisplayKey> displayKey_;
  Display display_;
  int displayBuilds_ = 0;

  struct StockKey {
    QList<qint64> versions;
    qint64 reportDay;
    std::optional<qint64> fromDay;
    friend bool operator==(const StockKey&, const StockKey&) = default;
  };
  std::optional<StockKey> stockKey_;
  QList<StockReportRow> stockRows_;
  int stockBuilds_ = 0;
};
