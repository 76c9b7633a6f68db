/*
 * Turns the result of an attendance check into the sheet to open and the refusal to show; a
 * refusal decides before the record is considered.
 */
#include "viewmodels/attendance_day_flow.h"

namespace AttendanceDayFlow {

DaySheet sheetFor(const AttendanceValidationResult& result, bool hasRecord) {
  if (!result.allowed) return DaySheet::message;
  return hasRecord ? DaySheet::edit : DaySheet::mark;
}

QString refusalText(const AttendanceValidationResult& result) {
  return result.message.value_or(QStringLiteral("Cannot mark attendance for this date"));
}

}  // namespace AttendanceDayFlow
