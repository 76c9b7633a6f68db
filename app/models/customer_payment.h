#pragma once
// A payment received from a customer: embedded in a sale, or held on its own by the business
// state (stored then as a CustomerPaymentEntry).

#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/schema.h"

struct CustomerPayment {
  QString customerName;
  // A customer's key, or "RETAIL" for a payment taken without a named customer.
  OptionalText customerId;
  DateTime date = DateTime::defaultNow();
  double amount = 0;
  // Free text written by the sales screens ("cash", "cheque|<bank>|<number>", a bank name).
  QString method = QStringLiteral("Cash");
  QString paymentId = defaultKey();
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

  static const db::Schema<CustomerPayment>& schema();
  friend bool operator==(const CustomerPayment&, const CustomerPayment&) = default;
};
