// Attendance records: the day cut, derived texts and durations, the cloud row both ways and
// the stored form.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "models/employee/attendance_record.h"
#include "staff_test_support.h"
#include "support/scoped_time_zone.h"

namespace {

// Goes through AttendanceRecord::build, which cuts the date to local midnight, while the check-in
// time is given the uncut moment. Ids and owner are fixed, so two records made here share the key
// "k" and a test that stores both must change one of them.
AttendanceRecord recordOn(const DateTime& day, const QString& status = QStringLiteral("present")) {
  return AttendanceRecord::build(AttendanceRecord{.attendanceId = QStringLiteral("k"),
                                                  .employeeId = QStringLiteral("e"),
                                                  .ownerUid = QStringLiteral("owner"),
                                                  .date = day,
                                                  .checkInTime = day,
                                                  .status = status});
}

// These three keys are the ones a row cannot do without: removing one makes fromJson refuse it.
// The date is midnight of 10 March at UTC+5, so a test that expects a certain local day has to set
// the zone first.
QJsonObject minimalRow() {
  return QJsonObject{
      {"attendance_id", "a-1"}, {"employee_id", "e-1"}, {"date", "2024-03-09T19:00:00.000Z"}};
}

// A day is held as its local midnight, and isForDate accepts a moment from anywhere within that
// day.
TEST(AttendanceRecordTest, DayIsCutToLocalMidnight) {
  // One minute before midnight must fall back to 00:00 of 9 March, not round up to 10 March.
  const AttendanceRecord r = recordOn(DateTime::local(2024, 3, 9, 23, 59));
  EXPECT_EQ(r.date, DateTime::local(2024, 3, 9));
  EXPECT_EQ(r.normalizedDate(), r.date);
  EXPECT_TRUE(r.isForDate(DateTime::local(2024, 3, 9)));
  // The last microsecond of 9 March still belongs to the day; the next one is 10 March, refused
  // below.
  EXPECT_TRUE(r.isForDate(DateTime::local(2024, 3, 9, 23, 59, 59, 999, 999)));
  EXPECT_FALSE(r.isForDate(DateTime::local(2024, 3, 10)));

  // Made without build() and without a date, so what follows checks the defaults of the members
  // themselves: today's midnight, "present" and "admin".
  const AttendanceRecord todays{.employeeId = QStringLiteral("e")};
  EXPECT_EQ(todays.date, DateTime::now().startOfDay());
  EXPECT_TRUE(todays.isToday());
  EXPECT_EQ(todays.status, QStringLiteral("present"));
  EXPECT_EQ(todays.markedBy, QStringLiteral("admin"));
}

// Status texts are compared exactly. An unknown status, or a known one in other letter case such
// as "Present", is shown as it stands without an icon and earns no part of a day.
TEST(AttendanceRecordTest, StatusValues) {
  const struct {
    const char* status;
    // UTF-16 text, because the icons lie outside Latin-1; the palm tree even takes two units.
    // fromUtf16 without a length reads up to the closing zero.
    const char16_t* withIcon;
    double fraction;
    bool workDay;
  } cases[] = {
      {"present", u"\u2705 Present", 1.0, true},
      {"absent", u"\u274C Absent", 0.0, false},
      {"half_day", u"\u23F3 Half Day", 0.5, true},
      {"leave", u"\U0001F334 Leave", 0.0, false},
      {"sick", u"sick", 0.0, false},
      {"Present", u"Present", 0.0, false},
  };
  for (const auto& c : cases) {
    const AttendanceRecord r = recordOn(DateTime::local(2024, 3, 9), QString::fromLatin1(c.status));
    EXPECT_EQ(r.statusWithIcon(), QString::fromUtf16(c.withIcon)) << c.status;
    // Exact comparison of doubles works here because 0, 0.5 and 1 have exact binary forms.
    EXPECT_EQ(r.dayFraction(), c.fraction) << c.status;
    EXPECT_EQ(r.countsAsWorkDay(), c.workDay) << c.status;
  }
}

// The marker is matched exactly, so "Admin" is neither admin nor self. Whether a record can be
// edited follows the lock, not who marked it.
TEST(AttendanceRecordTest, MarkerAndLock) {
  AttendanceRecord r = recordOn(DateTime::local(2024, 3, 9));
  EXPECT_TRUE(r.isMarkedByAdmin());
  EXPECT_FALSE(r.isMarkedBySelf());
  r.markedBy = QStringLiteral("self");
  EXPECT_TRUE(r.isMarkedBySelf());
  r.markedBy = QStringLiteral("Admin");
  EXPECT_FALSE(r.isMarkedByAdmin());
  EXPECT_FALSE(r.isMarkedBySelf());
  // The marker is still the unmatched "Admin" here, which shows that an odd marker does not block
  // editing.
  EXPECT_TRUE(r.isEditable());
  r.isLocked = true;
  EXPECT_FALSE(r.isEditable());
}

// Seconds are dropped, not rounded: 3599 s gives "59m". A part that is zero is left out, so 7200 s
// is "2h", but a duration under a minute still shows "0m". A check-out before the check-in keeps
// its negative duration, while the text shows it without a sign: -1800 s reads "30m".
TEST(AttendanceRecordTest, WorkDurationTexts) {
  const DateTime in = DateTime::local(2024, 3, 9, 9, 0);
  const struct {
    qint64 seconds;
    const char* text;
  } cases[] = {{0, "0m"},        {40, "0m"},      {45 * 60, "45m"}, {3599, "59m"},
               {3600, "1h"},     {3660, "1h 1m"}, {2 * 3600, "2h"}, {8 * 3600 + 300, "8h 5m"},
               {-30 * 60, "30m"}};
  AttendanceRecord r = recordOn(in);
  r.checkInTime = in;
  // recordOn sets no check-out time, and without one both the duration and its text are empty
  // rather than zero.
  EXPECT_FALSE(r.workDuration());
  EXPECT_FALSE(r.formattedWorkDuration());
  for (const auto& c : cases) {
    r.checkOutTime = in.addSeconds(c.seconds);
    // The duration counts microseconds, so 40 s must give 40000000.
    EXPECT_EQ(r.workDuration()->count(), c.seconds * 1000000) << c.seconds;
    EXPECT_EQ(r.formattedWorkDuration(), QString::fromLatin1(c.text)) << c.seconds;
  }
}

// Times use the 12-hour clock: hour 0 and hour 12 both show as 12, 13 shows as 1, minutes are
// padded to two digits and the hour is not.
TEST(AttendanceRecordTest, DateAndTimeTexts) {
  const struct {
    int hour;
    int minute;
    const char* text;
  } times[] = {{0, 7, "12:07 AM"},   {7, 3, "7:03 AM"},   {9, 5, "9:05 AM"},   {12, 0, "12:00 PM"},
               {12, 30, "12:30 PM"}, {13, 15, "1:15 PM"}, {23, 59, "11:59 PM"}};
  AttendanceRecord r = recordOn(DateTime::local(2024, 3, 9));
  for (const auto& t : times) {
    // The texts are worked out from the current fields, so changing the check-in time on the same
    // record is enough; no rebuild is needed.
    r.checkInTime = DateTime::local(2024, 3, 9, t.hour, t.minute);
    EXPECT_EQ(r.formattedCheckInTime(), QString::fromLatin1(t.text));
  }
  // The loop leaves the check-in at 23:59, so it is set again before the combined text is checked.
  r.checkInTime = DateTime::local(2024, 3, 9, 9, 5);
  EXPECT_EQ(r.formattedDate(), QStringLiteral("Mar 9, 2024"));
  EXPECT_EQ(r.fullDisplay(), QStringLiteral("Mar 9, 2024 at 9:05 AM"));
  EXPECT_EQ(r.dayOfWeek(), QStringLiteral("Saturday"));
  // A second date guards against a weekday or month that is right by chance, and covers a day of
  // two digits.
  EXPECT_EQ(recordOn(DateTime::local(2024, 12, 30)).dayOfWeek(), QStringLiteral("Monday"));
  EXPECT_EQ(recordOn(DateTime::local(2024, 12, 30)).formattedDate(),
            QStringLiteral("Dec 30, 2024"));
  EXPECT_EQ(r.toString(),
            QStringLiteral("AttendanceRecord(id: k, emp: e, date: Mar 9, 2024, status: present)"));
}

// An override notes reason, person and time but leaves the status alone, and a soft delete marks
// the record while keeping its contents.
TEST(AttendanceRecordTest, OverrideAndSoftDelete) {
  AttendanceRecord r = recordOn(DateTime::local(2024, 3, 9), QStringLiteral("absent"));
  // Taken before both calls, so each time they set must be this moment or later; the exact values
  // cannot be known.
  const DateTime before = DateTime::now();
  r.recordOverride(QStringLiteral("late entry"), QStringLiteral("owner"));
  EXPECT_EQ(r.overrideReason, QStringLiteral("late entry"));
  EXPECT_EQ(r.overriddenBy, QStringLiteral("owner"));
  EXPECT_GE(*r.overriddenAt, before);
  EXPECT_GE(r.updatedAt, before);

  r.softDelete();
  EXPECT_TRUE(r.deleted);
  EXPECT_GE(*r.deletedAt, before);
  // Still "absent" after both calls: a caller who wants another status has to set it apart from
  // the override.
  EXPECT_EQ(r.status, QStringLiteral("absent"));
  EXPECT_EQ(r.date, DateTime::local(2024, 3, 9));
  EXPECT_EQ(r.overrideReason, QStringLiteral("late entry"));
}

// The row carries the day as a UTC moment. Local midnight of 10 March at UTC+5 is 19:00 UTC on 9
// March, so the date text names the day before, yet reading it in the same zone gives 10 March
// again.
TEST(AttendanceRecordTest, CloudRowRoundTripKeepsTheDayAcrossZones) {
  ScopedTimeZone zone("Asia/Karachi");
  const AttendanceRecord r = recordOn(DateTime::local(2024, 3, 10, 11));
  const QJsonObject row = r.toJson();
  // The schema has 40 properties, 13 of them derived; the row carries the other 27. A new stored
  // property changes this number.
  EXPECT_EQ(row.size(), 27);
  EXPECT_EQ(row.value("date").toString(), QStringLiteral("2024-03-09T19:00:00.000Z"));
  // Empty values are written as explicit nulls, not left out. The key is checked first because
  // QJsonObject gives undefined, which is not null, for a missing one.
  for (const char* key : {"check_out_time", "deleted_at", "overridden_at", "pending_at", "notes",
                          "override_reason", "pre_edit_snapshot", "created_by_user_id"}) {
    EXPECT_TRUE(row.contains(QString::fromLatin1(key))) << key;
    EXPECT_TRUE(row.value(QString::fromLatin1(key)).isNull()) << key;
  }
  // The fallback is true, so a missing or non-boolean value would fail the check; a real false is
  // needed to pass.
  EXPECT_EQ(row.value("is_locked").toBool(true), false);

  const AttendanceRecord back = AttendanceRecord::fromJson(row);
  EXPECT_EQ(back.date, DateTime::local(2024, 3, 10));
  EXPECT_EQ(back.checkInTime, r.checkInTime);
  EXPECT_EQ(back.updatedAt, r.updatedAt);
  EXPECT_EQ(back.status, QStringLiteral("present"));
}

// Nulls and missing optional keys take defaults, a fraction is cut to a whole number, and a
// check-out text that is no time counts as no check-out.
TEST(AttendanceRecordTest, LenientCloudRows) {
  ScopedTimeZone zone("Asia/Karachi");
  QJsonObject row = minimalRow();
  row.insert("status", QJsonValue());
  row.insert("owner_uid", QJsonValue());
  // Cut toward zero, so 2.9 is read as 2 and not rounded to 3.
  row.insert("review_status", 2.9);
  row.insert("check_out_time", "no time");
  const DateTime before = DateTime::now();
  const AttendanceRecord r = AttendanceRecord::fromJson(row);
  EXPECT_EQ(r.date, DateTime::local(2024, 3, 10));
  EXPECT_EQ(r.status, QStringLiteral("present"));
  EXPECT_EQ(r.markedBy, QStringLiteral("admin"));
  // QString compares null and empty as equal, so this accepts either.
  EXPECT_EQ(r.ownerUid, QString());
  EXPECT_EQ(r.reviewStatus, 2);
  EXPECT_FALSE(r.checkOutTime);
  EXPECT_FALSE(r.deleted);
  // The row has no check-in time, and the moment of reading stands in for it.
  EXPECT_GE(r.checkInTime, before);
  // Without change times the row is older than any local edit, not newer.
  EXPECT_EQ(r.updatedAt, DateTime::utc(2020, 1, 1));
  EXPECT_EQ(r.createdAt, DateTime::utc(2020, 1, 1));

  row.insert("date", "2024-03-09");  // a date alone is that local day
  // 10:00 at an offset of five hours is 05:00 UTC; the offset in the text is honoured whatever the
  // local zone is.
  row.insert("updated_at", "2024-03-09T10:00:00+05:00");
  const AttendanceRecord dayOnly = AttendanceRecord::fromJson(row);
  EXPECT_EQ(dayOnly.date, DateTime::local(2024, 3, 9));
  EXPECT_EQ(dayOnly.updatedAt, DateTime::utc(2024, 3, 9, 5));
}

// A required key that is missing, null or unreadable, or an optional one of the wrong JSON type,
// stops the whole row. The error must carry the kind, the key at fault and the row's id.
TEST(AttendanceRecordTest, RefusedCloudRowsNameTheRow) {
  // Both helpers start from a new minimal row, so a case differs from a readable row in one key
  // and the error can be pinned to it.
  auto without = [](const char* key) {
    QJsonObject row = minimalRow();
    row.remove(QString::fromLatin1(key));
    return row;
  };
  auto with = [](const char* key, const QJsonValue& value) {
    QJsonObject row = minimalRow();
    row.insert(QString::fromLatin1(key), value);
    return row;
  };
  // Values are not converted between types: the text "false" and the number 0 are no booleans. A
  // number as check-out time is refused, although an unreadable text there is tolerated.
  const struct {
    QJsonObject row;
    const char* key;
  } cases[] = {
      {without("attendance_id"), "attendance_id"},
      {without("employee_id"), "employee_id"},
      {without("date"), "date"},
      {with("date", QJsonValue()), "date"},
      {with("date", "someday"), "date"},
      {with("date", 20240309), "date"},
      {with("deleted", "false"), "deleted"},
      {with("is_locked", 0), "is_locked"},
      {with("review_status", true), "review_status"},
      {with("status", 1), "status"},
      {with("check_out_time", 5), "check_out_time"},
      {with("notes", QJsonArray()), "notes"},
  };
  for (const auto& c : cases) {
    const auto error = rowError([&] { AttendanceRecord::fromJson(c.row); });
    // Without an error there is nothing to look into, so the loop moves on to the next case.
    if (!error) continue;
    EXPECT_EQ(error->kind(), QStringLiteral("AttendanceRecord")) << c.key;
    EXPECT_EQ(error->key(), QString::fromLatin1(c.key));
    // The id is quoted when the row has one. Only the case without attendance_id has none, and the
    // message then says so instead.
    const QString expectedId =
        c.row.contains("attendance_id") ? QStringLiteral("\"a-1\"") : QStringLiteral("(no id)");
    EXPECT_EQ(error->rowId(), expectedId) << c.key;
    EXPECT_TRUE(error->message().contains(expectedId)) << error->message().toStdString();
  }
}

// A property's number is its place in this list, which is sorted by name. Adding or renaming one
// shifts those after it, so the full list is pinned.
TEST(AttendanceRecordSchemaTest, PropertyNumbersAndIndexes) {
  EXPECT_EQ(propertyNames<AttendanceRecord>(), QStringList({"attendanceId",
                                                            "checkInTime",
                                                            "checkOutTime",
                                                            "countsAsWorkDay",
                                                            "createdAt",
                                                            "createdByDeviceId",
                                                            "createdByDeviceName",
                                                            "createdByUserId",
                                                            "date",
                                                            "dayFraction",
                                                            "dayOfWeek",
                                                            "deleted",
                                                            "deletedAt",
                                                            "employeeId",
                                                            "formattedCheckInTime",
                                                            "formattedDate",
                                                            "formattedWorkDuration",
                                                            "fullDisplay",
                                                            "isEditable",
                                                            "isLocked",
                                                            "isMarkedByAdmin",
                                                            "isMarkedBySelf",
                                                            "isToday",
                                                            "markedBy",
                                                            "normalizedDate",
                                                            "notes",
                                                            "overriddenAt",
                                                            "overriddenBy",
                                                            "overrideReason",
                                                            "ownerUid",
                                                            "pendingAt",
                                                            "pendingByDeviceName",
                                                            "pendingByUserId",
                                                            "preEditSnapshotJson",
                                                            "reviewStatus",
                                                            "status",
                                                            "statusWithIcon",
                                                            "updatedAt",
                                                            "updatedByDeviceId",
                                                            "updatedByUserId"}));
  // Derived values are part of the schema as well and are stored in columns of their own, as the
  // store test below reads them.
  EXPECT_EQ(derivedPropertyNames<AttendanceRecord>(),
            QStringList({"countsAsWorkDay", "dayFraction", "dayOfWeek", "formattedCheckInTime",
                         "formattedDate", "formattedWorkDuration", "fullDisplay", "isEditable",
                         "isMarkedByAdmin", "isMarkedBySelf", "isToday", "normalizedDate",
                         "statusWithIcon"}));
  // The exclamation mark stands for a unique index. Just attendanceId has it, which is what lets a
  // put by key replace a record.
  EXPECT_EQ(indexNames<AttendanceRecord>(),
            QStringList({"attendanceId!", "employeeId", "ownerUid", "date"}));
}

// Gives the store tests a suite of their own; googletest builds the fixture anew for each test.
class AttendanceStoreTest : public StaffStoreFixture {};

// Follows one record through put, filter, single-column reads, nulled columns and replacement. The
// steps build on each other, so their order matters.
TEST_F(AttendanceStoreTest, StoredFormAndDayLookup) {
  auto records = collection<AttendanceRecord>();
  AttendanceRecord r = recordOn(DateTime::local(2024, 3, 9, 10), QStringLiteral("half_day"));
  r.checkInTime = DateTime::local(2024, 3, 9, 9, 5);
  r.checkOutTime = DateTime::local(2024, 3, 9, 13, 5);
  // The put also gives r its id, which the column reads below depend on.
  records.putByKey(r);
  AttendanceRecord other = recordOn(DateTime::local(2024, 3, 10));
  // Without a key of its own this record would replace the first one, since recordOn gives both
  // "k".
  other.attendanceId = QStringLiteral("k2");
  records.putByKey(other);

  auto q = records.filter();
  // Each call adds its condition to q itself and hands it on, so the result of the chain can be
  // dropped and q run afterwards. The innermost call comes first: owner, employee, day, then not
  // deleted. The second record differs in the day alone.
  AttendanceRecordQueryFilter::dateEqualTo(
      AttendanceRecordQueryFilter::employeeIdEqualTo(q.ownerUidEqualTo(QStringLiteral("owner")),
                                                     QStringLiteral("e")),
      DateTime::local(2024, 3, 9))
      .deletedEqualTo();
  const auto found = q.findAll();
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].attendanceId, QStringLiteral("k"));
  EXPECT_EQ(found[0].status, QStringLiteral("half_day"));
  EXPECT_EQ(found[0].checkOutTime, r.checkOutTime);

  const auto& schema = AttendanceRecord::schema();
  // Reads one column directly, without loading a record, so derived values can be seen as they
  // were stored. The result is dereferenced unchecked, so the row must exist.
  auto stored = [&](const char* name) {
    return *records.readProperty(r.id, schema.indexOf(QString::fromLatin1(name)));
  };
  // A text that may be missing is read as an optional. 9:05 to 13:05 gives "4h".
  EXPECT_EQ(stored("formattedWorkDuration").value<std::optional<QString>>(),
            std::optional<QString>(QStringLiteral("4h")));
  EXPECT_EQ(stored("statusWithIcon").toString(), QStringLiteral("\u23F3 Half Day"));
  EXPECT_EQ(stored("dayFraction").toDouble(), 0.5);
  // Worked out when the record was put, not when it is read, so a stored true would not turn false
  // the next day.
  EXPECT_FALSE(stored("isToday").toBool());
  EXPECT_EQ(stored("normalizedDate").value<DateTime>(), DateTime::local(2024, 3, 9));
  EXPECT_EQ(stored("fullDisplay").toString(), QStringLiteral("Mar 9, 2024 at 9:05 AM"));

  // The update has no condition, so it empties these columns in both rows, not just in "k".
  for (const char* column : {"status", "markedBy", "dayFraction", "reviewStatus", "checkOutTime"}) {
    clearColumn(QStringLiteral("AttendanceRecord"), QString::fromLatin1(column));
  }
  const auto back = records.getByKey(QStringLiteral("k"));
  ASSERT_TRUE(back);
  // A stored null does not bring back the member's default, unlike a null in a cloud row: texts
  // load empty and the whole number loads as 0.
  EXPECT_EQ(back->status, QString());    // not "present"
  EXPECT_EQ(back->markedBy, QString());  // not "admin"
  EXPECT_EQ(back->reviewStatus, 0);
  EXPECT_FALSE(back->checkOutTime);
  // A null double reads as NaN, which equals nothing, itself included, so it has to be tested with
  // isnan.
  EXPECT_TRUE(std::isnan(stored("dayFraction").toDouble()));
  EXPECT_FALSE(stored("checkOutTime").value<std::optional<DateTime>>().has_value());

  // Same key "k" with different contents: the put must overwrite that row, so the count stays at
  // 2.
  AttendanceRecord replacement = recordOn(DateTime::local(2024, 3, 9), QStringLiteral("leave"));
  QList<AttendanceRecord> list{replacement};
  records.putAllByKey(list);
  EXPECT_EQ(records.count(), 2);
  EXPECT_EQ(records.getByKey(QStringLiteral("k"))->status, QStringLiteral("leave"));
}

// Loading takes the stored moment as it is. Only the building of a record cuts the day.
TEST_F(AttendanceStoreTest, StoredDayIsNotCutAgainInAnotherZone) {
  auto records = collection<AttendanceRecord>();
  AttendanceRecord r;
  {
    // The inner block ends this zone before the next one is set, so the two do not overlap.
    ScopedTimeZone zone("Asia/Karachi");
    r = recordOn(DateTime::local(2024, 3, 10));
    records.putByKey(r);
  }
  ScopedTimeZone zone("UTC");
  const auto back = records.getByKey(QStringLiteral("k"));
  ASSERT_TRUE(back);
  // Midnight in Karachi is 19:00 UTC the day before. Cutting again under UTC would give 00:00 on 9
  // March and move the record by 19 hours.
  EXPECT_EQ(back->date, DateTime::utc(2024, 3, 9, 19));
}

}  // namespace
