#pragma once
// What the staff operations answer besides records: the date check of an attendance mark and
// the day's and the period's summaries.

#include <QHash>
#include <QList>
#include <QMap>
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

// One employee's figures on the staff list: the month summary under the keys of
// getCurrentMonthAttendanceSummary, and whether today is marked.
struct EmployeeListFigures {
  QMap<QString, int> monthSummary;
  bool markedToday = false;
};

// The staff list's figures, computed together so that they always belong to one moment.
struct StaffListFigures {
  QHash<QString, EmployeeListFigures> byEmployee;
  TodayAttendanceSummary today;
  SalarySnapshot salaries;
};
