#pragma once
// Which record counts for a day when one employee's day has several: two devices that marked
// the same day offline each keep their own record, and both arrive. The calendar shows one of
// them and every count (the list, the month summary, the salary sheet) takes that same one: the
// record changed last, and of two changed at one instant the one with the greater key, so every
// device picks the same record whatever order the records reached it in.

#include <QList>

#include "models/employee/attendance_record.h"

namespace AttendanceDayRecord {
// Whether `candidate` stands over `other` for the day they share.
bool standsOver(const AttendanceRecord& candidate, const AttendanceRecord& other);
// The live records, one per employee and local calendar day: the one that stands; the rest keep
// their order.
QList<AttendanceRecord> standing(const QList<AttendanceRecord>& records);
}  // namespace AttendanceDayRecord
