#pragma once
// The keys a sync run merged, per cloud table ("sales", "items", ...), so the business state
// re-reads only those rows.

#include <QMap>
#include <QString>
#include <QStringList>

struct MergedKeys {
  QMap<QString, QStringList> byTable;

  void add(const QString& table, const QString& key) { byTable[table].append(key); }
  bool isEmpty() const { return byTable.isEmpty(); }

  friend bool operator==(const MergedKeys&, const MergedKeys&) = default;
};
