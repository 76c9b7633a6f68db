#pragma once
// What a table pull and a table push report beside their rows.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"

template <class T>
struct PullResult {
  QList<T> records;
  // The server's time before the first page: the next pull's cursor. None when the server
  // sent none.
  std::optional<DateTime> serverTime;
  // Rows that could not become records (unreadable, or without a usable key); each was logged.
  int skippedRows = 0;
};

// A row the database refused, left out so the rest of the push goes through.
struct RefusedCloudRow {
  QString table;
  QString key;
  // The database's code and message; never the row's contents.
  QString reason;
};

struct PushResult {
  int sentRows = 0;
  QList<RefusedCloudRow> refused;
};
