#pragma once
// The purchases and payments whose save is another user's open change on this device: a sign-in
// that ended before its change reached the cloud, and that no other sign-in sends. The home
// totals leave them out, as they leave out a sale such a sign-in saved (see UnrecordedSales).

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "models/business_mutation_outbox.h"

struct UnsentRecords {
  // Purchases no part of which reached the cloud, and the rows an unsent save added to or changed
  // in a purchase the cloud holds (by purchase id).
  QSet<QString> purchaseIds;
  QHash<QString, QSet<QString>> purchaseLineIds;
  QSet<QString> paymentIds;
  QSet<QString> customerPaymentIds;

  // From an owner's outbox rows: the open save rows of anyone but `boundUserId`.
  static UnsentRecords fromOutbox(const QList<BusinessMutationOutbox>& rows,
                                  const QString& boundUserId);
  friend bool operator==(const UnsentRecords&, const UnsentRecords&) = default;
};
