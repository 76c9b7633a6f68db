/*
 * Turns user input and app-state changes into what the ledger screen shows. Filter, mode and date
 * handlers change filters_, stockMode_ or viewMode_, and rebuild() then carries that state to the
 * filter card, the summary bar and the list. Changes signalled by the app state arrive through
 * scheduleRebuild(), which folds a burst of them into one pass. Ledger cards come from
 * view_.display() and stock report rows from currentStockRows(); both take the place below the two
 * header rows. Receipts ask the same two sources, with the same filters.
 */
#include "pages/inventory/ledger_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/detached.h"
#include "core/errors.h"
#include "pages/inventory/ledger_filter_card.h"
#include "pages/inventory/ledger_movement_delegate.h"
#include "pages/inventory/ledger_previews.h"
#include "pages/inventory/ledger_summary_bar.h"
#include "pages/inventory/stock_report_table.h"
#include "state/app_state.h"
#include "state/app_state_ledger.h"
#include "viewmodels/error_text.h"
#include "viewmodels/stock_report_view.h"
#include "widgets/app_icons.h"
#include "widgets/date_time_picker_dialog.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/screen_messages.h"

namespace {
constexpr int kPickerYearsBack = 5;

// The button has no parent until buildBarActions() puts it in a layout. Being checkable, it flips
// its own checked state on a click, so rebuild() sets both buttons again from viewMode_.
QToolButton* modeButton(const QString& text, const QString& name) {
  auto* button = new QToolButton;
  button->setText(text);
  button->setObjectName(name);
  button->setCheckable(true);
  button->setStyleSheet(
      QStringLiteral("QToolButton { color: white; border: 1px solid white; padding: 3px 12px; }"
                     "QToolButton:checked { background: white; color: #1E90FF; }"));
  return button;
}

// Only a zero-length text counts as no filter; a single space is still passed on as a text.
std::optional<QString> textOrNone(const QString& text) {
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The stock report's default From day, from the documents this device reads the stock from.
DateTime defaultStockFrom(const AppState& app, const DateTime& today) {
  return stockReportDefaultFromDate(app.purchases(), app.sales(), today, app.stockBatches(),
                                    AppStateLedger::purchaseStockSource(app));
}
}  // namespace

// delegate_ is not in the initializer list: buildList() sets it, so it must run before anything
// that uses the delegate, which includes rebuild().
LedgerPage::LedgerPage(QWidget* parent)
    : QWidget(parent),
      view_(AppState::instance()),
      filterCard_(new LedgerFilterCard),
      summaryBar_(new LedgerSummaryBar),
      list_(new QListView),
      model_(new LedgerListModel(this)),
      detail_(modeButton(tr("Detail"), QStringLiteral("detailModeButton"))),
      summary_(modeButton(tr("Summary"), QStringLiteral("summaryModeButton"))),
      receipt_(new QToolButton) {
  setObjectName(QStringLiteral("ledgerPage"));
  buildList();
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(12, 8, 12, 0);
  column->addWidget(list_);
  buildBarActions(PageScaffold::wrap(this, tr("Ledger"), body));
  // Searches the page's children for the back button, so it has to follow the scaffold's wrap()
  // call.
  syncWhenLeaving();
  connectBarActions();
  connectFilterCard();
  connectHeaderHeights();
  followState();
  // Read before the first rebuild(), so that the first cards are already built in the stored mode.
  readStoredViewMode();
  rebuild();
}

// The list, with the filter card and the summary bar as its first two rows.
void LedgerPage::buildList() {
  list_->setObjectName(QStringLiteral("ledgerList"));
  list_->setModel(model_);
  delegate_ = new LedgerMovementDelegate(list_, model_);
  list_->setItemDelegate(delegate_);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lays the rows out again when the list is resized, since a card's height depends on the width
  // it gets.
  list_->setResizeMode(QListView::Adjust);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSpacing(0);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // Lets eventFilter() see the list's key presses before QListView acts on them.
  list_->installEventFilter(this);
  // An index widget needs an index of the model the view already shows, so setModel() comes first.
  // The list takes ownership of both widgets.
  list_->setIndexWidget(model_->index(0), filterCard_);
  list_->setIndexWidget(model_->index(1), summaryBar_);
}

// The Detail / Summary toggle and "Generate Receipt", on the top bar.
void LedgerPage::buildBarActions(QHBoxLayout* actions) {
  // rebuild() hides this holder through detail_->parentWidget(), so the two buttons must stay its
  // direct children.
  auto* toggle = new QWidget;
  toggle->setObjectName(QStringLiteral("viewModeToggle"));
  auto* toggleRow = new QHBoxLayout(toggle);
  toggleRow->setContentsMargins(0, 0, 0, 0);
  toggleRow->setSpacing(0);
  toggleRow->addWidget(detail_);
  toggleRow->addWidget(summary_);
  actions->addWidget(toggle);
  receipt_->setObjectName(QStringLiteral("generateReceiptButton"));
  receipt_->setIcon(AppIcons::themed(QStringLiteral("document-print-symbolic")));
  receipt_->setToolTip(tr("Generate Receipt"));
  receipt_->setAutoRaise(true);
  actions->addWidget(receipt_);
}

// Leaving the screen asks for a sync a little later.
void LedgerPage::syncWhenLeaving() {
  if (auto* back = findChild<QToolButton*>(QStringLiteral("backButton"))) {
    // Only its own click: the style sheet's bookkeeping also listens to the button.
    QObject::disconnect(back, &QToolButton::clicked, nullptr, nullptr);
    // The disconnect above also removed whatever the click did before, so this handler has to
    // leave the page itself. After the pop it uses only the AppState singleton and no member of
    // the page.
    connect(back, &QToolButton::clicked, this, [this] {
      if (Navigator* navigator = Navigator::of(this)) navigator->popRouteOf(this);
      AppState::instance().scheduleSyncAfterSave();
    });
  }
}

// Listens to clicked, which setChecked() does not emit, so rebuild() can set the checked states
// without coming back here.
void LedgerPage::connectBarActions() {
  connect(detail_, &QToolButton::clicked, this, [this] { setViewMode(LedgerViewMode::detail); });
  connect(summary_, &QToolButton::clicked, this, [this] { setViewMode(LedgerViewMode::summary); });
  connect(receipt_, &QToolButton::clicked, this, &LedgerPage::generateReceipt);
  auto* print = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
  // Ctrl+P works only while the focus is on this page or one of its children.
  print->setContext(Qt::WidgetWithChildrenShortcut);
  connect(print, &QShortcut::activated, this, &LedgerPage::generateReceipt);
}

void LedgerPage::connectFilterCard() {
  LedgerFilterCard* card = filterCard_;
  connect(card->allChip(), &QPushButton::clicked, this, [this] { chooseType(std::nullopt); });
  connect(card->purchaseChip(), &QPushButton::clicked, this,
          [this] { chooseType(MovementType::inwards); });
  connect(card->saleChip(), &QPushButton::clicked, this,
          [this] { chooseType(MovementType::outwards); });
  connect(card->itemsChip(), &QPushButton::clicked, this, &LedgerPage::enterStockReport);
  connect(card->startToTodayChip(), &QPushButton::clicked, this, &LedgerPage::chooseStartToToday);
  connect(card->todayChip(), &QPushButton::clicked, this, &LedgerPage::chooseToday);
  connect(card->thisMonthChip(), &QPushButton::clicked, this, &LedgerPage::chooseThisMonth);
  connect(card->fromButton(), &QPushButton::clicked, this, &LedgerPage::pickFrom);
  connect(card->toButton(), &QPushButton::clicked, this, &LedgerPage::pickTo);
  connect(card->clearButton(), &QPushButton::clicked, this, &LedgerPage::clearFilters);
  // Every keystroke filters at once: the view keeps the ledger and redoes only what follows.
  connect(card->itemField(), &QLineEdit::textChanged, this, [this](const QString& text) {
    // textChanged also reports text set by code, so filters_ follows the field whoever writes to
    // it.
    filters_.itemText = text;
    rebuild();
  });
  connect(card->partyField(), &QLineEdit::textChanged, this, [this](const QString& text) {
    filters_.partyText = text;
    rebuild();
  });
}

// The two header rows resize their list rows when their own height changes.
void LedgerPage::connectHeaderHeights() {
  connect(filterCard_, &LedgerFilterCard::heightChanged, this,
          [this] { delegate_->headerChanged(0); });
  connect(summaryBar_, &LedgerSummaryBar::heightChanged, this,
          [this] { delegate_->headerChanged(1); });
}

// The page follows every document the ledger reads, and the settings its cards show.
void LedgerPage::followState() {
  AppState& app = AppState::instance();
  for (const ChangeNotifier* notifier : std::initializer_list<const ChangeNotifier*>{
           &app.itemsVersion, &app.partyListVersion, &app.expenseVersion, &app.salesVersion,
           &app.purchasesVersion, &app.purchaseAddToInventoryNotifier,
           &app.ledgerViewModeNotifier}) {
    // Goes through the queued rebuild, so several documents changing in one event-loop turn cost
    // one pass.
    connect(notifier, &ChangeNotifier::changed, this, &LedgerPage::scheduleRebuild);
  }
}

// The stored mode is read once; a change made elsewhere only rebuilds.
void LedgerPage::readStoredViewMode() {
  try {
    // If this throws, viewMode_ keeps its initial value, detail, and the page still opens.
    viewMode_ = AppState::instance().getLedgerViewMode();
  } catch (const std::exception& error) {
    qWarning("ledger page: view mode not read: %s", qPrintable(errorText(error)));
  }
}

DateTime LedgerPage::today() const { return AppState::instance().now(); }

// A zero timer runs once control is back in the event loop, and the flag drops further requests
// until then: three notifications in one turn give one rebuild. The flag is cleared before
// rebuild(), so a change signalled during the rebuild queues another pass instead of being lost.
void LedgerPage::scheduleRebuild() {
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildQueued_ = false;
    rebuild();
  });
}

