#pragma once
// A dated sheet of the business's running costs and its lines.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

// One named amount spent, optionally tied to one purchase row (all three linked fields are set
// and cleared together).
struct ExpenseLine {
  QString name;
  // Absent when no amount was entered.
  std::optional<double> expenseValue;
  bool isSaved = false;
  bool deleted = false;
  DateTime dateTime = DateTime::defaultNow();
  QString linkedPurchaseId;
  QString linkedPurchaseProduct;
  QString linkedPurchaseLineId;
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;

  double amount() const { return expenseValue.value_or(0); }

  static const db::Schema<ExpenseLine>& schema();
  friend bool operator==(const ExpenseLine&, const ExpenseLine&) = default;
};

struct FactoryExpense {
  qint64 id = db::kAutoIncrement;
  QString factoryExpenseId = defaultKey();
  QString ownerUid;
  DateTime date;
  // A soft-deleted line keeps its place: undoing a removal finds it again by position.
  QList<ExpenseLine> lines;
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

  // Every line counts, soft-deleted ones included, unlike the sale and purchase totals.
  double total() const;

  static const db::Schema<FactoryExpense>& schema();
  friend bool operator==(const FactoryExpense&, const FactoryExpense&) = default;
};
