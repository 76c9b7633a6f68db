#pragma once
// Sales kept on a code-login device that the shop has not recorded and may never record: the
// cloud refused the save, or the user who made it lost access before it was sent. Such a sale
// holds no stock, counts in no total or activity and prints no receipt.

#include <QHash>
#include <QList>
#include <QString>

#include "models/business_mutation_outbox.h"
#include "models/sale.h"

enum class SaleStanding {
  recorded,
  // The cloud refused the save.
  notAccepted,
  // Made by a user whose access ended on this device; no session sends it.
  notSent,
};

namespace UnrecordedSales {

// Sale id to standing, from an owner's open and refused outbox rows: a refused "sale.save"
// leaves its sale not accepted; an open one made by anyone but `boundUserId` leaves it not sent.
// Sales of the rows' other commands, and the bound user's open saves, are not listed.
QHash<QString, SaleStanding> fromOutbox(const QList<BusinessMutationOutbox>& rows,
                                        const QString& boundUserId);

// A sale's standing against the list of unrecorded sales: a deleted sale, or one whose stock was
// applied here or in the cloud, is recorded whatever the list says.
SaleStanding standingOf(const Sale& sale, const QHash<QString, SaleStanding>& unrecorded);

// The sale id a "sale.save" row carries, empty for any other row.
QString saleIdOf(const BusinessMutationOutbox& row);

}  // namespace UnrecordedSales