// Gives an empty list both when there is no To date and when the view throws. rebuild() passes
// false and just shows the empty state; generateReceipt() passes true, because there the user
// asked for a result and should see the error.
QList<StockReportRow> LedgerPage::currentStockRows(bool reportRefusal) {
  if (!filters_.toDate) return {};
  try {
    return view_.stockRows(*filters_.toDate, filters_.fromDate, filters_.itemText);
  } catch (const std::exception& error) {
    if (reportRefusal) showScreenError(this, error);
    return {};
  }
}

// Only reads the filters and the modes, so handlers must set them before calling. The header
// widgets are updated in both modes, then one branch fills the rows below them.
void LedgerPage::rebuild() {
  AppState& app = AppState::instance();
  const DateTime now = today();
  // The default start is worked out from purchases, sales and batches only when the report is on;
  // otherwise now fills the argument.
  const DateTime stockDefault = stockMode_ ? defaultStockFrom(app, now) : now;
  filterCard_->showFilters(filters_, stockMode_, now, stockDefault);
  detail_->parentWidget()->setVisible(!stockMode_);
  detail_->setChecked(viewMode_ == LedgerViewMode::detail);
  summary_->setChecked(viewMode_ == LedgerViewMode::summary);
  delegate_->setAddToInventorySetting(app.purchaseAddToInventoryNotifier.value());

  if (stockMode_) {
    // The cards are about to be replaced, so the remembered build is forgotten. Example: build 7
    // was on screen; on return to the ledger 7 differs from -1, and the cards are loaded again
    // even if nothing was rebuilt.
    shownDisplayBuild_ = -1;
    const QList<StockReportRow> rows = currentStockRows(false);
    summaryBar_->showStockReport(AppStateLedger::stockReportSummary(rows));
    if (rows.isEmpty()) {
      // The table's row gives way to the empty state, so its pointer is dropped and the next
      // report with rows makes a new table.
      stockTable_ = nullptr;
      model_->showEmpty(tr("No stock report rows found."),
                        tr("Rows appear when inventory stock moves."));
    } else {
      // An existing table is kept while its row is still in the list, so typing in the item filter
      // only changes its rows.
      if (!stockTable_ ||
          model_->kindOf(LedgerListModel::kHeaderRows) != LedgerListModel::RowKind::stockTable) {
        // The model must have the table's row before setIndexWidget() can attach a widget to it.
        model_->showStockTable();
        stockTable_ = new StockReportTable;
        connect(stockTable_, &StockReportTable::heightChanged, this,
                [this] { delegate_->headerChanged(LedgerListModel::kHeaderRows); });
        list_->setIndexWidget(model_->index(LedgerListModel::kHeaderRows), stockTable_);
      }
      stockTable_->setRows(rows);
      // Has the row measured again once the new rows are in, whether or not the table reported a
      // height change itself.
      delegate_->headerChanged(LedgerListModel::kHeaderRows);
    }
  } else {
    stockTable_ = nullptr;
    // Must come before displayBuilds() is read below, so that the count belongs to the display
    // being shown.
    const LedgerView::Display& display = view_.display(filters_, viewMode_);
    summaryBar_->showLedger(display.summary);
    const bool summaryView = viewMode_ == LedgerViewMode::summary;
    if (display.rows.isEmpty()) {
      shownDisplayBuild_ = -1;
      model_->showEmpty(tr("No inventory movements found."),
                        tr("Movements appear when purchases or sales are saved."));
    } else if (shownDisplayBuild_ != view_.displayBuilds() || shownSummaryView_ != summaryView) {
      // Reached only when the display was built anew or the view mode differs from the one shown;
      // otherwise the list keeps the rows it has.
      model_->showCards(display.rows, summaryView);
      shownDisplayBuild_ = view_.displayBuilds();
      shownSummaryView_ = summaryView;
    }
  }
  // Repaints even when the rows were kept, so that a changed add-to-inventory setting shows on the
  // cards already there.
  list_->viewport()->update();
}

