/*
 * Describes the stored form of a party's balance. It declares no key() and indexes owner and party
 * separately, so the schema itself does not tie the pair to one entry.
 */
#include "models/party_balance_entry.h"

const db::Schema<PartyBalanceEntry>& PartyBalanceEntry::schema() {
  using B = PartyBalanceEntry;
  // The 0.0 makes a missing balance read as nothing owed.
  static const auto schema = db::Schema<B>(QStringLiteral("PartyBalanceEntry"))
                                 .localId(&B::id)
                                 .text(QStringLiteral("ownerUid"), &B::ownerUid)
                                 .text(QStringLiteral("partyId"), &B::partyId)
                                 .real(QStringLiteral("balance"), &B::balance, 0.0)
                                 .dateTime(QStringLiteral("updatedAt"), &B::updatedAt)
                                 .index({QStringLiteral("ownerUid")})
                                 .index({QStringLiteral("partyId")});
  return schema;
}
