#pragma once
// A request on one table at /api/tables/<table>: filters, order and limit, then a select,
// upsert, insert or delete. Built as a value and copied into the request, so a query can be kept
// and run later.

#include <qcoro/qcorotask.h>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/date_time.h"

class BackendClient;

// The rows of a read and the server's time of it: every row the server commits later is stamped
// at or after that time, so it is a safe cursor for the next read. None when the server sent no
// time.
struct TableRows {
  QJsonArray rows;
  std::optional<DateTime> serverTime;
  // Keys of written rows the cloud did not apply: it holds a newer copy or a deletion of each.
  QStringList notApplied;
};

// A page of a paged read as it came: what paging needs from it (its row count and last row)
// read at once, its rows left as JSON text for the caller to read where it likes.
struct TablePageText {
  QByteArray rows;  // a JSON array of row objects
  qsizetype rowCount = 0;
  QJsonObject lastRow;
  std::optional<DateTime> serverTime;
};

class TableQuery {
 public:
  // The gateway's code for "not exactly one row", also used by single() and maybeSingle().
  static constexpr const char* kNotOneRowCode = "QV103";

  TableQuery(BackendClient& client, QString table);

  // Columns to return, comma-separated; "*" for all.
  TableQuery& select(QString columns = QStringLiteral("*"));
  TableQuery& eq(const QString& column, const QJsonValue& value);
  TableQuery& neq(const QString& column, const QJsonValue& value);
  TableQuery& gt(const QString& column, const QJsonValue& value);
  TableQuery& gte(const QString& column, const QJsonValue& value);
  TableQuery& lt(const QString& column, const QJsonValue& value);
  TableQuery& lte(const QString& column, const QJsonValue& value);
  // Times are sent as UTC text with microseconds.
  TableQuery& gte(const QString& column, const DateTime& value);
  TableQuery& in(const QString& column, const QJsonArray& values);
  TableQuery& in(const QString& column, const QStringList& values);
  TableQuery& order(const QString& column, bool ascending = true,
                    std::optional<bool> nullsFirst = std::nullopt);
  TableQuery& limit(int rows);

  // Every matching row.
  QCoro::Task<QJsonArray> execute() const;
  QCoro::Task<TableRows> executeWithServerTime() const;
  // Exactly one row; DatabaseError kNotOneRowCode when there are none or several.
  QCoro::Task<QJsonObject> single() const;
  // At most one row; DatabaseError kNotOneRowCode when there are several.
  QCoro::Task<std::optional<QJsonObject>> maybeSingle() const;
  // Every matching row, in pages ordered by a unique, non-null key column: each page asks for
  // the rows after the last key seen, until a page comes back short. Replaces any order.
  QCoro::Task<QJsonArray> fetchAllPaged(QString keyColumn, int pageSize = 1000) const;
  // The same over a key of several columns that is unique within the filters, such as
  // "customer_key","item_id". The gateway has only AND filters, so after a full page it reads on
  // from the last key column by column: first the rows that share every column but the last
  // and are greater in it, then one column further up, and so on. The server time is that of
  // the first page.
  QCoro::Task<TableRows> fetchAllPagedWithServerTime(QStringList keyColumns,
                                                     int pageSize = 1000) const;
  // The same pages handed to `onPage` one by one instead of kept, so a caller can turn each
  // into records and let its JSON go; the next page is already asked for while `onPage` runs.
  // Each page comes with the server time of the first page, which is also returned. With
  // `startAfter` (a key, column by column) the read starts at the first row after that key, as
  // if a full page had ended there.
  QCoro::Task<std::optional<DateTime>> fetchPagesWithServerTime(
      QStringList keyColumns, int pageSize, std::function<void(const TableRows& page)> onPage,
      QJsonArray startAfter = {}) const;
  // The same with each page's rows left unread, so that a caller can read them on another
  // thread; `onPage` may take the text.
  QCoro::Task<std::optional<DateTime>> fetchPageTextsWithServerTime(
      QStringList keyColumns, int pageSize, std::function<void(TablePageText& page)> onPage,
      QJsonArray startAfter = {}) const;
  // A page's rows read from its text: an answer that is not an array has none. Throws
  // BackendError when the text is not JSON.
  static QJsonArray rowsOf(const QByteArray& text);

  // Rows whose conflict key exists are updated with the sent columns. onConflict lists the
  // key columns, comma-separated; empty means the primary key. The answer holds the stored
  // rows only when returnRows is set.
  QCoro::Task<QJsonArray> upsert(QJsonArray rows, QString onConflict = {},
                                 bool returnRows = false) const;
  // The same, answering the keys of the rows the cloud did not apply because it holds a newer
  // copy or a deletion of them (their stored rows come back in the next pull).
  QCoro::Task<QStringList> upsertListingNotApplied(QJsonArray rows, QString onConflict = {}) const;
  // The rows cut into requests of at most chunkSize rows, in order.
  static QList<QJsonArray> chunked(const QJsonArray& rows, int chunkSize);
  // Plain insert: an existing key is a DatabaseError "23505".
  QCoro::Task<QJsonArray> insert(QJsonArray rows, bool returnRows = false) const;
  // Deletes the rows the filters match; the gateway refuses a delete without filters.
  QCoro::Task<QJsonArray> remove(bool returnRows = false) const;

  // The query part of the URL as it would be sent; for tests and diagnostics.
  QByteArray encodedQuery() const;

  static QString filterText(const QJsonValue& value);
  static QString inListText(const QJsonArray& values);

 private:
  TableQuery& filter(const QString& column, const QString& op, const QJsonValue& value);
  static QCoro::Task<QJsonArray> send(TableQuery query, QByteArray method, QByteArray body);
  static QCoro::Task<TableRows> sendForRows(TableQuery query, QByteArray method, QByteArray body);
  static QCoro::Task<TablePageText> readPageText(TableQuery query);

  BackendClient* client_;
  QString table_;
  QString select_ = QStringLiteral("*");
  QList<QPair<QString, QString>> filters_;
  QStringList order_;
  std::optional<int> limit_;
  // Write options, sent as query parameters of the gateway's own.
  QString onConflict_;
  bool upsert_ = false;
  bool returnRows_ = false;
};
