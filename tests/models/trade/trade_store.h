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
  // The first column of the first row, as text: what a record's stored form holds.
  QString rawText(const QString& sql) {
    db::Statement& s = db_->statement(sql);
    const QString text = s.step() ? s.columnText(0) : QString();
    s.reset();
    return text;
  }
  QByteArray rawBlob(const QString& sql) {
    db::Statement& s = db_->statement(sql);
    const QByteArray bytes = s.step() ? s.columnBlob(0) : QByteArray();
    s.reset();
    return bytes;
  }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<db::Database> db_;
};
