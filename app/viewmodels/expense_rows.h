#pragma once
// The expense sheet's rows as typed, their mapping to the stored lines, the leave guard,
// links to purchase lines that no longer exist, and the link picker's lists.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "models/expense.h"
#include "models/purchase.h"

struct FactoryExpenseRowUI {
  // Local key of the row on the page (rows have no stored id).
  int seq = 0;
  DateTime dateTime;
  QString nameText;
  QString valueText;
  bool isExpanded = false;
  bool isSaved = false;
  bool showLinkPicker = false;
  QString linkedPurchaseId;
  QString linkedPurchaseProduct;
  QString linkedPurchaseLineId;
  QString linkPickerParty;

  // The trimmed amount read as a number; 0 when empty or unreadable.
  double value() const;
  bool isLinked() const { return !linkedPurchaseId.isEmpty(); }
};

// The stored line of a saved row: sanitised name, the value only above 0.
ExpenseLine expenseLineFromRow(const FactoryExpenseRowUI& row);
// The row of a stored line: 1500 reads "1500.0", no value reads "".
FactoryExpenseRowUI expenseRowFromLine(const ExpenseLine& line, int seq);
// "Please enter name and value" unless the name is not blank and the value is finite and
// above 0.
std::optional<QString> expenseRowSaveRefusal(const FactoryExpenseRowUI& row);
// Leaving is refused while an unsaved row holds any text.
bool expenseCanPop(const QList<FactoryExpenseRowUI>& rows);
double expenseTotal(const QList<FactoryExpenseRowUI>& rows);

// The lines a save stores: the saved rows in display order, then the lines of the stored sheet
// marked deleted (so an Undo of a purchase-row deletion still finds them).
QList<ExpenseLine> expenseLinesToStore(const QList<FactoryExpenseRowUI>& rows,
                                       const QList<ExpenseLine>& storedLines);

// The page's rows after its sheet changed elsewhere: the sheet's live lines as saved rows, in
// line order, then each unsaved row put back at its old position (or at the end). A saved row
// whose line is still there keeps its key, its fold and its open picker. New rows take keys
// from `nextSeq`.
QList<FactoryExpenseRowUI> mergeReloadedExpenseRows(const QList<FactoryExpenseRowUI>& rows,
                                                    const QList<ExpenseLine>& sheetLines,
                                                    int& nextSeq);

// Whether two copies of a sheet hold the same: the time of the last change, the deletion mark
// and every line's stored fields. A page compares its own copy with the held one.
bool sameSheet(const FactoryExpense& a, const FactoryExpense& b);

// A linked row whose purchase line is deleted or missing. An unsaved purchase line (opened
// again for editing) is not stale.
bool isStaleLink(const FactoryExpenseRowUI& row, const QList<Purchase>& purchases);

// The picker's parties: distinct party names of live purchases with a saved live line, in
// code-unit order.
QStringList linkPickerParties(const QList<Purchase>& purchases);
struct LinkPickerLine {
  QString purchaseId;
  QString lineId;
  QString product;
  QString subtitle;  // "Receipt #R | Qty: 2.0 | Rs. 25.00"
};
QList<LinkPickerLine> linkPickerLines(const QList<Purchase>& purchases, const QString& party);
