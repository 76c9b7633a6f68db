/*
 * Gives an attendance record its day, its display texts, its counting values and its cloud and
 * stored forms. The day is always handled in local time: build() and today() cut it to local
 * midnight, and rows read from the cloud pass through build() as their last step. The mutators
 * finish with touch(), so updatedAt follows each of those changes. The status text drives both the
 * day's weight and its label, and the schema lists such computed values beside the plain fields.
 */
#include "models/employee/attendance_record.h"

#include "models/cloud_row_reader.h"
#include "models/employee/staff_calendar.h"
#include "models/employee/staff_row_blocks.h"

// The audit stamper and the review rules work on these fields by name.
static_assert(AuditedRecord<AttendanceRecord> && ReviewableRecord<AttendanceRecord>);

namespace {

// The LL suffix makes the arithmetic 64-bit; an hour is 3,600,000,000 microseconds, which does not
// fit in 32 bits.
constexpr qint64 kMicrosPerMinute = 60LL * 1000 * 1000;
constexpr qint64 kMicrosPerHour = 60 * kMicrosPerMinute;

// The conversion to local time has to come first, because the start of the day depends on the
// zone: 20:00 UTC on 9 March is 01:00 on 10 March at UTC+5, so the result there is midnight of the
// 10th.
DateTime localMidnightOf(const DateTime& instant) { return instant.toLocal().startOfDay(); }

}  // namespace

// The argument is taken by value, so the caller's record is not changed. Only the date is
// adjusted, and building a record twice in the same zone gives the same day.
AttendanceRecord AttendanceRecord::build(AttendanceRecord fields) {
  fields.date = localMidnightOf(fields.date);
  return fields;
}

// This is the default initializer of the date field, so it runs whenever a record is created
// without a date. While defaults are suppressed it does not read the clock.
DateTime AttendanceRecord::today() {
  return recordDefaultsSuppressed() ? DateTime::storeNull() : localMidnightOf(DateTime::now());
}

// updatedAt decides which of several records for one day stands, so an edit that skips this can
// lose to an older record.
void AttendanceRecord::touch() { updatedAt = DateTime::now(); }

// Only notes who overrode the record, why and when. The status and the lock are left alone, so the
// caller has to change them itself.
void AttendanceRecord::recordOverride(const QString& reason, const QString& by) {
  overrideReason = reason;
  overriddenBy = by;
  overriddenAt = DateTime::now();
  touch();
}

// The record stays in place and is only flagged; AttendanceDayRecord::standing() passes over
// flagged records.
void AttendanceRecord::softDelete() {
  deleted = true;
  deletedAt = DateTime::now();
  touch();
}

// Compares calendar dates after converting both sides, so it also works for a stored date that is
// not at midnight.
bool AttendanceRecord::isForDate(const DateTime& day) const {
  return date.toLocal().date() == day.toLocal().date();
}

// The match is exact and case-sensitive. Any other status, the empty one included, is shown as it
// is.
QString AttendanceRecord::statusWithIcon() const {
  if (status == QLatin1String("present")) return QStringLiteral("\u2705 Present");
  if (status == QLatin1String("absent")) return QStringLiteral("\u274C Absent");
  if (status == QLatin1String("half_day")) return QStringLiteral("\u23F3 Half Day");
  if (status == QLatin1String("leave")) return QStringLiteral("\U0001F334 Leave");
  return status;
}

// Needed for records loaded from the store, whose date did not pass through build().
DateTime AttendanceRecord::normalizedDate() const { return localMidnightOf(date); }

bool AttendanceRecord::isToday() const { return isForDate(DateTime::now()); }

QString AttendanceRecord::fullDisplay() const {
  return formattedDate() + QStringLiteral(" at ") + formattedCheckInTime();
}

// Subtracts full instants rather than clock times, so a shift from 22:00 to 06:00 the next day
// gives 8 hours.
std::optional<std::chrono::microseconds> AttendanceRecord::workDuration() const {
  if (!checkOutTime) return std::nullopt;
  return std::chrono::microseconds(checkInTime.microsecondsTo(*checkOutTime));
}

// Seconds are dropped: 8 hours, 5 minutes and 50 seconds gives "8h 5m", and a stay of 30 seconds
// gives "0m".
std::optional<QString> AttendanceRecord::formattedWorkDuration() const {
  const auto duration = workDuration();
  if (!duration) return std::nullopt;
  const qint64 micros = duration->count();
  const qint64 hours = micros / kMicrosPerHour;  // truncated toward zero
  // In C++ the remainder of a negative number is negative or zero, so 60 is added and the
  // remainder taken again to keep the minutes between 0 and 59.
  const qint64 minutes = ((micros / kMicrosPerMinute) % 60 + 60) % 60;
  if (hours >= 1 && minutes >= 1) {
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
  }
  if (hours >= 1) return QStringLiteral("%1h").arg(hours);
  return QStringLiteral("%1m").arg(minutes);
}

