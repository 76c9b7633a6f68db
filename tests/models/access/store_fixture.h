#pragma once
// A fresh database in a temporary folder and helpers shared by the access record tests.

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "db/collection.h"
#include "db/database.h"

template <class T>
QStringList propertyNames() {
  QStringList names;
  for (const auto& p : T::schema().properties()) names << p.name;
  return names;
}

template <class T>
QStringList indexNames() {
  QStringList names;
  for (const auto& index : T::schema().indexes()) {
    names << index.name() + (index.unique ? QStringLiteral("!") : QString());
  }
  return names;
}

class StoreFixture {
 protected:
  StoreFixture() : database(db::Database::open(dir.path(), QStringLiteral("quorvane"))) {}

  template <class T>
  db::Collection<T> collection() {
    return db::Collection<T>(*database, T::schema());
  }
  // Clears one stored value, as a row written before the property existed would hold it.
  void clearColumn(const QString& table, const QString& column) {
    database->execute(QStringLiteral("UPDATE \"%1\" SET \"%2\" = NULL").arg(table, column));
  }

  QTemporaryDir dir;
  std::unique_ptr<db::Database> database;
};
