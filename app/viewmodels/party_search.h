#pragma once
// The purchases page's search and the purchase a party's form opens on.

#include <QList>
#include <QString>
#include <optional>

#include "models/party.h"
#include "models/purchase.h"

// The query trimmed and lower-cased; a blank one matches every party.
bool partyMatchesQuery(const Party& party, const QString& query);

// The party's live purchase with the highest receipt number (the first such in held order).
std::optional<Purchase> latestPartyPurchase(const QList<Purchase>& purchases,
                                            const QString& partyId);
// The number a party's next purchase gets: its highest receipt number plus one.
qint64 nextPartyPurchaseNumber(const QList<Purchase>& purchases, const QString& partyId);
