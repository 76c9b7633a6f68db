// Employees: display texts, copies and deletion, the cloud row both ways and the stored form.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "models/employee/employee.h"
#include "staff_test_support.h"
#include "support/same_record.h"
#include "support/scoped_time_zone.h"

namespace {

// The record most tests here start from. Fields left out keep their defaults, among them isActive,
// which the text form below prints as true. The 250 microseconds in createdAt make a conversion
// visible that would cut times to whole milliseconds.
Employee sampleEmployee() {
  return Employee{.employeeId = QStringLiteral("e-1"),
                  .ownerUid = QStringLiteral("owner"),
                  .name = QStringLiteral("Ali Raza"),
                  .phone = QStringLiteral("0300"),
                  .monthlySalary = 25000,
                  .joinDate = DateTime::local(2023, 3, 1, 9),
                  .createdAt = DateTime::local(2023, 3, 1, 9, 0, 0, 0, 250),
                  .updatedAt = DateTime::local(2023, 4, 1, 9),
                  .createdByUserId = QStringLiteral("u-1"),
                  .createdByDeviceName = QStringLiteral("Front desk")};
}

// Initials come from the first two words, in capitals, so "ali raza khan" gives AR and not AK.
// Blanks around and between words do not count as words, and a name without any word gives "?"
// instead of an empty text.
TEST(EmployeeTest, Initials) {
  const struct {
    const char* name;
    const char* initials;
  } cases[] = {{"ali raza", "AR"}, {"ali raza khan", "AR"},
               {"ali", "A"},       {"  ali   raza  ", "AR"},
               {"", "?"},          {"   ", "?"}};
  for (const auto& c : cases) {
    Employee e = sampleEmployee();
    e.name = QString::fromUtf8(c.name);
    EXPECT_EQ(e.initials(), QString::fromUtf8(c.initials)) << c.name;
  }
}

// The salary text always has two decimals and rounds (1234.567 gives 1234.57), while toString()
// prints the same amount with one decimal and no currency.
TEST(EmployeeTest, FormattedSalaryAndTextForm) {
  Employee e = sampleEmployee();
  EXPECT_EQ(e.formattedMonthlySalary(), QStringLiteral("Rs. 25000.00"));
  EXPECT_EQ(e.toString(),
            QStringLiteral("Employee(id: e-1, name: Ali Raza, salary: 25000.0, active: true)"));
  e.monthlySalary = 0;
  EXPECT_EQ(e.formattedMonthlySalary(), QStringLiteral("Rs. 0.00"));
  e.monthlySalary = 1234.567;
  EXPECT_EQ(e.formattedMonthlySalary(), QStringLiteral("Rs. 1234.57"));
}

// Whole days are split into years of 365 days and months of 30, with no calendar involved. 790
// days are 2 years (730) and 60 days, hence 2 months. Below 365 days only months count, so 364
// days read "12 months". Days left over beside a month or year are not shown: 59 days are still "1
// month".
TEST(EmployeeTest, EmploymentDuration) {
  const DateTime now = DateTime::local(2025, 6, 15, 12);
  const struct {
    qint64 days;
    const char* text;
  } cases[] = {{0, "0 day"},       {1, "1 day"},
               {29, "29 days"},    {30, "1 month"},
               {59, "1 month"},    {60, "2 months"},
               {360, "12 months"}, {364, "12 months"},
               {365, "1 year"},    {395, "1 year, 1 month"},
               {730, "2 years"},   {790, "2 years, 2 months"}};
  for (const auto& c : cases) {
    Employee e = sampleEmployee();
    // Just short of the next whole day, so the fraction is dropped.
    e.joinDate = now.addSeconds(-(c.days * 86400 + 86399));
    EXPECT_EQ(e.employmentDurationAt(now), QString::fromLatin1(c.text)) << c.days;
  }
  // A join date ahead of now counts as zero days, not as a negative number.
  Employee future = sampleEmployee();
  future.joinDate = now.addSeconds(5 * 86400);
  EXPECT_EQ(future.employmentDurationAt(now), QStringLiteral("0 day"));
}

// A copy keeps the record's identity and creation data, gets a new change time and starts with no
// pending review. The review fields are filled first, since a copy of an untouched sample would
// pass without clearing anything.
TEST(EmployeeTest, CopyWithKeepsIdentityAndDropsTheReview) {
  Employee e = sampleEmployee();
  e.id = 7;
  e.reviewStatus = 2;
  e.pendingByUserId = QStringLiteral("staff");
  e.pendingByDeviceName = QStringLiteral("Till");
  e.pendingAt = DateTime::now();
  e.preEditSnapshotJson = QStringLiteral("{}");
  // Taken before the call, so the new change time can be checked as "not earlier" without knowing
  // the exact clock value.
  const DateTime before = DateTime::now();

  const Employee copy = e.copyWith(QStringLiteral("Ali R."), std::nullopt, 30000);
  EXPECT_EQ(copy.name, QStringLiteral("Ali R."));
  EXPECT_EQ(copy.phone, QStringLiteral("0300"));  // no phone given keeps the old one
  EXPECT_EQ(copy.monthlySalary, 30000);
  EXPECT_EQ(copy.id, 7);
  EXPECT_EQ(copy.employeeId, e.employeeId);
  EXPECT_EQ(copy.createdAt, e.createdAt);
  EXPECT_EQ(copy.createdByUserId, e.createdByUserId);
  EXPECT_EQ(copy.createdByDeviceName, e.createdByDeviceName);
  EXPECT_GE(copy.updatedAt, before);
  EXPECT_EQ(copy.reviewStatus, 0);
  // All four review details are optional, and the expression is true as soon as one of them still
  // holds a value.
  EXPECT_FALSE(copy.pendingByUserId || copy.pendingByDeviceName || copy.pendingAt ||
               copy.preEditSnapshotJson);
  EXPECT_EQ(e.name, QStringLiteral("Ali Raza"));  // the original is unchanged
  EXPECT_EQ(e.reviewStatus, 2);

  EXPECT_EQ(e.copyWith(e.name, QStringLiteral("0311"), 1).phone, QStringLiteral("0311"));
}

// Deletion only marks the record: it also ends the active state and moves updatedAt, but the data
// such as the name stays readable.
TEST(EmployeeTest, SoftDeleteAlsoDeactivates) {
  Employee e = sampleEmployee();
  const DateTime before = DateTime::now();
  e.softDelete();
  EXPECT_TRUE(e.deleted);
  EXPECT_FALSE(e.isActive);
  // Must stop the test here on failure, because the next check dereferences the optional.
  ASSERT_TRUE(e.deletedAt);
  EXPECT_GE(*e.deletedAt, before);
  EXPECT_GE(e.updatedAt, before);
  EXPECT_EQ(e.name, QStringLiteral("Ali Raza"));
}

// Times leave in UTC and come back as the same instant. The zone is fixed before any local time is
// made, so the expected texts hold on a machine in any zone.
TEST(EmployeeTest, CloudRowCarriesAllKeysInUtc) {
  ScopedTimeZone zone("Asia/Karachi");
  Employee e = sampleEmployee();
  // Local midnight in a zone five hours ahead of UTC, so the row must show 19:00 of the previous
  // day. A conversion that only appended "Z" would keep 10 March.
  e.joinDate = DateTime::local(2024, 3, 10);
  const QJsonObject row = e.toJson();
  // Matches the 25 schema properties less the three derived ones, which can be worked out again
  // from the others.
  EXPECT_EQ(row.size(), 22);
  EXPECT_EQ(row.value("join_date").toString(), QStringLiteral("2024-03-09T19:00:00.000Z"));
  // The fraction grows to six digits when there are microseconds to carry; the join date above has
  // none and gets three.
  EXPECT_EQ(row.value("created_at").toString(), QStringLiteral("2023-03-01T04:00:00.000250Z"));
  // A key that is missing gives an undefined value, for which isNull() is false. These checks
  // therefore need the key to be present with an explicit null.
  EXPECT_TRUE(row.value("deleted_at").isNull());
  EXPECT_TRUE(row.value("pending_at").isNull());
  EXPECT_TRUE(row.value("photo_url").isNull());
  EXPECT_EQ(row.value("monthly_salary").toDouble(), 25000);
  EXPECT_EQ(row.value("is_active").toBool(), true);
  EXPECT_EQ(row.value("review_status").toInteger(), 0);

  const Employee back = Employee::fromJson(row);
  EXPECT_EQ(back.employeeId, e.employeeId);
  EXPECT_EQ(back.joinDate, e.joinDate);
  EXPECT_EQ(back.createdAt, e.createdAt);
  EXPECT_EQ(back.updatedAt, e.updatedAt);
  EXPECT_EQ(back.phone, e.phone);
  EXPECT_EQ(back.createdByDeviceName, e.createdByDeviceName);
  EXPECT_FALSE(back.deletedAt);
}

// Only the id and the name are required. Everything else has a default when it is missing, and
// text that is no valid date is treated like a missing one.
TEST(EmployeeTest, SparseCloudRowTakesDefaults) {
  const DateTime before = DateTime::now();
  const Employee e = Employee::fromJson(
      QJsonObject{{"employee_id", "e-9"}, {"name", "Sana"}, {"review_status", 2.9}});
  EXPECT_EQ(e.ownerUid, QString());
  EXPECT_EQ(e.monthlySalary, 0);
  EXPECT_TRUE(e.isActive);
  EXPECT_FALSE(e.deleted);
  // The fraction of 2.9 is cut off, not rounded up to 3.
  EXPECT_EQ(e.reviewStatus, 2);
  EXPECT_FALSE(e.phone);
  EXPECT_GE(e.joinDate, before);  // a join date is not a merge time: it stays "now"
  // A row without change times must not look newer than every local edit.
  EXPECT_EQ(e.createdAt, DateTime::utc(2020, 1, 1));
  EXPECT_EQ(e.updatedAt, DateTime::utc(2020, 1, 1));

  // These values have an acceptable JSON type but no usable content. "2024-13-45" is shaped like a
  // date, yet has no such month, so updatedAt falls back to 2020 just as if the key were absent. A
  // null owner reads as empty text.
  const Employee odd = Employee::fromJson(QJsonObject{{"employee_id", "e-9"},
                                                      {"name", "Sana"},
                                                      {"monthly_salary", 25000},
                                                      {"join_date", "not a date"},
                                                      {"updated_at", "2024-13-45"},
                                                      {"deleted_at", "yesterday"},
                                                      {"owner_uid", QJsonValue()}});
  EXPECT_EQ(odd.monthlySalary, 25000.0);
  EXPECT_GE(odd.joinDate, before);
  EXPECT_EQ(odd.updatedAt, DateTime::utc(2020, 1, 1));
  EXPECT_FALSE(odd.deletedAt);
  EXPECT_EQ(odd.ownerUid, QString());
}

// In contrast to unreadable dates, a value of the wrong JSON type refuses the whole row, even for
// an optional field such as phone. Numbers are not taken for flags, nor numeric text for numbers.
// The error names the row by its quoted id, or by "(no id)" when the id itself is missing or null.
TEST(EmployeeTest, WrongTypesAreRefusedNamingKindKeyAndRow) {
  const struct {
    QJsonObject row;
    const char* key;
    const char* rowId;
  } cases[] = {
      {QJsonObject{{"name", "Sana"}}, "employee_id", "(no id)"},
      {QJsonObject{{"employee_id", QJsonValue()}, {"name", "Sana"}}, "employee_id", "(no id)"},
      {QJsonObject{{"employee_id", "e-1"}}, "name", "\"e-1\""},
      {QJsonObject{{"employee_id", "e-1"}, {"name", "S"}, {"monthly_salary", "25000"}},
       "monthly_salary", "\"e-1\""},
      {QJsonObject{{"employee_id", "e-1"}, {"name", "S"}, {"phone", 300}}, "phone", "\"e-1\""},
      {QJsonObject{{"employee_id", "e-1"}, {"name", "S"}, {"is_active", 1}}, "is_active",
       "\"e-1\""},
      {QJsonObject{{"employee_id", "e-1"}, {"name", "S"}, {"updated_at", 1700000000}}, "updated_at",
       "\"e-1\""},
      {QJsonObject{{"employee_id", "e-1"}, {"name", "S"}, {"review_status", "2"}}, "review_status",
       "\"e-1\""},
  };
  for (const auto& c : cases) {
    const auto error = rowError([&] { Employee::fromJson(c.row); });
    // rowError() has already recorded the failure, so skipping the case lets the remaining ones
    // still run.
    if (!error) continue;
    EXPECT_EQ(error->kind(), QStringLiteral("Employee"));
    EXPECT_EQ(error->key(), QString::fromLatin1(c.key));
    EXPECT_EQ(error->rowId(), QString::fromLatin1(c.rowId));
    // Only the start of the message is fixed, for example: Employee row "e-1": "phone". The
    // wording after it may change freely.
    EXPECT_TRUE(error->message().startsWith(
        QStringLiteral("Employee row %1: \"%2\"")
            .arg(QString::fromLatin1(c.rowId), QString::fromLatin1(c.key))))
        << error->message().toStdString();
  }
}

// The order matters as much as the names: a property is read from the store by its position in
// this list, so a new name shifts the positions of those behind it. Derived properties take
// positions too.
TEST(EmployeeSchemaTest, PropertyNumbersAndIndexes) {
  EXPECT_EQ(propertyNames<Employee>(), QStringList({"createdAt",
                                                    "createdByDeviceId",
                                                    "createdByDeviceName",
                                                    "createdByUserId",
                                                    "deleted",
                                                    "deletedAt",
                                                    "employeeId",
                                                    "employmentDuration",
                                                    "formattedMonthlySalary",
                                                    "initials",
                                                    "isActive",
                                                    "joinDate",
                                                    "monthlySalary",
                                                    "name",
                                                    "ownerUid",
                                                    "pendingAt",
                                                    "pendingByDeviceName",
                                                    "pendingByUserId",
                                                    "phone",
                                                    "photoUrl",
                                                    "preEditSnapshotJson",
                                                    "reviewStatus",
                                                    "updatedAt",
                                                    "updatedByDeviceId",
                                                    "updatedByUserId"}));
  EXPECT_EQ(derivedPropertyNames<Employee>(),
            QStringList({"employmentDuration", "formattedMonthlySalary", "initials"}));
  // The "!" marks a unique index: one employeeId can occur in one row only, while an owner can
  // have many.
  EXPECT_EQ(indexNames<Employee>(), QStringList({"employeeId!", "ownerUid"}));
}

class EmployeeStoreTest : public StaffStoreFixture {};

TEST_F(EmployeeStoreTest, RoundTripAndAbsentValues) {
  auto employees = collection<Employee>();
  Employee e = sampleEmployee();
  // The stored duration is measured against the current time. Forty days lie well inside the 30 to
  // 59 days that read "1 month", so the time the test takes cannot change the text.
  e.joinDate = DateTime::now().addSeconds(-40 * 86400);
  // The put also leaves the row id in e, which the property reads below depend on.
  employees.putByKey(e);

  auto back = employees.getByKey(QStringLiteral("e-1"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, e.id);
  EXPECT_PRED_FORMAT2(sameRecord, *back, e);
  // The instant is kept, but it is handed back as local time.
  EXPECT_FALSE(back->createdAt.isUtc());

  const auto& schema = Employee::schema();
  // Reads the stored column itself, not the value a loaded employee would work out. It
  // dereferences the result at once, so the row must exist.
  auto stored = [&](const char* name) {
    return *employees.readProperty(e.id, schema.indexOf(QString::fromLatin1(name)));
  };
  EXPECT_EQ(stored("initials").toString(), QStringLiteral("AR"));
  EXPECT_EQ(stored("formattedMonthlySalary").toString(), QStringLiteral("Rs. 25000.00"));
  EXPECT_EQ(stored("employmentDuration").toString(), QStringLiteral("1 month"));

  // Each of these columns is set to null to see what an absent value loads as. The store's
  // defaults differ from those of a cloud row: a missing salary is not-a-number here but 0 there,
  // and a missing join date is the store's null time, not now.
  for (const char* column :
       {"isActive", "monthlySalary", "reviewStatus", "name", "joinDate", "phone", "initials"}) {
    clearColumn(QStringLiteral("Employee"), QString::fromLatin1(column));
  }
  back = employees.getByKey(QStringLiteral("e-1"));
  EXPECT_TRUE(back->isActive);
  EXPECT_TRUE(std::isnan(back->monthlySalary));
  EXPECT_EQ(back->reviewStatus, 0);
  EXPECT_EQ(back->name, QString());
  EXPECT_EQ(back->joinDate, DateTime::storeNull());
  EXPECT_FALSE(back->phone);
  // The stored initials are not worked out again on reading, so the cleared column gives empty
  // text.
  EXPECT_EQ(stored("initials").toString(), QString());
  EXPECT_TRUE(stored("isActive").toBool());

  // Has the same employeeId as the stored row but was never stored itself. Putting it by key must
  // therefore overwrite that row and take over its id.
  Employee replacement = sampleEmployee();
  replacement.name = QStringLiteral("Second");
  QList<Employee> list{replacement};
  employees.putAllByKey(list);
  EXPECT_EQ(employees.count(), 1);
  EXPECT_EQ(list[0].id, e.id);
  // An insert does not look for an existing key, so a second "e-1" runs into the unique index. The
  // list held a copy, so replacement itself was not touched by the put.
  EXPECT_ANY_THROW(employees.insert(replacement));
}

}  // namespace
