#pragma once
// One employee's attendance on one calendar day, with the display and counting values the
// staff screens and the salary sheet read, and its own cloud row form.

#include <QJsonObject>
#include <QString>
#include <chrono>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct AttendanceRecord {
  qint64 id = db::kAutoIncrement;
  QString attendanceId = defaultKey();
  QString employeeId;
  QString ownerUid;
  // Local midnight of the attended day. The day lookups compare it exactly, so a record with a
  // given day must be made through build(), which cuts the time of day away.
  DateTime date = today();
  DateTime checkInTime = DateTime::defaultNow();
  std::optional<DateTime> checkOutTime;
  QString status = QStringLiteral("present");  // "present", "absent", "half_day", "leave"
  QString markedBy = QStringLiteral("admin");  // "admin" or "self"
  OptionalText notes;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;
  OptionalText overrideReason;
  OptionalText overriddenBy;
  std::optional<DateTime> overriddenAt;
  bool isLocked = false;
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;
  qint64 reviewStatus = 0;
  OptionalText pendingByUserId;
  OptionalText pendingByDeviceName;
  std::optional<DateTime> pendingAt;
  OptionalText preEditSnapshotJson;

  // The record as made for a day: `date` becomes local midnight of its local calendar day.
  // Loading from the store does not come through here, so a stored day keeps its instant.
  static AttendanceRecord build(AttendanceRecord fields);
  // Local midnight of the current day (the epoch while records are rebuilt from storage).
  static DateTime today();

  void touch();
  void recordOverride(const QString& reason, const QString& by);
  void softDelete();
  // Same local calendar day, whatever the time of day.
  bool isForDate(const DateTime& day) const;

  QString statusWithIcon() const;
  DateTime normalizedDate() const;
  bool isToday() const;
  bool isMarkedBySelf() const { return markedBy == QLatin1String("self"); }
  bool isMarkedByAdmin() const { return markedBy == QLatin1String("admin"); }
  QString fullDisplay() const;
  // "8h 5m", "2h", "45m"; none without a check-out.
  std::optional<QString> formattedWorkDuration() const;
  // Check-out minus check-in, negative when the check-out lies first; none without a check-out.
  std::optional<std::chrono::microseconds> workDuration() const;
  QString formattedDate() const;         // "Mar 9, 2024"
  QString formattedCheckInTime() const;  // "9:05 AM"
  QString dayOfWeek() const;
  double dayFraction() const;
  bool countsAsWorkDay() const;
  bool isEditable() const { return !isLocked; }
  QString toString() const;

  QJsonObject toJson() const;
  // Throws CloudRowError for a row without its keys or day, or with a value of the wrong type.
  static AttendanceRecord fromJson(const QJsonObject& row);

  static const db::Schema<AttendanceRecord>& schema();
  friend bool operator==(const AttendanceRecord&, const AttendanceRecord&) = default;
};

namespace AttendanceRecordQueryFilter {
db::Query<AttendanceRecord>& employeeIdEqualTo(db::Query<AttendanceRecord>& query,
                                               const QString& employeeId);
// The stored day is exactly this instant (callers pass local midnight of a day).
db::Query<AttendanceRecord>& dateEqualTo(db::Query<AttendanceRecord>& query, const DateTime& day);
}  // namespace AttendanceRecordQueryFilter
