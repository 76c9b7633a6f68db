/*
 * Describes the stored form of a payment, with a fixed position for each field. It declares no
 * key, local id or index.
 */
#include "models/customer_payment.h"

const db::Schema<CustomerPayment>& CustomerPayment::schema() {
  using P = CustomerPayment;
  // Each at() gives the position of the field named just before it, so the two must stay together
  // when lines are moved. actorFields(10) covers the five created-by and updated-by members at 10
  // to 14, which is why reviewStatus continues at 15. A missing amount reads as 0 and a missing
  // method as "Cash", the same as in a fresh struct.
  static const auto schema =
      db::Schema<P>(QStringLiteral("CustomerPayment"))
          .text(QStringLiteral("customerName"), &P::customerName)
          .at(0)
          .text(QStringLiteral("customerId"), &P::customerId)
          .at(1)
          .dateTime(QStringLiteral("date"), &P::date)
          .at(2)
          .real(QStringLiteral("amount"), &P::amount, 0.0)
          .at(3)
          .text(QStringLiteral("method"), &P::method, QStringLiteral("Cash"))
          .at(4)
          .text(QStringLiteral("paymentId"), &P::paymentId)
          .at(5)
          .dateTime(QStringLiteral("createdAt"), &P::createdAt)
          .at(6)
          .dateTime(QStringLiteral("updatedAt"), &P::updatedAt)
          .at(7)
          .boolean(QStringLiteral("deleted"), &P::deleted)
          .at(8)
          .dateTime(QStringLiteral("deletedAt"), &P::deletedAt)
          .at(9)
          .actorFields(10)
          .integer(QStringLiteral("reviewStatus"), &P::reviewStatus, 0)
          .at(15)
          .text(QStringLiteral("pendingByUserId"), &P::pendingByUserId)
          .at(16)
          .text(QStringLiteral("pendingByDeviceName"), &P::pendingByDeviceName)
          .at(17)
          .dateTime(QStringLiteral("pendingAt"), &P::pendingAt)
          .at(18)
          .text(QStringLiteral("preEditSnapshotJson"), &P::preEditSnapshotJson)
          .at(19);
  return schema;
}
