#pragma once
// Number fields that take no negative (amounts, quantities, rates, salaries): digits, one point
// and an exponent. A minus sign is refused as it is typed, so "-250" can only ever read 250 and
// the text never turns into another number behind the user's back.

class QLineEdit;

void acceptUnsignedNumbersOnly(QLineEdit* field);
