#pragma once
// What a changeset needs to know of a table: how many columns it has and which form its key.

#include <QByteArray>
#include <QStringList>

namespace db {

struct TableShape {
  int columns = 0;
  // Per column, its place in the primary key (1, 2, …) or 0 outside it, as table_info gives it.
  QByteArray keyOrdinals;
  // The key's columns in table order.
  QStringList keyNames;

  bool hasKey() const { return !keyNames.isEmpty(); }
};

}  // namespace db
