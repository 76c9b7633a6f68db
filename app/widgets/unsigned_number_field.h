#pragma once
// Number fields that take no negative (amounts, quantities, rates, salaries): digits and one
// decimal point, up to a ceiling. Anything else is refused as it is typed or pasted, with the
// reason shown beside the field, so the text never turns into another number behind the user's
// back: "-250" can only ever read 250, "1e3" reads 13.

class QLineEdit;

void acceptUnsignedNumbersOnly(QLineEdit* field);