// Choosing the type already set does nothing, except in the stock report, where any type also
// leads back to the ledger. Item text and dates carry over from the report.
void LedgerPage::chooseType(std::optional<MovementType> type) {
  if (!stockMode_ && filters_.typeFilter == type) return;
  stockMode_ = false;
  filters_.typeFilter = type;
  rebuild();
}

// Only sets the dates; each caller runs rebuild() afterwards. The To date is cut to the day,
// without the time.
void LedgerPage::setDefaultStockRange() {
  AppState& app = AppState::instance();
  filters_.fromDate = defaultStockFrom(app, today());
  filters_.toDate = dateOnly(today());
}

// The report is filtered by dates and item text alone, so type and party are cleared while the
// item text stays. It also needs a To date, which the default range supplies.
void LedgerPage::enterStockReport() {
  if (stockMode_) return;
  stockMode_ = true;
  filters_.typeFilter.reset();
  filters_.partyText.clear();
  setDefaultStockRange();
  rebuild();
}

void LedgerPage::chooseStartToToday() {
  AppState& app = AppState::instance();
  const DateTime from = defaultStockFrom(app, today());
  // Compares days, not times, so a range that already covers these days is left as it is.
  if (isSameDay(filters_.fromDate, from) && isSameDay(filters_.toDate, today())) return;
  setDefaultStockRange();
  rebuild();
}

