#pragma once
// A fresh database in a temporary folder for the trade-record tests, with raw SQL access to
// leave a row as an older or foreign writer would have.

#include <QTemporaryDir>
#include <memory>

#include "db/collection.h"
#include "db/database.h"

class TradeStore {
 public:
  TradeStore() : db_(db::Database::open(dir_.path(), QStringLiteral("quorvane"))) {}

  db::Database& db() { return *db_; }
  template <class K>
  db::Collection<K> collection() {
    return db::Collection<K>(*db_, K::schema());
  }
  void raw(const QString& sql) { db_->execute(sql); }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<db::Database> db_;
};
