#pragma once
// What the staff operations answer besides records: the date check of an attendance mark and
// the day's and the period's summaries.

#include <QList>
#include <QString>
#include <optional>

#include "models/employee/attendance_record.h"

// Whether a day may be marked; `message` is the refusal, or the warning of an allowed day.
struct AttendanceValidationResult {
  bool allowed = false;
  std::optional<QString> message;
  bool requiresOverride = false;
};

// Today's attendance of the active employees, one record per employee.
struct TodayAttendanceSummary {
  qsizetype totalEmployees = 0;
  qsizetype present = 0;
  qsizetype absent = 0;
  qsizetype halfDay = 0;
  qsizetype leave = 0;
  QList<AttendanceRecord> uniqueRecords;
};

// Paid and partly paid salary months of a period; months without a payment take no part.
struct SalarySnapshot {
  double totalPaid = 0;
  double totalCalculated = 0;
  qsizetype paidCount = 0;
  qsizetype partialCount = 0;
};
