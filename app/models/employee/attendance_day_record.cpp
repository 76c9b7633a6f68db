/*
 * Picks one live attendance record for each employee and local day in two passes: the first
 * remembers the position of the winner, the second copies the winners out in input order.
 */
#include "models/employee/attendance_day_record.h"

#include <QDate>
#include <QHash>
#include <utility>

namespace AttendanceDayRecord {

// For equal time and key this is false both ways, so the first one met stays.
bool standsOver(const AttendanceRecord& candidate, const AttendanceRecord& other) {
  if (candidate.updatedAt != other.updatedAt) return other.updatedAt < candidate.updatedAt;
  return other.attendanceId < candidate.attendanceId;
}

QList<AttendanceRecord> standing(const QList<AttendanceRecord>& records) {
  // The position in `records` of the record that stands for each employee's day.
  QHash<std::pair<QString, QDate>, qsizetype> standingAt;
  for (qsizetype i = 0; i < records.size(); ++i) {
    const AttendanceRecord& record = records.at(i);
    if (record.deleted) continue;
    const std::pair key{record.employeeId, record.date.toLocal().date()};
    const auto found = standingAt.constFind(key);
    if (found == standingAt.cend() || standsOver(record, records.at(*found))) {
      standingAt.insert(key, i);
    }
  }
  QList<AttendanceRecord> kept;
  kept.reserve(standingAt.size());
  // A hash has no useful order, so the input list is walked again.
  for (qsizetype i = 0; i < records.size(); ++i) {
    const AttendanceRecord& record = records.at(i);
    if (record.deleted) continue;
    // The fallback -1 matches no position.
    if (standingAt.value({record.employeeId, record.date.toLocal().date()}, -1) == i) {
      kept.append(record);
    }
  }
  return kept;
}

}  // namespace AttendanceDayRecord
