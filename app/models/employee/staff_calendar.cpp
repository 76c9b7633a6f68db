/*
 * Looks up English month and weekday names by their 1-based number in fixed tables, with a range
 * check before each table is indexed.
 */
#include "models/employee/staff_calendar.h"

#include <array>

namespace StaffCalendar {

QString monthName(qint64 month) {
  static const std::array<const char*, 12> names = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  if (month < 1 || month > 12) return {};
  return QString::fromLatin1(names[month - 1]);
}

// The range check in monthName serves here too, since the first three letters of an empty name are
// still empty; 9 gives "Sep".
QString monthNameShort(qint64 month) { return monthName(month).left(3); }

QString weekdayName(int weekday) {
  static const std::array<const char*, 7> names = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                   "Friday", "Saturday", "Sunday"};
  if (weekday < 1 || weekday > 7) return {};
  return QString::fromLatin1(names[weekday - 1]);
}

}  // namespace StaffCalendar
