/*
 * Produces the texts shown for a staff member, makes edited and soft-deleted versions of the
 * record, and maps it to its cloud row and stored form. The display texts are computed from the
 * plain fields on each call, and the schema lists some of them as derived values. Changes made
 * through copyWith and softDelete also move updatedAt, while code that sets a field directly has
 * to call touch() itself.
 */
#include "models/employee/employee.h"

#include "core/number_text.h"
#include "models/cloud_row_reader.h"
#include "models/employee/staff_row_blocks.h"

// The audit stamper and the review rules work on these fields by name.
static_assert(AuditedRecord<Employee> && ReviewableRecord<Employee>);

namespace {

constexpr qint64 kMicrosPerDay = 24LL * 60 * 60 * 1000 * 1000;

// The plural starts at 2, so both 0 and 1 take the singular: "0 day", "1 day", "2 days".
QString counted(qint64 number, const char* word) {
  return QString::number(number) + QLatin1Char(' ') + QLatin1String(word) +
         (number >= 2 ? QStringLiteral("s") : QString());
}

// The first character of a word, kept whole when it lies outside the basic plane.
QString firstCharacter(const QString& word) {
  // QString counts UTF-16 units, and a character outside the basic plane takes two of them. Taking
  // only one would leave half a character.
  if (word.size() >= 2 && word.at(0).isHighSurrogate() && word.at(1).isLowSurrogate()) {
    return word.left(2);
  }
  return word.left(1);
}

}  // namespace

QString Employee::initials() const {
  // Skipping empty parts keeps a double space between names from counting as a word. "ali  raza
  // khan" gives "AR"; the third word is not used.
  const QStringList words = name.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return QStringLiteral("?");
  if (words.size() == 1) return firstCharacter(words[0]).toUpper();
  return (firstCharacter(words[0]) + firstCharacter(words[1])).toUpper();
}

// The text has no thousands separator: 25000 becomes "Rs. 25000.00".
QString Employee::formattedMonthlySalary() const {
  return QStringLiteral("Rs. ") + QString::number(monthlySalary, 'f', 2);
}

QString Employee::employmentDuration() const { return employmentDurationAt(DateTime::now()); }

// The current time is a parameter, so the result depends only on the join date and the argument.
QString Employee::employmentDurationAt(const DateTime& now) const {
  // A join date ahead of this device's clock (another device's clock ran ahead) counts as
  // joined today rather than showing a negative count.
  const qint64 days = std::max<qint64>(0, joinDate.microsecondsTo(now) / kMicrosPerDay);
  // Years count as 365 days and months as 30, without regard to the calendar. For 800 days this
  // gives 2 years with 70 days left, so 2 months: "2 years, 2 months". For 364 days it gives 0
  // years and "12 months".
  const qint64 years = days / 365;
  const qint64 months = (days % 365) / 30;
  if (years >= 1 && months >= 1)
    return counted(years, "year") + QStringLiteral(", ") + counted(months, "month");
  if (years >= 1) return counted(years, "year");
  if (months >= 1) return counted(months, "month");
  // Days are shown only below 30; beside years or months the leftover days are dropped.
  return counted(days, "day");
}

Employee Employee::copyWith(const QString& newName, const OptionalText& newPhone,
                            double newMonthlySalary) const {
  Employee copy = *this;
  copy.name = newName;
  // An unset phone means "keep the old one", so passing none does not clear the number.
  copy.phone = newPhone ? newPhone : phone;
  copy.monthlySalary = newMonthlySalary;
  copy.updatedAt = DateTime::now();
  // The pending review belongs to the record before this edit, so its five fields are cleared
  // together; leaving one behind would give the copy a half-filled review state. Both ids stay, so
  // the copy still stands for the same employee.
  copy.reviewStatus = 0;
  copy.pendingByUserId.reset();
  copy.pendingByDeviceName.reset();
  copy.pendingAt.reset();
  copy.preEditSnapshotJson.reset();
  return copy;
}

