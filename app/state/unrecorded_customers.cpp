/*
 * Derives which customers stand unrecorded from the outbox rows that create them, sharing the row
 * rules and the precedence of refusals with UnrecordedSales. Standings are keyed by customer name,
 * not by id.
 */
#include "state/unrecorded_customers.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "state/validators.h"

namespace UnrecordedCustomers {

QString nameOf(const BusinessMutationOutbox& row) {
  if (row.commandType != QLatin1String("customer.create") &&
      row.commandType != QLatin1String("customer.retail.create")) {
    return {};
  }
  const QJsonObject payload = QJsonDocument::fromJson(row.payloadJson.toUtf8()).object();
  // Cleaned as the creation cleaned it before storing the customer.
  return Validators::sanitizeString(payload.value(QLatin1String("name")).toString());
}

QHash<QString, SaleStanding> fromOutbox(const QList<BusinessMutationOutbox>& rows,
                                        const QString& boundUserId) {
  QHash<QString, SaleStanding> standing;
  for (const BusinessMutationOutbox& row : rows) {
    // Rows of other commands have an empty name, which noteStanding skips, so the list needs no
    // filtering first.
    UnrecordedSales::noteStanding(standing, nameOf(row),
                                  UnrecordedSales::standingOfRow(row, boundUserId));
  }
  return standing;
}

SaleStanding standingOf(const Customer& customer, const QHash<QString, SaleStanding>& unrecorded) {
  if (customer.deleted) return SaleStanding::recorded;
  // The match is on the exact stored name, so nameOf must clean a name just as the creation did or
  // the customer would read as recorded.
  return unrecorded.value(customer.name, SaleStanding::recorded);
}

}  // namespace UnrecordedCustomers
