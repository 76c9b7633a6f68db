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

// What one open or refused row says of the record it writes: refused by the cloud, or left
// unsent by anyone but `boundUserId`; recorded when it says neither.
SaleStanding standingOfRow(const BusinessMutationOutbox& row, const QString& boundUserId);
// Notes a row's standing under `key` (a record's key; nothing for an empty one); a refusal
// outweighs any other row of the same record.
void noteStanding(QHash<QString, SaleStanding>& standing, const QString& key,
                  SaleStanding rowStanding);

// The sale id a "sale.save" row carries, empty for any other row.
QString saleIdOf(const BusinessMutationOutbox& row);

}  // namespace UnrecordedSales
