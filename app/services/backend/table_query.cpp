/*
 * Collects the parts of a request on one table and sends it, with filters, order, limit and write
 * options rendered as URL parameters by encodedQuery(). Reads and writes work on a copy of the
 * query; most go through sendForRows(), which checks for a database error and splits the answer
 * into rows, server time and unapplied keys. Paged reads use readPageText() instead, which parses
 * only the last row when it can. The paging methods build on one another, down to
 * fetchPageTextsWithServerTime(), which holds the loop. The client is kept by pointer and must
 * outlive the query and its tasks.
 */
#include "services/backend/table_query.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/backend/backend_json.h"
#include "services/backend/json_array_outline.h"

namespace {

QByteArray encode(const QString& text) { return QUrl::toPercentEncoding(text); }

// Built locally with the gateway's code and status 406, so callers handle one kind of error
// whether the gateway or this class counted the rows.
DatabaseError notOneRow(qsizetype count) {
  return DatabaseError(QString::fromLatin1(TableQuery::kNotOneRowCode),
                       QStringLiteral("Exactly one row was asked for"),
                       QStringLiteral("The result contains %1 rows").arg(count), {}, 406);
}

}  // namespace

TableQuery::TableQuery(BackendClient& client, QString table)
    : client_(&client), table_(std::move(table)) {}

TableQuery& TableQuery::select(QString columns) {
  select_ = std::move(columns);
  return *this;
}

// Null, arrays and objects throw. That is why eq() handles null before it gets here, and why neq()
// and the comparisons reject it.
QString TableQuery::filterText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double number = value.toDouble();
      // Whole numbers within the exact range of a double go without a fraction or exponent.
      constexpr double kExact = 9007199254740992.0;  // 2^53
      // 3.0 is sent as "3". The range check comes first and also keeps the cast to qint64 within
      // bounds.
      if (std::abs(number) <= kExact && std::trunc(number) == number) {
        return QString::number(static_cast<qint64>(number));
      }
      // 17 significant digits are enough to read back the same double; 0.1 becomes
      // "0.10000000000000001".
      return QString::number(number, 'g', 17);
    }
    default:
      throw ArgumentError(QStringLiteral("A filter value must be text, a number or a boolean."));
  }
}

QString TableQuery::inListText(const QJsonArray& values) {
  // Each element quoted, so commas, parentheses and quotes inside values stay values.
  QStringList items;
  for (const QJsonValue& value : values) {
    QString text = filterText(value);
    // Backslashes must be doubled before quotes are escaped; the other way round, the backslash
    // added before a quote would be doubled too and the quote would end the element.
    text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    text.replace(QLatin1String("\""), QLatin1String("\\\""));
    items << QLatin1Char('"') + text + QLatin1Char('"');
  }
  // The values "a,b" and 3 give ("a,b","3"); an empty list gives "()".
  return QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')');
}

TableQuery& TableQuery::filter(const QString& column, const QString& op, const QJsonValue& value) {
  // The operator goes in front of the value: column "price" with "gt" and 5 is sent as price=gt.5.
  // Filters are appended, never replaced, so a gte and an lt on the same column form a range.
  filters_.append({column, op + QLatin1Char('.') + filterText(value)});
  return *this;
}

TableQuery& TableQuery::eq(const QString& column, const QJsonValue& value) {
  // Null has its own expression, without a value text.
  if (value.isNull()) {
    filters_.append({column, QStringLiteral("is.null")});
    return *this;
  }
  return filter(column, QStringLiteral("eq"), value);
}

TableQuery& TableQuery::neq(const QString& column, const QJsonValue& value) {
  return filter(column, QStringLiteral("neq"), value);
}
TableQuery& TableQuery::gt(const QString& column, const QJsonValue& value) {
  return filter(column, QStringLiteral("gt"), value);
}
TableQuery& TableQuery::gte(const QString& column, const QJsonValue& value) {
  return filter(column, QStringLiteral("gte"), value);
}
TableQuery& TableQuery::lt(const QString& column, const QJsonValue& value) {
  return filter(column, QStringLiteral("lt"), value);
}
TableQuery& TableQuery::lte(const QString& column, const QJsonValue& value) {
  return filter(column, QStringLiteral("lte"), value);
}
TableQuery& TableQuery::gte(const QString& column, const DateTime& value) {
  return filter(column, QStringLiteral("gte"), value.toCloudText());
}

