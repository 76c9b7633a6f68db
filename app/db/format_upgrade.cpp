/*
 * Runs every collection's conversion and the version stamp in one write transaction, then rebuilds
 * the file outside it, since VACUUM cannot run inside a transaction.
 */
#include "db/format_upgrade.h"

#include "db/database_error.h"

namespace db {

void upgradeFormat(Database& db, const QList<UpgradableCollection*>& collections) {
  const int fileVersion = db.formatVersion();
  if (fileVersion >= kCurrentFormatVersion) return;
  qint64 rewritten = 0;
  try {
    db.write([&] {
      for (UpgradableCollection* collection : collections) collection->convertJsonLists();
      for (UpgradableCollection* collection : collections) {
        rewritten += collection->rewriteStoredForm(fileVersion);
      }
      // Stamped in the same transaction, so a failed conversion also keeps the old version number
      // and the next upgradeFormat call tries again.
      db.setFormatVersion(kCurrentFormatVersion);
    });
  } catch (const DatabaseError& e) {
    throw DatabaseError(QStringLiteral("Cannot convert %1 to the current format; it was left "
                                       "as it was: %2")
                            .arg(db.path(), e.message()));
  }
  // The old forms' pages are free now; the file only shrinks when it is rebuilt.
  if (rewritten > 0) db.execute(QStringLiteral("VACUUM"));
}

}  // namespace db
