/*
 * Opens the local store and keeps one handle to it. open() returns the kept handle or makes one
 * through openIn, whose LocalDatabase creates the collections and then upgrades the stored format.
 * The size ceiling is shared by all stores and read at each opening, so a change does not reach a
 * store already open.
 */
#include "services/local_database_service.h"

#include "db/format_upgrade.h"

namespace {
const QString kInstanceName = QStringLiteral("quorvane");

qint64& sizeCeilingBytes() {
  static qint64 held = LocalDatabaseService::kMaxSizeBytes;
  return held;
}
}

// database_ is declared before collections_, so it is set when they open on it and outlives them
// on destruction.
LocalDatabase::LocalDatabase(std::unique_ptr<db::Database> database)
    : database_(std::move(database)), collections_(LocalKinds::open(*database_)) {
  // A file written by an older version is brought to today's stored form before first use.
  QList<db::UpgradableCollection*> upgradable;
  forEachCollection([&](db::UpgradableCollection& collection) { upgradable.append(&collection); });
  db::upgradeFormat(*database_, upgradable);
}

LocalDatabaseService& LocalDatabaseService::instance() {
  static LocalDatabaseService service;
  return service;
}

std::unique_ptr<LocalDatabase> LocalDatabaseService::openIn(const QString& folder) {
  db::OpenOptions options;
  options.relaxedDurability = true;
  options.maxSizeBytes = sizeCeilingBytes();
  return std::make_unique<LocalDatabase>(db::Database::open(folder, kInstanceName, options));
}

LocalDatabase& LocalDatabaseService::open() {
  if (handle_) return *handle_;
  handle_ = openIn(db::Database::defaultDirectory());
  return *handle_;
}

void LocalDatabaseService::resetForTests() {
  if (!handle_) return;
  // References handed out by open() dangle once the handle is reset.
  handle_->closeAndDelete();
  handle_.reset();
}

void LocalDatabaseService::setMaxSizeBytesForBenchmarks(qint64 bytes) { sizeCeilingBytes() = bytes; }