TableQuery& TableQuery::in(const QString& column, const QJsonArray& values) {
  // Appended directly because filter() would pass the list to filterText(), which takes single
  // values only.
  filters_.append({column, QStringLiteral("in.") + inListText(values)});
  return *this;
}

TableQuery& TableQuery::in(const QString& column, const QStringList& values) {
  return in(column, QJsonArray::fromStringList(values));
}

TableQuery& TableQuery::order(const QString& column, bool ascending,
                              std::optional<bool> nullsFirst) {
  // Each call adds a lower-ranking sort term, such as "name.desc.nullslast". Without nullsFirst
  // the term says nothing about nulls.
  QString term = column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
  if (nullsFirst)
    term += *nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast");
  order_ << term;
  return *this;
}

TableQuery& TableQuery::limit(int rows) {
  limit_ = rows;
  return *this;
}

// Names and values are encoded one by one, so an "&" or "=" inside a value cannot split a
// parameter. Selecting "*" with a filter on name "a b" and limit 5 gives
// select=%2A&name=eq.a%20b&limit=5. Unset options are left out altogether.
QByteArray TableQuery::encodedQuery() const {
  QByteArrayList parts;
  if (!select_.isEmpty()) parts << "select=" + encode(select_);
  for (const auto& [column, expression] : filters_) {
    parts << encode(column) + '=' + encode(expression);
  }
  if (!order_.isEmpty()) parts << "order=" + encode(order_.join(QLatin1Char(',')));
  if (limit_) parts << "limit=" + QByteArray::number(*limit_);
  if (upsert_) parts << "upsert=update";
  if (!onConflict_.isEmpty()) parts << "conflict=" + encode(onConflict_);
  if (returnRows_) parts << "returning=rows";
  return parts.join('&');
}

QCoro::Task<QJsonArray> TableQuery::send(TableQuery query, QByteArray method, QByteArray body) {
  TableRows answer = co_await sendForRows(std::move(query), std::move(method), std::move(body));
  co_return answer.rows;
}

// The query is taken by value, so the caller's query may be gone before the answer arrives.
QCoro::Task<TableRows> TableQuery::sendForRows(TableQuery query, QByteArray method,
                                               QByteArray body) {
  QUrl url = query.client_->endpointUrl(QStringLiteral("/api/tables/") + query.table_);
  // The text is already encoded; StrictMode keeps its escapes as they are.
  url.setQuery(QString::fromLatin1(query.encodedQuery()), QUrl::StrictMode);
  HttpRequest request{method, url, {}, body};
  request.addHeader("Content-Type", "application/json");
  request.addHeader("Accept", "application/json");
  const HttpResponse response = co_await query.client_->sendAuthorized(request);
  BackendClient::throwIfDatabaseError(response);
  const QJsonValue json = BackendJson::parse(response.body);
  const QByteArray serverTime = response.header("X-Server-Time");
  QStringList notApplied;
  // The keys are read from an object answer and the rows from an array answer, so at most one of
  // the two is filled. toObject() on an array gives an empty object, hence no keys.
  for (const QJsonValue& key : json.toObject().value(QStringLiteral("not_applied")).toArray()) {
    notApplied.append(key.toString());
  }
  co_return TableRows{
      json.isArray() ? json.toArray() : QJsonArray(),
      serverTime.isEmpty() ? std::nullopt : DateTime::parse(QString::fromLatin1(serverTime)),
      std::move(notApplied)};
}

QCoro::Task<TablePageText> TableQuery::readPageText(TableQuery query) {
  QUrl url = query.client_->endpointUrl(QStringLiteral("/api/tables/") + query.table_);
  url.setQuery(QString::fromLatin1(query.encodedQuery()), QUrl::StrictMode);
  HttpRequest request{"GET", url, {}, {}};
  request.addHeader("Content-Type", "application/json");
  request.addHeader("Accept", "application/json");
  const HttpResponse response = co_await query.client_->sendAuthorized(request);
  BackendClient::throwIfDatabaseError(response);
  const QByteArray serverTime = response.header("X-Server-Time");
  TablePageText page{
      response.body,
      0,
      {},
      serverTime.isEmpty() ? std::nullopt : DateTime::parse(QString::fromLatin1(serverTime))};
  // Counts the rows and finds the last one without building JSON for the whole page. lastEnd lies
  // just past the last row, so the difference is its length.
  if (const std::optional<JsonArrayOutline> outline = outlineJsonArray(page.rows)) {
    page.rowCount = outline->count;
    if (outline->count > 0) {
      const qsizetype length = outline->lastEnd - outline->lastStart;
      page.lastRow = BackendJson::parse(page.rows.mid(outline->lastStart, length)).toObject();
    }
    co_return page;
  }
  // Not an array, or one that does not close: read whole here, as any answer is.
  const QJsonArray rows = rowsOf(page.rows);
  page.rowCount = rows.size();
  if (!rows.isEmpty()) page.lastRow = rows.last().toObject();
  // Keeps the promise that rows holds a JSON array, also when the answer was some other JSON
  // value.
  if (rows.isEmpty()) page.rows = "[]";
  co_return page;
}

