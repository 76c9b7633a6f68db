/*
 * Declares the page that holds the filters and modes and passes them to its widgets. The public
 * actions change that state and, unless nothing would change or a range is refused, end in
 * rebuild(); pickFrom() and pickTo() do so only after their dialog closes. The private build and
 * connect steps run once, from the constructor.
 */
#pragma once
// "Ledger": every stock movement with its running balance, filtered, in a detail or a summary
// view, or the stock report of a period; "Generate Receipt" opens either as a PDF preview.

#include <QWidget>

#include "models/ledger_view_mode.h"
#include "viewmodels/ledger_filters.h"
#include "viewmodels/ledger_view.h"

class LedgerFilterCard;
class LedgerListModel;
class LedgerMovementDelegate;
class LedgerSummaryBar;
class QHBoxLayout;
class QListView;
class QToolButton;
class StockReportTable;

class LedgerPage : public QWidget {
  Q_OBJECT

 public:
  explicit LedgerPage(QWidget* parent = nullptr);

  const LedgerFilters& filters() const { return filters_; }
  bool stockReportMode() const { return stockMode_; }
  LedgerViewMode viewMode() const { return viewMode_; }
  LedgerView& ledgerView() { return view_; }

  LedgerFilterCard* filterCard() const { return filterCard_; }
  LedgerSummaryBar* summaryBar() const { return summaryBar_; }
  QListView* list() const { return list_; }
  LedgerListModel* model() const { return model_; }
  LedgerMovementDelegate* delegate() const { return delegate_; }
  // Null unless the stock report is on and has rows, so callers must check it.
  StockReportTable* stockTable() const { return stockTable_; }
  QToolButton* detailButton() const { return detail_; }
  QToolButton* summaryButton() const { return summary_; }
  QToolButton* receiptButton() const { return receipt_; }

  void chooseType(std::optional<MovementType> type);
  void enterStockReport();
  void chooseStartToToday();
  void chooseToday();
  void chooseThisMonth();
  void pickFrom();
  void pickTo();
  void clearFilters();
  void setViewMode(LedgerViewMode mode);
  // Sets both dates; refuses a To day before the From day with a message and changes nothing.
  bool applyRange(const std::optional<DateTime>& fromDate, const std::optional<DateTime>& toDate);
  void generateReceipt();
  // Runs at once, unlike scheduleRebuild(), which waits for the event loop.
  void rebuild();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildList();
  void buildBarActions(QHBoxLayout* actions);
  void syncWhenLeaving();
  void connectBarActions();
  void connectFilterCard();
  void connectHeaderHeights();
  void followState();
  void readStoredViewMode();
  void scheduleRebuild();
  void setDefaultStockRange();
  DateTime today() const;
  QList<StockReportRow> currentStockRows(bool reportRefusal);

  LedgerView view_;
  // Shared by the ledger and the stock report, so a switch between them keeps what it does not
  // clear.
  LedgerFilters filters_;
  bool stockMode_ = false;
  LedgerViewMode viewMode_ = LedgerViewMode::detail;
  bool rebuildQueued_ = false;
  // The view's build count for the cards now in the list, or -1 while the list holds the empty
  // state or the stock table.
  int shownDisplayBuild_ = -1;
  bool shownSummaryView_ = false;

  LedgerFilterCard* filterCard_;
  LedgerSummaryBar* summaryBar_;
  QListView* list_;
  LedgerListModel* model_;
  // Has no initial value here; buildList() sets it early in the constructor.
  LedgerMovementDelegate* delegate_;
  // The list owns the table as an index widget; this pointer is cleared when the table's row is
  // replaced.
  StockReportTable* stockTable_ = nullptr;
  QToolButton* detail_;
  QToolButton* summary_;
  QToolButton* receipt_;
};
