#include "models/customer_payment.h"

const db::Schema<CustomerPayment>& CustomerPayment::schema() {
  using P = CustomerPayment;
  static const auto schema =
      db::Schema<P>(QStringLiteral("CustomerPayment"))
          .text(QStringLiteral("customerName"), &P::customerName)
          .text(QStringLiteral("customerId"), &P::customerId)
          .dateTime(QStringLiteral("date"), &P::date)
          .real(QStringLiteral("amount"), &P::amount, 0.0)
          .text(QStringLiteral("method"), &P::method, QStringLiteral("Cash"))
          .text(QStringLiteral("paymentId"), &P::paymentId)
          .dateTime(QStringLiteral("createdAt"), &P::createdAt)
          .dateTime(QStringLiteral("updatedAt"), &P::updatedAt)
          .boolean(QStringLiteral("deleted"), &P::deleted)
          .dateTime(QStringLiteral("deletedAt"), &P::deletedAt)
          .actorFields()
          .integer(QStringLiteral("reviewStatus"), &P::reviewStatus, 0)
          .text(QStringLiteral("pendingByUserId"), &P::pendingByUserId)
          .text(QStringLiteral("pendingByDeviceName"), &P::pendingByDeviceName)
          .dateTime(QStringLiteral("pendingAt"), &P::pendingAt)
          .text(QStringLiteral("preEditSnapshotJson"), &P::preEditSnapshotJson);
  return schema;
}