QJsonArray TableQuery::rowsOf(const QByteArray& text) {
  const QJsonValue json = BackendJson::parse(text);
  return json.isArray() ? json.toArray() : QJsonArray();
}

QCoro::Task<QJsonArray> TableQuery::execute() const { return send(*this, "GET", {}); }

QCoro::Task<TableRows> TableQuery::executeWithServerTime() const {
  return sendForRows(*this, "GET", {});
}

QCoro::Task<QJsonObject> TableQuery::single() const {
  const QJsonArray rows = co_await send(*this, "GET", {});
  // No limit is added to the request, so the count in the error covers what the query's own limit
  // let through.
  if (rows.size() != 1) throw notOneRow(rows.size());
  co_return rows.first().toObject();
}

QCoro::Task<std::optional<QJsonObject>> TableQuery::maybeSingle() const {
  const QJsonArray rows = co_await send(*this, "GET", {});
  if (rows.size() > 1) throw notOneRow(rows.size());
  if (rows.isEmpty()) co_return std::nullopt;
  co_return rows.first().toObject();
}

QCoro::Task<QJsonArray> TableQuery::fetchAllPaged(QString keyColumn, int pageSize) const {
  QStringList keys{keyColumn};
  TableRows all = co_await fetchAllPagedWithServerTime(keys, pageSize);
  co_return all.rows;
}

QCoro::Task<TableRows> TableQuery::fetchAllPagedWithServerTime(QStringList keyColumns,
                                                               int pageSize) const {
  TableRows all;
  all.serverTime = co_await fetchPagesWithServerTime(std::move(keyColumns), pageSize,
                                                     [&all](const TableRows& page) {
                                                       for (const QJsonValue& row : page.rows)
                                                         all.rows.append(row);
                                                     });
  co_return all;
}

QCoro::Task<std::optional<DateTime>> TableQuery::fetchPagesWithServerTime(
    QStringList keyColumns, int pageSize, std::function<void(const TableRows& page)> onPage,
    QJsonArray startAfter) const {
  return fetchPageTextsWithServerTime(
      std::move(keyColumns), pageSize,
      [onPage = std::move(onPage)](TablePageText& page) {
        // Parses each page just before handing it on; the text goes with the page.
        onPage(TableRows{rowsOf(page.rows), page.serverTime});
      },
      std::move(startAfter));
}

