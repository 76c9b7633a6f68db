/*
 * Matches parties against a typed query, and scans the held purchases to find a party's latest one
 * and the receipt number that follows it.
 */
#include "viewmodels/party_search.h"

bool partyMatchesQuery(const Party& party, const QString& query) {
  const QString needle = query.trimmed().toLower();
  if (needle.isEmpty()) return true;
  return party.name.toLower().contains(needle) || party.phone.toLower().contains(needle);
}

std::optional<Purchase> latestPartyPurchase(const QList<Purchase>& purchases,
                                            const QString& partyId) {
  const Purchase* latest = nullptr;
  for (const Purchase& purchase : purchases) {
    if (purchase.deleted || purchase.partyId != partyId) continue;
    // The strict comparison keeps the earlier purchase when two share a receipt number.
    if (!latest || purchase.receiptNo > latest->receiptNo) latest = &purchase;
  }
  if (!latest) return std::nullopt;
  return *latest;
}

qint64 nextPartyPurchaseNumber(const QList<Purchase>& purchases, const QString& partyId) {
  const std::optional<Purchase> latest = latestPartyPurchase(purchases, partyId);
  // A party without live purchases starts at 1; one with live receipts 3 and 5 gets 6.
  return (latest ? latest->receiptNo : 0) + 1;
}