void LedgerPage::chooseToday() {
  const DateRange range = todayRange(today());
  applyRange(range.fromDate, range.toDate);
}

void LedgerPage::chooseThisMonth() {
  const DateRange range = thisMonthRange(today());
  applyRange(range.fromDate, range.toDate);
}

bool LedgerPage::applyRange(const std::optional<DateTime>& fromDate,
                            const std::optional<DateTime>& toDate) {
  // Either end may be unset, as when From is picked before any To. With From 10 May and To 5 May
  // no range comes back, and filters_ is left untouched.
  const std::optional<DateRange> range = applyDateRange(fromDate, toDate);
  if (!range) {
    showScreenMessage(this, kToBeforeFromMessage);
    return false;
  }
  filters_.fromDate = range->fromDate;
  filters_.toDate = range->toDate;
  rebuild();
  return true;
}

void LedgerPage::pickFrom() {
  // The page is a parameter, not a capture: parameters are copied into the coroutine frame, while
  // captures would die with the lambda at the first suspension. The QPointer turns null if the
  // page is deleted while the dialog is open.
  detached([](QPointer<LedgerPage> self) -> QCoro::Task<> {
    const DateTime initial = self->filters_.fromDate.value_or(self->today());
    const std::optional<DateTime> picked =
        co_await pickDate(self, initial, kPickerYearsBack, self->today().toLocal().date());
    if (!picked || !self) co_return;
    // Reads the To date after the dialog has closed, so it is the current one.
    self->applyRange(*picked, self->filters_.toDate);
  }(this));
}