// The query must stay alive until the task ends, because each page is built from a fresh copy of
// it. A limit set on it gives way to pageSize. The selected columns must include the key columns,
// since the position is read from the last row. Example with keys a,b and page size 2 over
// (1,1),(1,2),(1,3),(2,1): the first page ends at (1,2); a=1 and b>2 gives (1,3), a short page;
// a>1 gives (2,1), short at the top level, and the read ends.
QCoro::Task<std::optional<DateTime>> TableQuery::fetchPageTextsWithServerTime(
    QStringList keyColumns, int pageSize, std::function<void(TablePageText& page)> onPage,
    QJsonArray startAfter) const {
  if (pageSize <= 0) throw ArgumentError(QStringLiteral("The page size must be positive."));
  if (keyColumns.isEmpty()) throw ArgumentError(QStringLiteral("Paging needs a key column."));
  const qsizetype width = keyColumns.size();
  // The key of the last row read, and the column from which the next page reads on: the rows
  // equal to `last` in every column before `level` and greater in column `level`, ordered by
  // the columns from `level` on. Level -1 is the first page, which has no key filter.
  QList<QJsonValue> last;
  qsizetype level = -1;
  if (!startAfter.isEmpty()) {
    if (startAfter.size() != width) {
      throw ArgumentError(QStringLiteral("A start key needs one value per key column."));
    }
    for (const QJsonValue& key : startAfter) last.append(key);
    // Starts at the deepest level, just as after a full page that ended at this key.
    level = width - 1;
  }
  const auto pageQuery = [&]() {
    TableQuery page = *this;
    page.order_.clear();
    // Columns before `level` are fixed by equality, so only the rest need ordering.
    const qsizetype from = level < 0 ? 0 : level;
    for (qsizetype column = from; column < width; ++column) page.order(keyColumns[column]);
    page.limit(pageSize);
    if (level >= 0) {
      for (qsizetype column = 0; column < level; ++column)
        page.eq(keyColumns[column], last[column]);
      page.gt(keyColumns[level], last[level]);
    }
    return page;
  };
  std::optional<QCoro::Task<TablePageText>> pending = readPageText(pageQuery());
  std::optional<DateTime> serverTime;
  bool first = true;
  while (pending) {
    TablePageText page = co_await std::move(*pending);
    // Empties the slot of the awaited task; unless another page is asked for below, the loop ends.
    pending.reset();
    if (first) serverTime = page.serverTime;
    first = false;
    bool more = true;
    // A full page may have more behind it, so the position moves to its last row. A short page
    // leaves `last` alone: the next level up needs only the leading columns, which the rows just
    // read share.
    if (page.rowCount >= pageSize) {
      last.clear();
      for (const QString& column : keyColumns) {
        const QJsonValue key = page.lastRow.value(column);
        // A null or missing key gives no place to read on from, so the read stops with an error
        // before this page is handed over.
        if (key.isNull() || key.isUndefined()) {
          throw ArgumentError(QStringLiteral("Paging needs a non-null key column: ") + column);
        }
        last.append(key);
      }
      level = width - 1;
    } else if (level <= 0) {
      // A short page ends this level: read on one column further up, or stop at the top.
      more = false;
    } else {
      // With three key columns, a short page at level 2 is followed by one with the first column
      // equal and the second greater. An empty page moves up in the same way.
      --level;
    }
    // Asked for before onPage runs, so the wait overlaps the caller's work. `last` and `level`
    // must be final by now, and onPage is free to take the page's text.
    if (more) pending = readPageText(pageQuery());
    page.serverTime = serverTime;
    onPage(page);
  }
  co_return serverTime;
}

QList<QJsonArray> TableQuery::chunked(const QJsonArray& rows, int chunkSize) {
  if (chunkSize <= 0) throw ArgumentError(QStringLiteral("The chunk size must be positive."));
  QList<QJsonArray> chunks;
  for (qsizetype start = 0; start < rows.size(); start += chunkSize) {
    QJsonArray chunk;
    // The last chunk is cut at the end of the rows: 5 rows in chunks of 2 give 2, 2 and 1. No rows
    // give no chunks.
    const qsizetype end = std::min<qsizetype>(rows.size(), start + chunkSize);
    for (qsizetype index = start; index < end; ++index) chunk.append(rows.at(index));
    chunks.append(chunk);
  }
  return chunks;
}

QCoro::Task<QJsonArray> TableQuery::upsert(QJsonArray rows, QString onConflict,
                                           bool returnRows) const {
  TableQuery query = *this;
  // A write sends no select parameter; clearing the copy leaves this query's own columns
  // untouched.
  query.select_.clear();
  query.onConflict_ = onConflict;
  query.upsert_ = true;
  query.returnRows_ = returnRows;
  return send(std::move(query), "POST", BackendJson::compact(rows));
}

QCoro::Task<QStringList> TableQuery::upsertListingNotApplied(QJsonArray rows,
                                                            QString onConflict) const {
  TableQuery query = *this;
  query.select_.clear();
  query.onConflict_ = onConflict;
  query.upsert_ = true;
  // Goes to sendForRows() directly because send() passes on the rows alone and would lose the
  // unapplied keys.
  const TableRows answer =
      co_await sendForRows(std::move(query), "POST", BackendJson::compact(rows));
  co_return answer.notApplied;
}

// Leaves the upsert flag unset, which in the request is what sets an insert apart from upsert():
// both POST the rows as a JSON array.
QCoro::Task<QJsonArray> TableQuery::insert(QJsonArray rows, bool returnRows) const {
  TableQuery query = *this;
  query.select_.clear();
  query.returnRows_ = returnRows;
  return send(std::move(query), "POST", BackendJson::compact(rows));
}

QCoro::Task<QJsonArray> TableQuery::remove(bool returnRows) const {
  // The copy carries the filters along, and they alone name the rows to delete, as the body is
  // empty.
  TableQuery query = *this;
  query.select_.clear();
  query.returnRows_ = returnRows;
  return send(std::move(query), "DELETE", {});
}
