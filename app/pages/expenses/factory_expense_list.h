#pragma once
// The body of the expenses page: the expense sheet as rows, newest first, with the total and
// "Add Row" under them. The page edits its own copy of the sheet and writes it after every
// change that matters (a row saved, opened again, deleted or restored, a link changed), one
// write at a time; it follows changes made elsewhere and keeps the rows being typed. Saved,
// folded rows are painted by the delegate; only an unsaved or open row and an open link picker
// get a real widget.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "models/expense.h"
#include "viewmodels/coalescing_save_scheduler.h"
#include "viewmodels/expense_rows.h"

class ExpenseLinkPicker;
class ExpenseRowCard;
class ExpenseRowDelegate;
class ExpenseRowsModel;
class QLabel;
class QListView;
class QPushButton;

class FactoryExpenseList : public QWidget {
  Q_OBJECT

 public:
  // The page's accent and the width from which rows take their wide layout.
  static constexpr int kWideFrom = 600;

  explicit FactoryExpenseList(QWidget* parent = nullptr);
  ~FactoryExpenseList() override;

  // ---- what the screen shows
  const QList<FactoryExpenseRowUI>& rows() const { return rows_; }
  const std::optional<FactoryExpense>& currentExpense() const { return current_; }
  // The key of the page's sheet, or the one a new sheet will be stored under.
  QString sheetId() const { return current_ ? current_->factoryExpenseId : draftSheetId_; }
  QListView* listView() const { return list_; }
  ExpenseRowsModel* model() const { return model_; }
  ExpenseRowDelegate* delegate() const { return delegate_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* emptyLabel() const { return empty_; }
  QPushButton* addRowButton() const { return addRow_; }
  ExpenseRowCard* cardFor(int seq) const;
  ExpenseLinkPicker* pickerFor(int seq) const;
  bool isWide() const { return width() >= kWideFrom; }
  double totalAmount() const { return expenseTotal(rows_); }
  // The total of every row but the one numbered `seq`: what that row adds to.
  double totalAmountWithout(int seq) const;

  // ---- permissions, asked when read
  bool canCreate() const;
  bool canDelete() const;
  bool isReadOnly() const { return !canCreate(); }
  // The bin shows with "expenses.delete" but deleting writes the sheet, which takes
  // "expenses.create": without both it would do nothing, so it is not offered.
  bool offersDelete() const { return canDelete() && canCreate(); }
  bool isLocked(const FactoryExpenseRowUI& row) const { return row.isSaved || isReadOnly(); }
  bool isStale(const FactoryExpenseRowUI& row) const;

  // ---- rows
  FactoryExpenseRowUI* rowBySeq(int seq);
  const FactoryExpenseRowUI* rowBySeq(int seq) const;
  int rowPosition(int seq) const;
  void addRow();
  void editRow(int seq, const std::function<void(FactoryExpenseRowUI&)>& change);
  void toggleExpanded(int seq);
  void toggleRowSaved(int seq);
  void deleteRowWithUndo(int seq);
  void undoDelete();
  void pickRowDateTime(int seq);
  void shareRow(int seq);

  // ---- links to purchase rows
  void togglePurchaseLink(int seq);
  void choosePickerParty(int seq, const QString& party);
  void linkToPurchase(int seq, const QString& purchaseId, const QString& product,
                      const QString& lineId);
  void unlinkPurchase(int seq);

  // The leave guard: false (with its message) while an unsaved row holds text. Blank unsaved
  // rows are dropped, and a sheet waiting for deletion is deleted now.
  bool canPop();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // One write of the sheet; a failure is shown and leaves lastSaveOk_ false.
  void writeSheet();
  // Asks for a write (one at a time); false when it failed.
  bool save();
  void onExpenseChanged();
  std::optional<FactoryExpense> heldSheet(const QString& factoryExpenseId) const;
  std::optional<FactoryExpense> firstCandidate() const;
  // Takes in the sheet as stored elsewhere (keeping unsaved rows); true when it did.
  bool catchUp();
  void takeIn(const std::optional<FactoryExpense>& sheet);
  void refreshList();
  void refreshTotal();
  void placeIndexWidget(int entry);
  // The sheet left without rows is deleted once the "Row deleted" bar has gone without Undo.
  void settlePendingDelete();
  void forgetUndo();
  void showError(const std::exception& error);

  std::optional<FactoryExpense> current_;
  QList<FactoryExpenseRowUI> rows_;
  int nextSeq_ = 1;
  // The layout the open cards were last built in; a resize across the breakpoint rebuilds them.
  bool cardsBuiltWide_ = true;
  CoalescingSaveScheduler scheduler_;
  bool lastSaveOk_ = true;
  bool ownWrite_ = false;
  bool pendingSheetDelete_ = false;
  // Which "Row deleted" bar the pending deletion waits for.
  int pendingDeleteToken_ = 0;
  // The key a new sheet is stored under, so its receipts are named alike before and after.
  QString draftSheetId_;
  bool closed_ = false;
  std::optional<FactoryExpenseRowUI> undoRow_;
  int undoIndex_ = -1;

  QListView* list_ = nullptr;
  ExpenseRowsModel* model_ = nullptr;
  ExpenseRowDelegate* delegate_ = nullptr;
  QLabel* total_ = nullptr;
  QLabel* empty_ = nullptr;
  QPushButton* addRow_ = nullptr;
  QList<QMetaObject::Connection> connections_;
};