void LedgerPage::pickTo() {
  detached([](QPointer<LedgerPage> self) -> QCoro::Task<> {
    const DateTime initial = self->filters_.toDate.value_or(self->today());
    const std::optional<DateTime> picked =
        co_await pickDate(self, initial, kPickerYearsBack, self->today().toLocal().date());
    // Covers a cancelled dialog and a page that is gone, and must stand before self is used again.
    if (!picked || !self) co_return;
    self->applyRange(self->filters_.fromDate, *picked);
  }(this));
}

void LedgerPage::clearFilters() {
  filters_.itemText.clear();
  filters_.partyText.clear();
  filters_.typeFilter.reset();
  if (stockMode_) {
    // The report cannot do without a To date, so it returns to its default range, while the ledger
    // drops both dates and shows all days.
    setDefaultStockRange();
  } else {
    filters_.fromDate.reset();
    filters_.toDate.reset();
  }
  rebuild();
}

void LedgerPage::setViewMode(LedgerViewMode mode) {
  if (mode == viewMode_) {
    rebuild();  // keeps the pressed button checked
    return;
  }
  viewMode_ = mode;
  // Closes the open cards before rebuild() loads the rows of the other mode.
  model_->collapseAll();
  rebuild();
  // The mode is a convenience: a failed save is logged, not shown.
  try {
    // Saved after the rebuild, so a failure here leaves the chosen mode on screen.
    AppState::instance().setLedgerViewMode(mode);
  } catch (const std::exception& error) {
    qWarning("ledger page: view mode not stored: %s", qPrintable(errorText(error)));
  }
}

void LedgerPage::generateReceipt() {
  if (stockMode_) {
    const QList<StockReportRow> rows = currentStockRows(true);
    if (rows.isEmpty()) {
      showScreenMessage(this, tr("No stock report rows to generate receipt"));
      return;
    }
    openStockReportPreview(this,
                           StockReportPreviewArguments{.rows = rows,
                                                       .itemFilter = textOrNone(filters_.itemText),
                                                       .fromDate = filters_.fromDate,
                                                       .toDate = filters_.toDate});
    return;
  }
  // Asks with the same filters and mode as rebuild(), so the receipt holds the movements the list
  // shows.
  const LedgerView::Display& display = view_.display(filters_, viewMode_);
  if (display.rows.isEmpty()) {
    showScreenMessage(this, tr("No movements to generate receipt"));
    return;
  }
  openLedgerPreview(this, LedgerPreviewArguments{.rows = display.rows.toList(),
                                                 .viewMode = viewMode_,
                                                 .itemFilter = textOrNone(filters_.itemText),
                                                 .partyFilter = textOrNone(filters_.partyText),
                                                 .fromDate = filters_.fromDate,
                                                 .toDate = filters_.toDate,
                                                 .typeFilter = filters_.typeFilter});
}

// Returning true uses the key up, so QListView's own handling of it is skipped.
bool LedgerPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched != list_ || event->type() != QEvent::KeyPress) {
    return QWidget::eventFilter(watched, event);
  }
  auto* key = static_cast<QKeyEvent*>(event);
  const int first = LedgerListModel::kHeaderRows;
  const int last = model_->rowCount() - 1;
  const bool cards = model_->kindOf(first) == LedgerListModel::RowKind::card && last >= first;
  const QModelIndex current = list_->currentIndex();
  if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
    // Over the empty state or the stock table the arrow keys are swallowed.
    if (!cards) return true;
    // With no card selected the start is one above the first card. Example with first 2 and last
    // 6: from 1, Down gives min(2, 6) = 2 and Up gives max(0, 2) = 2; from 6, Down stays at 6. The
    // header rows are never selected this way.
    int row = current.isValid() && current.row() >= first ? current.row() : first - 1;
    row = key->key() == Qt::Key_Down ? std::min(row + 1, last) : std::max(row - 1, first);
    list_->setCurrentIndex(model_->index(row));
    list_->scrollTo(model_->index(row));
    return true;
  }
  if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
       key->key() == Qt::Key_Space) &&
      current.isValid() && model_->kindOf(current.row()) == LedgerListModel::RowKind::card) {
    delegate_->toggle(current);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
