/*
 * Copies a customer payment between its in-memory form and its stored row, and describes that row
 * to the store. A save goes through fromPayment, which adds the owner; a load comes back through
 * toPayment, which drops it again. Both copies name each field by hand, so a new payment field has
 * to be added to both of them and to the schema, or its value is lost on the way.
 */
#include "models/customer_payment_entry.h"

// The local id is not named in the initializer, so it keeps its kAutoIncrement default; the
// payment is identified by paymentId, which is also the schema's key. Designated initializers must
// follow the order in which the struct declares its members, and members left out take their
// default values.
CustomerPaymentEntry CustomerPaymentEntry::fromPayment(const CustomerPayment& payment,
                                                       const QString& ownerUid, bool withActors) {
  CustomerPaymentEntry entry{.paymentId = payment.paymentId,
                             .ownerUid = ownerUid,
                             .customerName = payment.customerName,
                             .customerId = payment.customerId,
                             .date = payment.date,
                             .amount = payment.amount,
                             .method = payment.method,
                             .createdAt = payment.createdAt,
                             .updatedAt = payment.updatedAt,
                             .deleted = payment.deleted,
                             .deletedAt = payment.deletedAt,
                             .reviewStatus = payment.reviewStatus,
                             .pendingByUserId = payment.pendingByUserId,
                             .pendingByDeviceName = payment.pendingByDeviceName,
                             .pendingAt = payment.pendingAt,
                             .preEditSnapshotJson = payment.preEditSnapshotJson};
  // Without this step the five actor fields stay empty in the entry, even when the payment carries
  // values for them.
  if (withActors) {
    entry.createdByUserId = payment.createdByUserId;
    entry.createdByDeviceId = payment.createdByDeviceId;
    entry.createdByDeviceName = payment.createdByDeviceName;
    entry.updatedByUserId = payment.updatedByUserId;
    entry.updatedByDeviceId = payment.updatedByDeviceId;
  }
  return entry;
}

// The order here is the one CustomerPayment declares, with paymentId after method, so the list
// cannot simply be copied from fromPayment. Members not named here start from CustomerPayment's
// own defaults.
CustomerPayment CustomerPaymentEntry::toPayment() const {
  return CustomerPayment{.customerName = customerName,
                         .customerId = customerId,
                         .date = date,
                         .amount = amount,
                         .method = method,
                         .paymentId = paymentId,
                         .createdAt = createdAt,
                         .updatedAt = updatedAt,
                         .deleted = deleted,
                         .deletedAt = deletedAt,
                         .reviewStatus = reviewStatus,
                         .pendingByUserId = pendingByUserId,
                         .pendingByDeviceName = pendingByDeviceName,
                         .pendingAt = pendingAt,
                         .preEditSnapshotJson = preEditSnapshotJson};
}

// The schema is built on the first call and kept in a function-local static, so later calls return
// a reference to the same object.
const db::Schema<CustomerPaymentEntry>& CustomerPaymentEntry::schema() {
  using E = CustomerPaymentEntry;
  // The quoted names are separate from the member names, so a member can be renamed without
  // changing the stored form.
  static const auto schema = db::Schema<E>(QStringLiteral("CustomerPaymentEntry"))
                                 .localId(&E::id)
                                 .text(QStringLiteral("paymentId"), &E::paymentId)
                                 .text(QStringLiteral("ownerUid"), &E::ownerUid)
                                 .text(QStringLiteral("customerName"), &E::customerName)
                                 .text(QStringLiteral("customerId"), &E::customerId)
                                 .dateTime(QStringLiteral("date"), &E::date)
                                 .real(QStringLiteral("amount"), &E::amount, 0.0)
                                 // Lower case here, unlike the embedded payment's "Cash".
                                 .text(QStringLiteral("method"), &E::method, QStringLiteral("cash"))
                                 .dateTime(QStringLiteral("createdAt"), &E::createdAt)
                                 .dateTime(QStringLiteral("updatedAt"), &E::updatedAt)
                                 .boolean(QStringLiteral("deleted"), &E::deleted)
                                 .dateTime(QStringLiteral("deletedAt"), &E::deletedAt)
                                 .actorFields()
                                 .reviewFields()
                                 .key(QStringLiteral("paymentId"))
                                 .index({QStringLiteral("ownerUid")})
                                 .index({QStringLiteral("customerId")})
                                 .index({QStringLiteral("deleted")});
  return schema;
}
