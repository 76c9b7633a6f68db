#pragma once
// What a table pull and a table push report beside their rows.

#include <QJsonArray>
#include <QList>
#include <QString>
#include <functional>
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

// Where a page of a paged pull ended: the page key of its last row (empty for an empty page),
// from which an interrupted pull can read on, and the server time of the pull's first page.
struct PulledPageEnd {
  QJsonArray afterKey;
  std::optional<DateTime> serverTime;
};

// A pull that hands each page's records on as it comes instead of keeping them, so a large
// table is never held whole. `onPage` may take the records.
template <class T>
struct PullPages {
  std::function<void(QList<T>& records, const PulledPageEnd& end)> onPage;
  // Reads from the first row after this page key; empty reads from the first row.
  QJsonArray startAfter;
};

// A row the database refused, left out so the rest of the push goes through.
struct RefusedCloudRow {
  QString table;
  QString key;
  // The database's code and message; never the row's contents.
  QString reason;
};

// A row the cloud did not apply because it holds a newer copy or a deletion of it; what it holds
// comes back in the pull.
struct NotAppliedCloudRow {
  QString table;
  QString key;
};

struct PushResult {
  int sentRows = 0;
  QList<RefusedCloudRow> refused;
  QList<NotAppliedCloudRow> notApplied;
};
