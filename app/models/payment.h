#pragma once
// A payment made to a party, and its method.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

enum class PaymentType { cash, bank, cheque };

inline constexpr int kPaymentTypeCount = 3;

// The member's name: "cash", "bank" or "cheque".
QString paymentTypeName(PaymentType type);
// "PaymentType." followed by the member's name.
QString toString(PaymentType type);
// The member at `index`; any other index gives `cash`, as a stored byte does.
PaymentType paymentTypeFromIndex(int index);

struct Payment {
  qint64 id = db::kAutoIncrement;
  QString paymentId = defaultKey();
  QString ownerUid;
  qint64 receiptNo = 0;
  DateTime date;
  QString partyName;
  QString partyId;
  // Copied from the party when the payment was made; not rewritten later.
  QString phone;
  double amount = 0;
  PaymentType type = PaymentType::cash;
  OptionalText bankName;
  // Only a payment read from a cloud row carries one; the screens never set it.
  std::optional<DateTime> chequeDate;
  OptionalText chequeNumber;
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

  static const db::Schema<Payment>& schema();
  friend bool operator==(const Payment&, const Payment&) = default;
};
