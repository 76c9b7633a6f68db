#pragma once
// Opens the one local database of the process with all of its collections and keeps it open
// for the life of the process.

#include <QString>
#include <memory>

#include "db/collection.h"
#include "db/database.h"
#include "models/app_setting.h"
#include "models/business_mutation_outbox.h"

// The open database and its collections, in the order they are opened.
class LocalDatabase {
 public:
  explicit LocalDatabase(std::unique_ptr<db::Database> database);
  LocalDatabase(const LocalDatabase&) = delete;
  LocalDatabase& operator=(const LocalDatabase&) = delete;

  db::Database& database() { return *database_; }
  // Runs `work` in one write transaction (a savepoint when one is already open).
  template <class Work>
  decltype(auto) write(Work&& work) {
    return database_->write(std::forward<Work>(work));
  }

  db::Collection<AppSetting>& appSettings() { return appSettings_; }
  db::Collection<BusinessMutationOutbox>& businessMutationOutboxs() {
    return businessMutationOutboxs_;
  }

  // Closes the file and deletes it; for tests that need a fresh store.
  void closeAndDelete() { database_->closeAndDelete(); }

 private:
  std::unique_ptr<db::Database> database_;
  db::Collection<AppSetting> appSettings_;
  db::Collection<BusinessMutationOutbox> businessMutationOutboxs_;
};

class LocalDatabaseService {
 public:
  static constexpr qint64 kMaxSizeBytes = qint64(1024) * 1024 * 1024;

  static LocalDatabaseService& instance();

  // The kept handle; on the first call opens "quorvane" in the application-support directory.
  // A failed open keeps nothing, so a later call tries again.
  LocalDatabase& open();
  bool isOpen() const { return handle_ != nullptr; }

  // Closes and deletes the database file and forgets the handle. Tests only.
  void resetForTests();

 private:
  LocalDatabaseService() = default;
  std::unique_ptr<LocalDatabase> handle_;
};
