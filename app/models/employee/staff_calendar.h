#pragma once
// English month and weekday names used by the staff records' display texts.

#include <QString>

namespace StaffCalendar {
// "January" … "December"; "" outside 1 to 12.
QString monthName(qint64 month);
// "Jan" … "Dec"; "" outside 1 to 12.
QString monthNameShort(qint64 month);
// 1 = Monday … 7 = Sunday.
QString weekdayName(int weekday);
}  // namespace StaffCalendar
