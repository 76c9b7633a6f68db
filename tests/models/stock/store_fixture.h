#pragma once
// A fresh database with one collection of a record kind, for the stored-form tests.

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "db/collection.h"
#include "db/database.h"

template <class K>
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    db = db::Database::open(dir.path(), QStringLiteral("quorvane"));
    collection = std::make_unique<db::Collection<K>>(*db, K::schema());
  }

  // Writes raw SQL, as an older version or a foreign writer would have left the file.
  void raw(const QString& sql) { db->execute(sql); }

  static QStringList propertyNames() {
    QStringList names;
    for (const auto& p : K::schema().properties()) names << p.name;
    return names;
  }
  static QStringList indexNames() {
    QStringList names;
    for (const auto& i : K::schema().indexes()) names << i.name() + (i.unique ? "!" : "");
    return names;
  }
  static int number(const char* property) {
    return K::schema().indexOf(QString::fromLatin1(property));
  }

  QTemporaryDir dir;
  std::unique_ptr<db::Database> db;
  std::unique_ptr<db::Collection<K>> collection;
};
