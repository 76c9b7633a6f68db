#include "db/format_upgrade.h"

#include "db/database_error.h"

namespace db {

void upgradeFormat(Database& db, const QList<UpgradableCollection*>& collections) {
  if (db.formatVersion() >= kCurrentFormatVersion) return;
  try {
    db.write([&] {
      for (UpgradableCollection* collection : collections) collection->convertJsonLists();
      db.setFormatVersion(kCurrentFormatVersion);
    });
  } catch (const DatabaseError& e) {
    throw DatabaseError(QStringLiteral("Cannot convert %1 to the current format; it was left "
                                       "as it was: %2")
                            .arg(db.path(), e.message()));
  }
}

}  // namespace db
