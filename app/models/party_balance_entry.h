#pragma once
// The stored balance of one party for one owner. It has no key of its own: the local store
// reads an owner's entries, tells them apart by party and rewrites or removes them by local id.

#include <QString>

#include "core/date_time.h"
#include "db/codecs.h"
#include "db/schema.h"

struct PartyBalanceEntry {
  qint64 id = db::kAutoIncrement;
  QString ownerUid;
  QString partyId;
  // Positive when the business owes the party money.
  double balance = 0;
  DateTime updatedAt = DateTime::defaultNow();

  static const db::Schema<PartyBalanceEntry>& schema();
  friend bool operator==(const PartyBalanceEntry&, const PartyBalanceEntry&) = default;
};
