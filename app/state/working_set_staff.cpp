// The attendance index of the working set: the staff screens ask for an employee's month and
// today's marks many times per build, and each record's local day is worked out once here.
#include <algorithm>

#include "state/app_state.h"

void WorkingSet::rebuildAttendanceIndex() {
  attendanceByEmployeeDay.clear();
  for (qsizetype i = 0; i < attendanceRecords.size(); ++i) {
    const AttendanceRecord& record = attendanceRecords.at(i);
    attendanceByEmployeeDay[record.employeeId][record.date.toLocal().date()].append(i);
  }
}

void WorkingSet::appendAttendance(AttendanceRecord record) {
  attendanceByEmployeeDay[record.employeeId][record.date.toLocal().date()].append(
      attendanceRecords.size());
  attendanceRecords.append(std::move(record));
}

QList<qsizetype> WorkingSet::attendancePositions(const QString& employeeId, const QDate& first,
                                                 const QDate& last) const {
  QList<qsizetype> positions;
  const auto employee = attendanceByEmployeeDay.constFind(employeeId);
  if (employee == attendanceByEmployeeDay.cend() || !first.isValid() || !last.isValid()) {
    return positions;
  }
  for (auto day = employee->lowerBound(first); day != employee->cend() && day.key() <= last;
       ++day) {
    positions.append(*day);
  }
  return positions;
}
