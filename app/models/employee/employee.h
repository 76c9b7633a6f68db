#pragma once
// One staff member of a business owner, with the display texts the staff screens show and its
// own cloud row form.

#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct Employee {
  qint64 id = db::kAutoIncrement;
  QString employeeId = defaultKey();
  QString ownerUid;
  QString name;
  OptionalText phone;
  double monthlySalary = 0;
  DateTime joinDate = DateTime::defaultNow();
  OptionalText photoUrl;
  bool isActive = true;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;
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

  // The first letters of the first two words, upper-cased; "?" for an empty name.
  QString initials() const;
  // "Rs. " and the salary with two decimals.
  QString formattedMonthlySalary() const;
  // How long ago the employee joined: "2 years, 2 months", "1 month", "0 day".
  QString employmentDuration() const;
  QString employmentDurationAt(const DateTime& now) const;

  // An edited copy: the same record with a new name and salary, and the phone when one is
  // given. The copy carries no pending review.
  Employee copyWith(const QString& newName, const OptionalText& newPhone,
                    double newMonthlySalary) const;
  void touch();
  // Also makes the employee inactive.
  void softDelete();
  QString toString() const;

  QJsonObject toJson() const;
  // Throws CloudRowError for a row that names no key or name or holds a value of the wrong type.
  static Employee fromJson(const QJsonObject& row);

  static const db::Schema<Employee>& schema();
  friend bool operator==(const Employee&, const Employee&) = default;
};
