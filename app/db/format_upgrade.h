#pragma once
// Brings a file written by an older version to today's stored form when it is opened.

#include <QList>

#include "db/database.h"

namespace db {

// The stored form this version writes. Before 1, embedded lists were JSON text keyed by
// property name; from 1 on they are CBOR arrays keyed by field number.
inline constexpr int kCurrentFormatVersion = 1;

// A collection that can rewrite what an older version stored.
class UpgradableCollection {
 public:
  virtual ~UpgradableCollection() = default;
  // Rewrites every embedded list still held as JSON text; a list that does not parse refuses.
  virtual void convertJsonLists() = 0;
};

// Converts the collections of a file older than this version in one transaction, then stamps
// the version. A failure leaves the file as it was and raises.
void upgradeFormat(Database& db, const QList<UpgradableCollection*>& collections);

}  // namespace db
