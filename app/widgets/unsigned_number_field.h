#pragma once
// Number fields that take no negative (amounts, quantities, rates, salaries): digits and one
// decimal point, up to a ceiling. Anything else is refused as it is typed or pasted, with the
// reason shown beside the field, so the text never turns into another number behind the user's
// back: "-250" can only ever read 250, "1e3" reads 13.

#include <QList>
#include <QString>
#include <functional>

class QLineEdit;

// A click into such a field while it is filled selects the figure, so typing replaces it.
void acceptUnsignedNumbersOnly(QLineEdit* field);

// The shown total a row adds to: its name as the refusal gives it ("Purchase total") and its
// figure given the product of the row's factor fields as they would read.
struct AddedTotal {
  QString name;
  std::function<double(double rowProduct)> with;
};

// The factor fields of one row (quantity and rate, each already taking unsigned numbers only):
// a keystroke or paste in any of them that would carry the row's total, or the shown total it
// adds to, past the ceiling is refused beside the field, as the ceiling of one field is, saying
// which total would pass it.
void limitRowTotal(const QList<QLineEdit*>& factors, AddedTotal addedTotal = {});
