/*
 * Converts payment methods to names and from indexes, and describes how a payment is stored.
 * toString() builds on paymentTypeName(), while paymentTypeFromIndex() and the schema share
 * kPaymentTypeCount as their bound. A new method therefore needs the enum, the count and the
 * switch changed together.
 */
#include "models/payment.h"

QString paymentTypeName(PaymentType type) {
  // Without a default case, a compiler that checks switches can warn about an enum member left out
  // here.
  switch (type) {
    case PaymentType::bank:
      return QStringLiteral("bank");
    case PaymentType::cheque:
      return QStringLiteral("cheque");
    // Leaves the switch for the shared return below, which also answers for a value outside the
    // enum.
    case PaymentType::cash:
      break;
  }
  return QStringLiteral("cash");
}

QString toString(PaymentType type) {
  return QStringLiteral("PaymentType.") + paymentTypeName(type);
}

PaymentType paymentTypeFromIndex(int index) {
  // The range is checked before the cast: 2 gives cheque, while -1 and 3 give cash. An index is a
  // position in the enum, so reordering the members would change what existing indexes mean.
  return (index >= 0 && index < kPaymentTypeCount) ? static_cast<PaymentType>(index)
                                                   : PaymentType::cash;
}

const db::Schema<Payment>& Payment::schema() {
  using P = Payment;
  // Bank and cheque fields are described whatever the type is, and nothing here ties them to it.
  // Code that reads them has to look at the type and allow for empty values.
  static const auto schema = db::Schema<P>(QStringLiteral("Payment"))
                                 .localId(&P::id)
                                 .text(QStringLiteral("paymentId"), &P::paymentId)
                                 .text(QStringLiteral("ownerUid"), &P::ownerUid)
                                 .integer(QStringLiteral("receiptNo"), &P::receiptNo)
                                 .dateTime(QStringLiteral("date"), &P::date)
                                 .text(QStringLiteral("partyName"), &P::partyName)
                                 .text(QStringLiteral("partyId"), &P::partyId)
                                 .text(QStringLiteral("phone"), &P::phone)
                                 // No default: a missing or not-a-number amount stays not-a-number.
                                 .real(QStringLiteral("amount"), &P::amount)
                                 .enumeration(QStringLiteral("type"), &P::type, kPaymentTypeCount)
                                 .text(QStringLiteral("bankName"), &P::bankName)
                                 .dateTime(QStringLiteral("chequeDate"), &P::chequeDate)
                                 .text(QStringLiteral("chequeNumber"), &P::chequeNumber)
                                 .dateTime(QStringLiteral("createdAt"), &P::createdAt)
                                 .dateTime(QStringLiteral("updatedAt"), &P::updatedAt)
                                 .boolean(QStringLiteral("deleted"), &P::deleted)
                                 .dateTime(QStringLiteral("deletedAt"), &P::deletedAt)
                                 .actorFields()
                                 .reviewFields()
                                 .key(QStringLiteral("paymentId"))
                                 .index({QStringLiteral("ownerUid")})
                                 .index({QStringLiteral("partyId")})
                                 .index({QStringLiteral("deleted")});
  return schema;
}
