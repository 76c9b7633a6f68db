/*
 * Keeps the rows of one expense sheet in memory, shows them through a model and a list view, and
 * stores the whole sheet through AppState. Actions that change stored data settle a waiting sheet
 * deletion, take in changes made elsewhere with catchUp(), and only then look their row up by key,
 * because catchUp() may replace the row list. They change the row, call save(), put the old state
 * back if the write failed, and end in refreshList(), which rebuilds the entries and the widgets.
 * Counter signals from elsewhere enter through onExpenseChanged(), which ignores the page's own
 * writes.
 */
#include "pages/expenses/factory_expense_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "access_control/application/permission_service.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "core/detached.h"
#include "core/id.h"
#include "pages/expenses/expense_link_picker.h"
#include "pages/expenses/expense_receipt_flow.h"
#include "pages/expenses/expense_row_card.h"
#include "pages/expenses/expense_row_delegate.h"
#include "pages/expenses/expense_rows_model.h"
#include "pages/purchases/purchase_messages.h"
#include "state/app_state.h"
#include "viewmodels/sale_row.h"
#include "widgets/app_icons.h"
#include "widgets/date_time_picker_dialog.h"
#include "widgets/memory_text_field.h"
#include "widgets/snack_bar_helper.h"

namespace {
// Marks the page's own writes, so their counter raises do not read the sheet back in.
class OwnWrite {
 public:
  // The old value is kept and put back instead of plain false, so a guard opened inside another
  // does not end the outer one early. The destructor also runs when the write throws, so a failed
  // write cannot leave the page deaf to later changes.
  explicit OwnWrite(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
  ~OwnWrite() { flag_ = previous_; }

 private:
  bool& flag_;
  bool previous_;
};

void showTimed(QWidget* context, const QString& text, std::chrono::milliseconds duration) {
  SnackBar bar{text};
  bar.duration = duration;
  SnackBarHelper::show(context, bar);
}
}  // namespace

FactoryExpenseList::FactoryExpenseList(QWidget* parent)
    : QWidget(parent), scheduler_([this] { writeSheet(); }), draftSheetId_(defaultKey()) {
  setObjectName(QStringLiteral("factoryExpenseList"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  list_ = new QListView;
  list_->setObjectName(QStringLiteral("expenseRows"));
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // Without tracking, the view gets mouse moves only while a button is held down.
  list_->setMouseTracking(true);
  // Rows are as wide as the viewport; the scroll bar keeps its room, so a list that grows
  // past the window does not leave its open rows wider than the viewport.
  list_->setResizeMode(QListView::Adjust);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  model_ = new ExpenseRowsModel(this);
  delegate_ = new ExpenseRowDelegate(this);
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  empty_ = new QLabel(tr("No rows yet. Tap \"Add Row\" to add an expense row."));
  empty_->setObjectName(QStringLiteral("emptyText"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  empty_->setStyleSheet(QStringLiteral("color: grey; font-size: 15px;"));
  auto* rows = new QVBoxLayout;
  rows->setContentsMargins(12, 10, 12, 0);
  rows->addWidget(list_, 1);
  rows->addWidget(empty_, 1);
  column->addLayout(rows, 1);

  auto* bottom = new QFrame;
  bottom->setObjectName(QStringLiteral("expenseBottomBar"));
  bottom->setStyleSheet(
      QStringLiteral("#expenseBottomBar { background: white; border-top: 1px solid #E0E0E0; }"));
  auto* bar = new QHBoxLayout(bottom);
  bar->setContentsMargins(16, 10, 16, 10);
  total_ = new QLabel;
  total_->setObjectName(QStringLiteral("expenseTotal"));
  total_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
  bar->addWidget(total_, 1);
  addRow_ = new QPushButton(AppIcons::themed(QStringLiteral("list-add")), tr("Add Row"));
  addRow_->setObjectName(QStringLiteral("addRowButton"));
  addRow_->setStyleSheet(
      QStringLiteral("QPushButton { background: #E64A19; color: white; padding: 8px 16px; "
                     "border-radius: 6px; } QPushButton:disabled { background: #BDBDBD; }"));
  connect(addRow_, &QPushButton::clicked, this, &FactoryExpenseList::addRow);
  bar->addWidget(new PermissionGate(QStringLiteral("expenses.create"), addRow_));
  column->addWidget(bottom);

  // Opening reads the sheet and writes nothing.
  current_ = firstCandidate();
  if (current_) {
    for (const ExpenseLine& line : current_->lines) {
      // Lines marked deleted get no row but stay in current_, whose lines are handed to
      // expenseLinesToStore() at each write. The key given here belongs to this page alone; it
      // keeps naming the row when its position changes.
      if (!line.deleted) rows_.append(expenseRowFromLine(line, nextSeq_++));
    }
  }
  // The blank row on top exists only in memory. It gets a card at once because it is unsaved.
  if (canCreate()) {
    FactoryExpenseRowUI blank;
    blank.seq = nextSeq_++;
    blank.dateTime = AppState::instance().now();
    blank.isExpanded = true;
    rows_.prepend(blank);
  }

  AppState& app = AppState::instance();
  // The connections are collected so that the destructor can cut them before it starts taking the
  // page down.
  connections_ << connect(&app.expenseVersion, &VersionCounter::changed, this,
                          &FactoryExpenseList::onExpenseChanged);
  // Links to purchase rows that went away are marked, and open pickers list afresh.
  connections_ << connect(&app.purchasesVersion, &VersionCounter::changed, this,
                          &FactoryExpenseList::refreshList);
  connections_ << connect(&PermissionService::instance().stateNotifier(),
                          &PermissionStateNotifier::changed, this,
                          &FactoryExpenseList::refreshList);
  refreshList();
}

// The order matters. The signals are cut first, so that the deletion below cannot call back into
// the page. closed_ is set before settlePendingDelete(), which then still deletes a waiting sheet
// but shows no error on a widget that is going away.
FactoryExpenseList::~FactoryExpenseList() {
  for (const QMetaObject::Connection& connection : connections_) disconnect(connection);
  scheduler_.stop();
  closed_ = true;
  if (undoRow_) SnackBarHelper::close();
  settlePendingDelete();
}

bool FactoryExpenseList::canCreate() const { return purchaseScreenPermits("expenses.create"); }
bool FactoryExpenseList::canDelete() const { return purchaseScreenPermits("expenses.delete"); }

bool FactoryExpenseList::isStale(const FactoryExpenseRowUI& row) const {
  return isStaleLink(row, AppState::instance().purchases());
}

// The pointer leads into rows_ and is good only until rows are inserted, removed or replaced. Look
// the row up again after catchUp() or a write instead of keeping the pointer.
FactoryExpenseRowUI* FactoryExpenseList::rowBySeq(int seq) {
  for (FactoryExpenseRowUI& row : rows_) {
    if (row.seq == seq) return &row;
  }
  return nullptr;
}

const FactoryExpenseRowUI* FactoryExpenseList::rowBySeq(int seq) const {
  return const_cast<FactoryExpenseList*>(this)->rowBySeq(seq);
}

int FactoryExpenseList::rowPosition(int seq) const {
  for (int i = 0; i < rows_.size(); ++i) {
    if (rows_[i].seq == seq) return i;
  }
  return -1;
}

// Null also for a row that exists but is painted by the delegate, since such a row has no widget.
ExpenseRowCard* FactoryExpenseList::cardFor(int seq) const {
  const QModelIndex index = model_->indexOfSeq(seq);
  return index.isValid() ? qobject_cast<ExpenseRowCard*>(list_->indexWidget(index)) : nullptr;
}

// An open picker is the entry right after its row: a row at entry 2 has its picker at entry 3. If
// the picker is closed, entry 3 is the next row, whose card fails the cast, so the result is null.
// The bounds test covers the last row.
ExpenseLinkPicker* FactoryExpenseList::pickerFor(int seq) const {
  const QModelIndex index = model_->indexOfSeq(seq);
  if (!index.isValid() || index.row() + 1 >= model_->rowCount()) return nullptr;
  return qobject_cast<ExpenseLinkPicker*>(list_->indexWidget(model_->index(index.row() + 1)));
}

// ---- the sheet

std::optional<FactoryExpense> FactoryExpenseList::heldSheet(const QString& factoryExpenseId) const {
  // A sheet marked deleted is found too; catchUp() needs to see that mark. The result is a copy,
  // so later changes in AppState do not reach it.
  for (const FactoryExpense& held : AppState::instance().factoryExpenses()) {
    if (held.factoryExpenseId == factoryExpenseId) return held;
  }
  return std::nullopt;
}

// Takes the first match in the order AppState holds the sheets. The test is on the line list
// itself, so a line marked deleted still counts as a line.
std::optional<FactoryExpense> FactoryExpenseList::firstCandidate() const {
  for (const FactoryExpense& held : AppState::instance().factoryExpenses()) {
    if (!held.deleted && !held.lines.isEmpty()) return held;
  }
  return std::nullopt;
}

// The scheduler calls this for each write that save() asks for. The sheet is always built anew
// from all rows, so a write that failed needs no replay: the next one carries everything.
void FactoryExpenseList::writeSheet() {
  if (!canCreate() || closed_) return;
  AppState& app = AppState::instance();
  const QList<ExpenseLine> lines =
      expenseLinesToStore(rows_, current_ ? current_->lines : QList<ExpenseLine>{});
  // A sheet is stored with its first saved row, never empty.
  if (!current_ && lines.isEmpty()) return;
  FactoryExpense sheet;
  if (current_) {
    // Starting from the held sheet keeps its key, its date and whatever else the page does not
    // edit; only the lines are replaced.
    sheet = *current_;
  } else {
    sheet.factoryExpenseId = draftSheetId_;
    sheet.date = app.now();
  }
  sheet.lines = lines;
  try {
    OwnWrite own(ownWrite_);
    app.addFactoryExpense(sheet);
  } catch (const std::exception& error) {
    lastSaveOk_ = false;
    showError(error);
    return;
  }
  // Reads back what AppState now holds. catchUp() compares against this copy, so keeping the sheet
  // as built here could make the page's own write look like a change from elsewhere.
  current_ = heldSheet(sheet.factoryExpenseId);
}

bool FactoryExpenseList::save() {
  // writeSheet() only ever lowers this flag, so it is raised before the request. Otherwise one
  // failure would make each later save report failure too. A write skipped because there is
  // nothing to store counts as success.
  lastSaveOk_ = true;
  scheduler_.request();
  return lastSaveOk_;
}

void FactoryExpenseList::showError(const std::exception& error) {
  if (!closed_) showPurchaseError(this, error);
}

void FactoryExpenseList::onExpenseChanged() {
  if (ownWrite_ || closed_) return;
  catchUp();
}

// Replaces rows_ when it returns true, so callers run it before they look up a row. With no
// difference it returns early and leaves cards, focus and typed text alone.
bool FactoryExpenseList::catchUp() {
  if (current_) {
    const std::optional<FactoryExpense> held = heldSheet(current_->factoryExpenseId);
    if (!held || held->deleted) {
      // The vanished sheet may have been stored under the draft key. A new key keeps the next
      // saved row from being written under the old one.
      draftSheetId_ = defaultKey();
      takeIn(std::nullopt);
      return true;
    }
    if (sameSheet(*held, *current_)) return false;
    takeIn(held);
    return true;
  }
  // No sheet yet: one stored meanwhile (by a sync) becomes the page's.
  if (std::optional<FactoryExpense> candidate = firstCandidate()) {
    takeIn(candidate);
    return true;
  }
  return false;
}

void FactoryExpenseList::takeIn(const std::optional<FactoryExpense>& sheet) {
  // The field loses the focus while its card and its row still exist; after the merge and
  // refreshList() below, both may have been replaced.
  if (QWidget* focused = focusWidget()) focused->clearFocus();
  rows_ = mergeReloadedExpenseRows(rows_, sheet ? sheet->lines : QList<ExpenseLine>{}, nextSeq_);
  current_ = sheet;
  if (pendingSheetDelete_) {
    // The sheet changed elsewhere while it waited for deletion: it stays, and so do its rows.
    pendingSheetDelete_ = false;
    forgetUndo();
  }
  refreshList();
}

// Reached from several sides: the bar going away, the next action that changes the sheet, leaving
// the page, and the destructor. The flag is cleared first, so whichever comes second finds nothing
// to do.
void FactoryExpenseList::settlePendingDelete() {
  if (!pendingSheetDelete_) return;
  pendingSheetDelete_ = false;
  // Once the sheet is deleted, Undo could no longer just put the row back in the list, so the
  // offer ends here.
  if (!closed_) forgetUndo();
  if (!current_) return;
  const QString id = current_->factoryExpenseId;
  try {
    OwnWrite own(ownWrite_);
    AppState::instance().deleteFactoryExpense(id);
  } catch (const std::exception& error) {
    showError(error);
    // The sheet stays the page's own after a failed deletion, so the next save writes to it and
    // does not start a new one.
    return;
  }
  current_.reset();
  draftSheetId_ = defaultKey();
}

// ---- list

void FactoryExpenseList::refreshList() {
  // With three rows and the picker open on the second, the entries are row 0, row 1, picker of row
  // 1, row 2. The row list itself is not changed here, so row pointers held by a caller stay good
  // across this call.
  QList<ExpenseListEntry> entries;
  entries.reserve(rows_.size() + 1);
  for (int i = 0; i < rows_.size(); ++i) {
    entries.append({i, false});
    if (rows_[i].showLinkPicker) entries.append({i, true});
  }
  model_->reset(std::move(entries));
  // Noted before the cards are made, so that resizeEvent() compares with the layout they really
  // have.
  cardsBuiltWide_ = isWide();
  // The model reset drops the widgets set on the old indexes, so each entry that needs one gets a
  // new one. Focus inside a card or picker is lost with them, and callers that want it must set it
  // again.
  for (int entry = 0; entry < model_->rowCount(); ++entry) placeIndexWidget(entry);
  list_->doItemsLayout();
  empty_->setVisible(rows_.isEmpty());
  list_->setVisible(!rows_.isEmpty());
  addRow_->setEnabled(canCreate());
  refreshTotal();
}

void FactoryExpenseList::placeIndexWidget(int entry) {
  const ExpenseListEntry& at = model_->entries()[entry];
  const FactoryExpenseRowUI& row = rows_[at.row];
  const QModelIndex index = model_->index(entry);
  if (at.isPicker) {
    list_->setIndexWidget(index, new ExpenseLinkPicker(this, row.seq, list_->viewport()));
    return;
  }
  // An unsaved row gets a card at any width, expanded or not. A saved row gets one only if it is
  // expanded in a wide window; in a narrow one it is painted even when expanded.
  const bool open = !row.isSaved || (isWide() && row.isExpanded);
  if (!open) return;
  list_->setIndexWidget(index, new ExpenseRowCard(this, row.seq, isWide(), list_->viewport()));
}

double FactoryExpenseList::totalAmountWithout(int seq) const {
  QList<FactoryExpenseRowUI> others;
  for (const FactoryExpenseRowUI& row : rows_) {
    if (row.seq != seq) others.append(row);
  }
  return expenseTotal(others);
}

void FactoryExpenseList::refreshTotal() {
  total_->setText(tr("Total: ") + fixedText(totalAmount(), 2));
}

void FactoryExpenseList::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Compared with the cards as built, not with the old size: the first resize of a page built
  // before it was shown has no old size, and its cards were built at the default width.
  if (cardsBuiltWide_ != isWide()) {
    refreshList();
  } else {
    list_->doItemsLayout();
  }
}

// ---- rows

void FactoryExpenseList::addRow() {
  if (!canCreate()) return;
  settlePendingDelete();
  // One row is expanded at a time, so the others fold before the new one opens.
  for (FactoryExpenseRowUI& row : rows_) row.isExpanded = false;
  FactoryExpenseRowUI blank;
  blank.seq = nextSeq_++;
  blank.dateTime = AppState::instance().now();
  blank.isExpanded = true;
  rows_.prepend(blank);
  refreshList();
  // The card exists only after refreshList(), hence the lookup by key at the end.
  if (ExpenseRowCard* card = cardFor(blank.seq)) card->nameField()->setFocus();
}

// The way in for edits to an unsaved row. It refreshes the total but not the list, since a rebuild
// would replace the field being typed in. Nothing is stored until the row is saved.
void FactoryExpenseList::editRow(int seq, const std::function<void(FactoryExpenseRowUI&)>& change) {
  if (isReadOnly()) return;
  FactoryExpenseRowUI* row = rowBySeq(seq);
  if (!row || row->isSaved) return;
  change(*row);
  refreshTotal();
}

void FactoryExpenseList::toggleExpanded(int seq) {
  FactoryExpenseRowUI* row = rowBySeq(seq);
  if (!row) return;
  // Opening a row folds the others; folding one leaves them as they are. This is page state only
  // and is not written.
  const bool open = !row->isExpanded;
  if (open) {
    for (FactoryExpenseRowUI& other : rows_) other.isExpanded = false;
  }
  rowBySeq(seq)->isExpanded = open;
  refreshList();
}

void FactoryExpenseList::toggleRowSaved(int seq) {
  if (!canCreate()) return;
  settlePendingDelete();
  catchUp();
  FactoryExpenseRowUI* row = rowBySeq(seq);
  if (!row) return;
  // Only saving is checked. Opening a saved row again is allowed whatever it holds.
  if (!row->isSaved) {
    if (const std::optional<QString> refusal = expenseRowSaveRefusal(*row)) {
      showTimed(this, *refusal, std::chrono::seconds(4));
      return;
    }
  }
  // A full copy, taken before the four changes below, so a failed write can restore the row in one
  // step.
  const FactoryExpenseRowUI before = *row;
  row->isSaved = !before.isSaved;
  row->isExpanded = !row->isSaved;
  row->showLinkPicker = false;
  row->linkPickerParty.clear();
  if (!save()) {
    // The row goes back as it was; the next save writes the whole sheet again.
    if (FactoryExpenseRowUI* again = rowBySeq(seq)) *again = before;
  }
  refreshList();
}

void FactoryExpenseList::forgetUndo() {
  undoRow_.reset();
  undoIndex_ = -1;
}

// A removed row is kept aside with its old position for Undo. If saved rows remain, the shorter
// sheet is written at once. If none remain and a sheet is stored, nothing is written yet and the
// whole sheet waits for deletion. With no stored sheet the row just leaves the list.
void FactoryExpenseList::deleteRowWithUndo(int seq) {
  if (!canCreate()) return;
  settlePendingDelete();
  catchUp();
  const int index = rowPosition(seq);
  if (index < 0) return;
  const FactoryExpenseRowUI row = rows_[index];
  rows_.removeAt(index);
  // Unsaved rows are no lines: a sheet left without a saved row goes whole, as when its last row
  // goes alone, rather than being stored empty.
  const bool savedRowLeft = std::any_of(rows_.cbegin(), rows_.cend(),
                                        [](const FactoryExpenseRowUI& r) { return r.isSaved; });
  if (savedRowLeft) {
    if (!save()) {
      rows_.insert(index, row);
      refreshList();
      return;
    }
  } else if (current_) {
    // The sheet goes once the bar below has gone without Undo.
    pendingSheetDelete_ = true;
  }
  undoRow_ = row;
  undoIndex_ = index;
  refreshList();
  QPointer<FactoryExpenseList> self(this);
  showUndoMessage(this, tr("Row deleted"), [self] {
    if (self) self->undoDelete();
  });
  if (pendingSheetDelete_) {
    // Ties the wait to this one bar. If deletion 1 is undone and deletion 2 starts, the late end
    // of the first bar finds token 2 and leaves the new wait alone. Without a bar, the next action
    // or leaving the page settles the deletion.
    const int token = ++pendingDeleteToken_;
    if (QWidget* bar = SnackBarHelper::current()) {
      connect(bar, &QObject::destroyed, this, [self, token] {
        if (self && self->pendingDeleteToken_ == token) self->settlePendingDelete();
      });
    }
  }
}

void FactoryExpenseList::undoDelete() {
  if (!undoRow_ || undoIndex_ < 0 || closed_ || !canCreate()) return;
  const FactoryExpenseRowUI row = *undoRow_;
  // Rows may have gone since the deletion: a row taken from position 4 goes back at the end,
  // position 2, if only two rows are left.
  const int index = std::min(undoIndex_, static_cast<int>(rows_.size()));
  forgetUndo();
  rows_.insert(index, row);
  if (pendingSheetDelete_) {
    // The sheet was never deleted: the row is simply back.
    pendingSheetDelete_ = false;
    refreshList();
    return;
  }
  // The write failed, so the row leaves again and the page matches the stored sheet.
  if (!save()) rows_.removeAt(rowPosition(row.seq));
  refreshList();
}

void FactoryExpenseList::pickRowDateTime(int seq) {
  const FactoryExpenseRowUI* row = rowBySeq(seq);
  if (!row || isLocked(*row)) return;
  // The pointer, key and time are passed as parameters because a coroutine copies those into its
  // own frame; captures would die with this temporary lambda. The row is named by its key, as it
  // may move or vanish while the dialog is open, and editRow() then checks it again.
  detached([](QPointer<FactoryExpenseList> self, int seq, DateTime initial) -> QCoro::Task<> {
    const std::optional<DateTime> picked =
        co_await pickDateTimeBetween(self, initial, QDate(2000, 1, 1), QDate(2100, 1, 1));
    if (!picked || !self) co_return;
    self->editRow(seq, [&picked](FactoryExpenseRowUI& r) { r.dateTime = *picked; });
    self->refreshList();
  }(this, seq, row->dateTime));
}

void FactoryExpenseList::shareRow(int seq) {
  const FactoryExpenseRowUI* row = rowBySeq(seq);
  if (!row) return;
  detached(showExpenseReceiptFlow(this, sheetId(), *row));
}

// ---- links

void FactoryExpenseList::togglePurchaseLink(int seq) {
  if (!canCreate()) return;
  FactoryExpenseRowUI* row = rowBySeq(seq);
  if (!row) return;
  // Opening or closing the picker is page state only and writes nothing. Closing also forgets the
  // chosen party, so the picker starts from the beginning next time.
  row->showLinkPicker = !row->showLinkPicker;
  if (!row->showLinkPicker) row->linkPickerParty.clear();
  refreshList();
  if (!row->showLinkPicker) {
    list_->setFocus();
  } else if (ExpenseLinkPicker* picker = pickerFor(seq)) {
    picker->setFocus();
  }
}

void FactoryExpenseList::choosePickerParty(int seq, const QString& party) {
  if (!canCreate()) return;
  FactoryExpenseRowUI* row = rowBySeq(seq);
  if (!row || !row->showLinkPicker) return;
  row->linkPickerParty = party;
  // The rebuild replaces the picker with a new one that reads the party from the row, so the focus
  // has to be given again.
  refreshList();
  if (ExpenseLinkPicker* picker = pickerFor(seq)) picker->setFocus();
}

void FactoryExpenseList::linkToPurchase(int seq, const QString& purchaseId, const QString& product,
                                        const QString& lineId) {
  if (!canCreate()) return;
  settlePendingDelete();
  catchUp();
  FactoryExpenseRowUI* row = rowBySeq(seq);
  // Only a saved row can be linked here, and it may have changed in catchUp(), so the test comes
  // after it.
  if (!row || !row->isSaved) return;
  const FactoryExpenseRowUI before = *row;
  row->linkedPurchaseId = purchaseId;
  row->linkedPurchaseProduct = product;
  row->linkedPurchaseLineId = lineId;
  row->showLinkPicker = false;
  row->linkPickerParty.clear();
  if (!save()) {
    if (FactoryExpenseRowUI* again = rowBySeq(seq)) *again = before;
  }
  refreshList();
}

void FactoryExpenseList::unlinkPurchase(int seq) {
  if (!canCreate()) return;
  settlePendingDelete();
  catchUp();
  FactoryExpenseRowUI* row = rowBySeq(seq);
  // Unlike linking, this also works on an unsaved row that carries a link.
  if (!row) return;
  const FactoryExpenseRowUI before = *row;
  row->linkedPurchaseId.clear();
  row->linkedPurchaseProduct.clear();
  row->linkedPurchaseLineId.clear();
  row->showLinkPicker = false;
  row->linkPickerParty.clear();
  if (!save()) {
    if (FactoryExpenseRowUI* again = rowBySeq(seq)) *again = before;
  }
  refreshList();
}

// ---- leaving

bool FactoryExpenseList::canPop() {
  SnackBarHelper::close();
  if (!expenseCanPop(rows_)) {
    showTimed(this, tr("Please save or delete unsaved rows"), std::chrono::seconds(2));
    return false;
  }
  // Closing the bar may already have settled the deletion, in which case this does nothing. If it
  // has not, the sheet goes now, before the page does.
  settlePendingDelete();
  return true;
}
