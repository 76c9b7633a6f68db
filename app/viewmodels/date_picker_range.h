#pragma once
// The days the sale and payment date pickers offer.

#include <QDate>

struct DatePickerRange {
  QDate first;
  QDate last;
};

// 1 January of last year to 1 January of next year, widened to take in `current` so a
// record dated outside that span can still be opened and kept.
DatePickerRange datePickerRange(const QDate& today, const QDate& current);
