#pragma once
// Number fields that take no negative (amounts, quantities, rates, salaries): digits and one
// decimal point, up to a ceiling. Anything else is refused as it is typed or pasted, with the
// reason shown beside the field, so the text never turns into another number behind the user's
// back: "-250" can only ever read 250, "1e3" reads 13.

#include <QList>
#include <functional>

class QLineEdit;

void acceptUnsignedNumbersOnly(QLineEdit* field);

// The total a row leads to, given the product of its factor fields as they would read: the
// line total itself, or the shown total the line adds to.
using RowTotalOf = std::function<double(double rowProduct)>;

// The factor fields of one row (quantity and rate, each already taking unsigned numbers only):
// a keystroke or paste in any of them that would carry the row's total past the ceiling is
// refused beside the field, as the ceiling of one field is. Without `totalOf` the row's total is
// the product itself.
void limitRowTotal(const QList<QLineEdit*>& factors, RowTotalOf totalOf = {});