void Employee::touch() { updatedAt = DateTime::now(); }

// The row is kept and only flagged, with the time of deletion.
void Employee::softDelete() {
  deleted = true;
  deletedAt = DateTime::now();
  isActive = false;
  touch();
}

QString Employee::toString() const {
  return QStringLiteral("Employee(id: ") + employeeId + QStringLiteral(", name: ") + name +
         QStringLiteral(", salary: ") + numberText(monthlySalary) + QStringLiteral(", active: ") +
         (isActive ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
}

QJsonObject Employee::toJson() const {
  QJsonObject row{
      {QStringLiteral("employee_id"), employeeId},
      {QStringLiteral("owner_uid"), ownerUid},
      {QStringLiteral("name"), name},
      {QStringLiteral("phone"), cloudTextValue(phone)},
      {QStringLiteral("monthly_salary"), monthlySalary},
      {QStringLiteral("join_date"), joinDate.toCloudText()},
      {QStringLiteral("photo_url"), cloudTextValue(photoUrl)},
      {QStringLiteral("is_active"), isActive},
  };
  writeStaffAuditColumns(row, *this);
  return row;
}

// Only the key and the name are required. A missing salary becomes 0, a missing join date becomes
// the moment of reading, and a missing active flag means active.
Employee Employee::fromJson(const QJsonObject& row) {
  const CloudRowReader r(QStringLiteral("Employee"), row, QStringLiteral("employee_id"));
  Employee e;
  e.employeeId = r.requiredText(QStringLiteral("employee_id"));
  e.name = r.requiredText(QStringLiteral("name"));
  e.ownerUid = r.text(QStringLiteral("owner_uid"), QString());
  e.phone = r.optionalText(QStringLiteral("phone"));
  e.monthlySalary = r.number(QStringLiteral("monthly_salary"), 0);
  e.joinDate = r.dateTime(QStringLiteral("join_date")).value_or(DateTime::now());
  e.photoUrl = r.optionalText(QStringLiteral("photo_url"));
  e.isActive = r.boolean(QStringLiteral("is_active"), true);
  readStaffAuditColumns(r, e);
  return e;
}

const db::Schema<Employee>& Employee::schema() {
  using E = Employee;
  // isActive names true as its column default, matching the default of a new record. The
  // employment duration is derived from the clock, so its value ages.
  static const auto schema =
      db::Schema<E>(QStringLiteral("Employee"))
          .localId(&E::id)
          .text(QStringLiteral("employeeId"), &E::employeeId)
          .text(QStringLiteral("ownerUid"), &E::ownerUid)
          .text(QStringLiteral("name"), &E::name)
          .text(QStringLiteral("phone"), &E::phone)
          .real(QStringLiteral("monthlySalary"), &E::monthlySalary)
          .dateTime(QStringLiteral("joinDate"), &E::joinDate)
          .text(QStringLiteral("photoUrl"), &E::photoUrl)
          .boolean(QStringLiteral("isActive"), &E::isActive, true)
          .dateTime(QStringLiteral("createdAt"), &E::createdAt)
          .dateTime(QStringLiteral("updatedAt"), &E::updatedAt)
          .boolean(QStringLiteral("deleted"), &E::deleted)
          .dateTime(QStringLiteral("deletedAt"), &E::deletedAt)
          .actorFields()
          .reviewFields()
          .derivedText(QStringLiteral("employmentDuration"),
                       [](const E& e) { return e.employmentDuration(); })
          .derivedText(QStringLiteral("formattedMonthlySalary"),
                       [](const E& e) { return e.formattedMonthlySalary(); })
          .derivedText(QStringLiteral("initials"), [](const E& e) { return e.initials(); })
          .key(QStringLiteral("employeeId"))
          .index({QStringLiteral("ownerUid")});
  return schema;
}
