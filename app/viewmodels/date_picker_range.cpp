/*
 * Spans whole years around today's, then moves the end that `current` lies beyond; an invalid
 * `current` changes nothing.
 */
#include "viewmodels/date_picker_range.h"

DatePickerRange datePickerRange(const QDate& today, const QDate& current, int yearsBack) {
  DatePickerRange range{QDate(today.year() - yearsBack, 1, 1), QDate(today.year() + 1, 1, 1)};
  if (current.isValid()) {
    if (current < range.first) range.first = current;
    if (current > range.last) range.last = current;
  }
  return range;
}