QString AttendanceRecord::formattedDate() const {
  // The local date is taken once, so month, day and year belong to the same day.
  const QDate day = date.toLocal().date();
  return StaffCalendar::monthNameShort(day.month()) + QLatin1Char(' ') +
         QString::number(day.day()) + QStringLiteral(", ") + QString::number(day.year());
}

QString AttendanceRecord::formattedCheckInTime() const {
  const QTime time = checkInTime.toLocal().time();
  const int hour = time.hour();
  // The 12-hour clock has no hour 0: hours 0 and 12 both show as 12, and 13 shows as 1. The AM or
  // PM below is chosen from the 24-hour value, so 0:05 becomes "12:05 AM" and 12:05 becomes "12:05
  // PM".
  const int shown = (hour % 12 == 0) ? 12 : hour % 12;
  return QStringLiteral("%1:%2 %3")
      .arg(shown)
      .arg(time.minute(), 2, 10, QLatin1Char('0'))
      .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString AttendanceRecord::dayOfWeek() const {
  return StaffCalendar::weekdayName(date.toLocal().weekday());
}

// Absent, leave and unknown statuses weigh nothing. The half-day weight matches the 0.5 in
// EmployeeSalaryMonth::salaryFor, so the two should change together.
double AttendanceRecord::dayFraction() const {
  if (status == QLatin1String("present")) return 1.0;
  if (status == QLatin1String("half_day")) return 0.5;
  return 0.0;
}

// True for exactly the statuses to which dayFraction() gives more than 0; a new paid status has to
// be added to both.
bool AttendanceRecord::countsAsWorkDay() const {
  return status == QLatin1String("present") || status == QLatin1String("half_day");
}

QString AttendanceRecord::toString() const {
  return QStringLiteral("AttendanceRecord(id: ") + attendanceId + QStringLiteral(", emp: ") +
         employeeId + QStringLiteral(", date: ") + formattedDate() + QStringLiteral(", status: ") +
         status + QLatin1Char(')');
}

QJsonObject AttendanceRecord::toJson() const {
  QJsonObject row{
      {QStringLiteral("attendance_id"), attendanceId},
      {QStringLiteral("employee_id"), employeeId},
      {QStringLiteral("owner_uid"), ownerUid},
      {QStringLiteral("date"), date.toCloudText()},
      {QStringLiteral("check_in_time"), checkInTime.toCloudText()},
      {QStringLiteral("check_out_time"), cloudTimeValue(checkOutTime)},
      {QStringLiteral("status"), status},
      {QStringLiteral("marked_by"), markedBy},
      {QStringLiteral("notes"), cloudTextValue(notes)},
      {QStringLiteral("override_reason"), cloudTextValue(overrideReason)},
      {QStringLiteral("overridden_by"), cloudTextValue(overriddenBy)},
      {QStringLiteral("overridden_at"), cloudTimeValue(overriddenAt)},
      {QStringLiteral("is_locked"), isLocked},
  };
  // The audit columns are added to the same object after the record's own ones; fromJson reads
  // them back with the matching helper.
  writeStaffAuditColumns(row, *this);
  return row;
}

AttendanceRecord AttendanceRecord::fromJson(const QJsonObject& row) {
  const CloudRowReader r(QStringLiteral("AttendanceRecord"), row, QStringLiteral("attendance_id"));
  AttendanceRecord a;
  a.attendanceId = r.requiredText(QStringLiteral("attendance_id"));
  a.employeeId = r.requiredText(QStringLiteral("employee_id"));
  a.ownerUid = r.text(QStringLiteral("owner_uid"), QString());
  // A row without a readable day cannot be placed on the calendar; today would be a guess that
  // silently moves the attendance.
  const auto day = r.dateTime(QStringLiteral("date"));
  // This call has to leave by an exception, because the next line dereferences the day without
  // another check.
  if (!day) r.fail(QStringLiteral("date"), QStringLiteral("is missing or not a date"));
  a.date = *day;
  // Unlike the day, a missing check-in is tolerated and becomes the moment of reading.
  a.checkInTime = r.dateTime(QStringLiteral("check_in_time")).value_or(DateTime::now());
  a.checkOutTime = r.dateTime(QStringLiteral("check_out_time"));
  // A cloud row without status or marker gets the values of a new record here, whereas the store
  // loads them as empty text.
  a.status = r.text(QStringLiteral("status"), QStringLiteral("present"));
  a.markedBy = r.text(QStringLiteral("marked_by"), QStringLiteral("admin"));
  a.notes = r.optionalText(QStringLiteral("notes"));
  a.overrideReason = r.optionalText(QStringLiteral("override_reason"));
  a.overriddenBy = r.optionalText(QStringLiteral("overridden_by"));
  a.overriddenAt = r.dateTime(QStringLiteral("overridden_at"));
  a.isLocked = r.boolean(QStringLiteral("is_locked"), false);
  readStaffAuditColumns(r, a);
  // Cuts the date to local midnight once it has been read; dateEqualTo compares instants exactly
  // and would otherwise miss a row sent with a time of day.
  return build(a);
}

const db::Schema<AttendanceRecord>& AttendanceRecord::schema() {
  using A = AttendanceRecord;
  // The derived entries take a function instead of a member pointer, so they are computed from the
  // record and have no field to load into. Values such as isToday also depend on the clock and
  // hold only for the moment they were computed.
  static const auto schema =
      db::Schema<A>(QStringLiteral("AttendanceRecord"))
          .localId(&A::id)
          .text(QStringLiteral("attendanceId"), &A::attendanceId)
          .text(QStringLiteral("employeeId"), &A::employeeId)
          .text(QStringLiteral("ownerUid"), &A::ownerUid)
          .dateTime(QStringLiteral("date"), &A::date)
          .dateTime(QStringLiteral("checkInTime"), &A::checkInTime)
          .dateTime(QStringLiteral("checkOutTime"), &A::checkOutTime)
          // Absent status and marker load as "", not as the defaults of a new record.
          .text(QStringLiteral("status"), &A::status)
          .text(QStringLiteral("markedBy"), &A::markedBy)
          .text(QStringLiteral("notes"), &A::notes)
          .dateTime(QStringLiteral("createdAt"), &A::createdAt)
          .dateTime(QStringLiteral("updatedAt"), &A::updatedAt)
          .boolean(QStringLiteral("deleted"), &A::deleted)
          .dateTime(QStringLiteral("deletedAt"), &A::deletedAt)
          .text(QStringLiteral("overrideReason"), &A::overrideReason)
          .text(QStringLiteral("overriddenBy"), &A::overriddenBy)
          .dateTime(QStringLiteral("overriddenAt"), &A::overriddenAt)
          .boolean(QStringLiteral("isLocked"), &A::isLocked)
          .actorFields()
          .reviewFields()
          .derivedBool(QStringLiteral("countsAsWorkDay"),
                       [](const A& a) { return a.countsAsWorkDay(); })
          .derivedReal(QStringLiteral("dayFraction"), [](const A& a) { return a.dayFraction(); })
          .derivedText(QStringLiteral("dayOfWeek"), [](const A& a) { return a.dayOfWeek(); })
          .derivedText(QStringLiteral("formattedCheckInTime"),
                       [](const A& a) { return a.formattedCheckInTime(); })
          .derivedText(QStringLiteral("formattedDate"),
                       [](const A& a) { return a.formattedDate(); })
          .derivedOptionalText(QStringLiteral("formattedWorkDuration"),
                               [](const A& a) { return a.formattedWorkDuration(); })
          .derivedText(QStringLiteral("fullDisplay"), [](const A& a) { return a.fullDisplay(); })
          .derivedBool(QStringLiteral("isEditable"), [](const A& a) { return a.isEditable(); })
          .derivedBool(QStringLiteral("isMarkedByAdmin"),
                       [](const A& a) { return a.isMarkedByAdmin(); })
          .derivedBool(QStringLiteral("isMarkedBySelf"),
                       [](const A& a) { return a.isMarkedBySelf(); })
          .derivedBool(QStringLiteral("isToday"), [](const A& a) { return a.isToday(); })
          .derivedDateTime(QStringLiteral("normalizedDate"),
                           [](const A& a) { return a.normalizedDate(); })
          .derivedText(QStringLiteral("statusWithIcon"),
                       [](const A& a) { return a.statusWithIcon(); })
          .key(QStringLiteral("attendanceId"))
          .index({QStringLiteral("employeeId")})
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("date")});
  return schema;
}

namespace AttendanceRecordQueryFilter {
// Returns the same query it was given, so filters can be chained.
db::Query<AttendanceRecord>& employeeIdEqualTo(db::Query<AttendanceRecord>& query,
                                               const QString& employeeId) {
  return query.equalTo(QStringLiteral("employeeId"), employeeId);
}
// Compares microseconds since the epoch, so midnight in one time zone does not match midnight of
// the same date in another.
db::Query<AttendanceRecord>& dateEqualTo(db::Query<AttendanceRecord>& query, const DateTime& day) {
  return query.equalTo(QStringLiteral("date"), day.microsecondsSinceEpoch());
}
}  // namespace AttendanceRecordQueryFilter
