/*
 * Turns a record type's schema into plain name lists, captures the error of a refused cloud row
 * and opens a new database for each test. The lists keep the schema's order, so comparing them
 * also checks the property positions.
 */
#pragma once
// Helpers shared by the staff record tests.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "db/collection.h"
#include "db/database.h"
#include "models/cloud_row_reader.h"

template <class T>
QStringList propertyNames() {
  QStringList names;
  for (const auto& p : T::schema().properties()) names << p.name;
  return names;
}

template <class T>
QStringList derivedPropertyNames() {
  QStringList names;
  for (const auto& p : T::schema().properties()) {
    if (p.derived) names << p.name;
  }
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

// Runs `read` and gives the error it raised; fails the test when it raised none.
inline std::optional<CloudRowError> rowError(const std::function<void()>& read) {
  // Catches this one error type; any other exception passes through to the test.
  try {
    read();
  } catch (const CloudRowError& e) {
    return e;
  }
  ADD_FAILURE() << "the row was accepted";
  return std::nullopt;
}

class StaffStoreFixture : public ::testing::Test {
 protected:
  StaffStoreFixture() : database(db::Database::open(dir.path(), QStringLiteral("quorvane"))) {}

  template <class T>
  db::Collection<T> collection() {
    return db::Collection<T>(*database, T::schema());
  }
  void clearColumn(const QString& table, const QString& column) {
    database->execute(QStringLiteral("UPDATE \"%1\" SET \"%2\" = NULL").arg(table, column));
  }

  // Must stay declared before database: the constructor needs its path, and members are destroyed
  // in reverse order, so the database is closed before its folder is removed.
  QTemporaryDir dir;
  std::unique_ptr<db::Database> database;
};
