#pragma once
// The stored form of a customer payment taken outside any sale, and its mapping to and from
// the in-memory CustomerPayment that the business state works on.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"
#include "models/customer_payment.h"

struct CustomerPaymentEntry {
  qint64 id = db::kAutoIncrement;
  QString paymentId = defaultKey();
  QString ownerUid;
  QString customerName;
  OptionalText customerId;
  DateTime date = DateTime::defaultNow();
  double amount = 0;
  QString method;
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

  // The entry for `payment` in the owner's scope. The actor fields come along only when
  // `withActors` is set (a single payment saved); a saved list leaves them for the stamper.
  static CustomerPaymentEntry fromPayment(const CustomerPayment& payment, const QString& ownerUid,
                                          bool withActors);
  // The payment this entry holds; the owner, local id and actor fields stay behind.
  CustomerPayment toPayment() const;

  static const db::Schema<CustomerPaymentEntry>& schema();
  friend bool operator==(const CustomerPaymentEntry&, const CustomerPaymentEntry&) = default;
};
