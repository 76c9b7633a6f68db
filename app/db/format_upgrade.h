#pragma once
// Brings a file written by an older version to today's stored form when it is opened.

#include <QList>

#include "db/database.h"

namespace db {

// The stored form this version writes. Before 1, embedded lists were JSON text keyed by
// property name; from 1 on they are CBOR arrays keyed by field number. From 2 on, sale and
// stock movement keys are kept as bytes, a movement's source line as a short form and a sale's
// batch summary is no longer stored. From 3 on, a sale's and a stock movement's owner, customer,
// item and audit ids are kept as bytes too (when they are UUIDs). From 4 on, an outbox row keeps
// what its change wrote only while it is open, and names the entity an open row is about.
inline constexpr int kCurrentFormatVersion = 4;

// A collection that can rewrite what an older version stored.
class UpgradableCollection {
 public:
  virtual ~UpgradableCollection() = default;
  // Rewrites every embedded list still held as JSON text; a list that does not parse refuses.
  virtual void convertJsonLists() = 0;
  // Rewrites every record in today's stored form when the kind's form changed after
  // `fileVersion`; gives how many records were rewritten.
  virtual qint64 rewriteStoredForm(int fileVersion) = 0;
};

// Converts the collections of a file older than this version in one transaction, then stamps
// the version, and gives the space freed back to the file system when records were rewritten.
// A failure leaves the file as it was and raises.
void upgradeFormat(Database& db, const QList<UpgradableCollection*>& collections);

}  // namespace db
