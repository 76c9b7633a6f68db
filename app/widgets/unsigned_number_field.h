#pragma once
// Number fields that take no negative (amounts, quantities, rates, salaries): digits and one
// decimal point, up to a ceiling. A sign, a letter or a second point is refused as it is typed
// or pasted, so the text never turns into another number behind the user's back: "-250" can
// only ever read 250, "1e3" reads 13. A figure past a bound (the ceiling, or a total it would
// carry past it) is kept whole as typed, never cut to another figure: the field shows it with
// a red frame and the reason, and a form's Save asks figureRefusal() and stores nothing while
// there is one.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QLineEdit;

// A click into such a field while it is filled selects the figure, so typing replaces it.
void acceptUnsignedNumbersOnly(QLineEdit* field);

// Why the field refuses the figure it holds as past a bound, in the words shown beside it; none
// when it takes it (a field that is not an unsigned number field takes anything).
std::optional<QString> figureRefusal(const QLineEdit* field);

// At Save: when a field under `form` refuses the figure it holds, tells why (naming the field by
// its placeholder when it has one), puts the cursor in it and gives true; the form then stores
// nothing.
bool holdSaveForRefusedFigure(QWidget* form);

// The shown total a row adds to: its name as the refusal gives it ("Purchase total") and its
// figure given the product of the row's factor fields as they would read.
struct AddedTotal {
  QString name;
  std::function<double(double rowProduct)> with;
  // The total as it stands before this form's change; a change that leaves the total no higher
  // than this is taken even past the ceiling, so a figure already past it can be lowered. None:
  // every total past the ceiling is refused.
  std::function<double()> held;
};

// The factor fields of one row (quantity and rate, each already taking unsigned numbers only):
// a figure in any of them that would carry the row's total, or the shown total it adds to, past
// the ceiling is refused as the ceiling of one field is, saying which total would pass it. A
// total already past the ceiling when the row is set up (stock from before the ceiling) refuses
// only a change that raises it: a lower figure, or the same one retyped, is taken.
void limitRowTotal(const QList<QLineEdit*>& factors, AddedTotal addedTotal = {});
