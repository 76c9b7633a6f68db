#pragma once
// Customers a code-login device created that the shop has not recorded and may never record: the
// cloud refused the creation, or the user who made it lost access before it was sent. The
// customer list marks them as a sale card marks such a sale.

#include <QHash>
#include <QList>
#include <QString>

#include "models/business_mutation_outbox.h"
#include "models/customer.h"
#include "state/unrecorded_sales.h"

namespace UnrecordedCustomers {

// The customer name a creation row carries, as the customer is stored; empty for any other row.
QString nameOf(const BusinessMutationOutbox& row);

// Stored customer name to standing, from an owner's open and refused outbox rows, as
// UnrecordedSales::fromOutbox reads them for sales.
QHash<QString, SaleStanding> fromOutbox(const QList<BusinessMutationOutbox>& rows,
                                        const QString& boundUserId);

// A customer's standing against that list; a deleted customer reads as recorded.
SaleStanding standingOf(const Customer& customer, const QHash<QString, SaleStanding>& unrecorded);

}  // namespace UnrecordedCustomers
