#pragma once
// The days the date pickers offer.

#include <QDate>

struct DatePickerRange {
  QDate first;
  QDate last;
};

// 1 January `yearsBack` years ago to 1 January of next year, widened to take in `current` so a
// record dated outside that span can still be opened and kept. The sale and payment pickers go
// back one year, the ledger's five.
DatePickerRange datePickerRange(const QDate& today, const QDate& current, int yearsBack = 1);
