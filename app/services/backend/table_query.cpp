#include "services/backend/table_query.h"

#include <QUrl>
#include <cmath>

#include "core/errors.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/backend/backend_json.h"

namespace {

QByteArray encode(const QString& text) { return QUrl::toPercentEncoding(text); }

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
      if (std::abs(number) <= kExact && std::trunc(number) == number) {
        return QString::number(static_cast<qint64>(number));
      }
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
    text.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    text.replace(QLatin1String("\""), QLatin1String("\\\""));
    items << QLatin1Char('"') + text + QLatin1Char('"');
  }
  return QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')');
}

TableQuery& TableQuery::filter(const QString& column, const QString& op, const QJsonValue& value) {
  filters_.append({column, op + QLatin1Char('.') + filterText(value)});
  return *this;
}

TableQuery& TableQuery::eq(const QString& column, const QJsonValue& value) {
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
  filters_.append({column, QStringLiteral("in.") + inListText(values)});
  return *this;
}

TableQuery& TableQuery::in(const QString& column, const QStringList& values) {
  return in(column, QJsonArray::fromStringList(values));
}

TableQuery& TableQuery::order(const QString& column, bool ascending,
                              std::optional<bool> nullsFirst) {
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
  QUrl url = query.client_->endpointUrl(QStringLiteral("/api/tables/") + query.table_);
  url.setQuery(QString::fromLatin1(query.encodedQuery()), QUrl::StrictMode);
  HttpRequest request{method, url, {}, body};
  request.addHeader("Content-Type", "application/json");
  request.addHeader("Accept", "application/json");
  const HttpResponse response = co_await query.client_->sendAuthorized(request);
  BackendClient::throwIfDatabaseError(response);
  const QJsonValue json = BackendJson::parse(response.body);
  co_return json.isArray() ? json.toArray() : QJsonArray();
}

QCoro::Task<QJsonArray> TableQuery::execute() const { return send(*this, "GET", {}); }

QCoro::Task<QJsonObject> TableQuery::single() const {
  const QJsonArray rows = co_await send(*this, "GET", {});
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
  if (pageSize <= 0) throw ArgumentError(QStringLiteral("The page size must be positive."));
  const TableQuery base = *this;
  QJsonArray all;
  std::optional<QJsonValue> lastKey;
  while (true) {
    TableQuery page = base;
    page.order_.clear();
    page.order(keyColumn).limit(pageSize);
    if (lastKey) page.gt(keyColumn, *lastKey);
    const QJsonArray rows = co_await send(page, "GET", {});
    for (const QJsonValue& row : rows) all.append(row);
    if (rows.size() < pageSize) break;
    const QJsonValue key = rows.last().toObject().value(keyColumn);
    if (key.isNull() || key.isUndefined()) {
      throw ArgumentError(QStringLiteral("Paging needs a non-null key column: ") + keyColumn);
    }
    lastKey = key;
  }
  co_return all;
}

QCoro::Task<QJsonArray> TableQuery::upsert(QJsonArray rows, QString onConflict,
                                           bool returnRows) const {
  TableQuery query = *this;
  query.select_.clear();
  query.onConflict_ = onConflict;
  query.upsert_ = true;
  query.returnRows_ = returnRows;
  return send(std::move(query), "POST", BackendJson::compact(rows));
}

QCoro::Task<QJsonArray> TableQuery::insert(QJsonArray rows, bool returnRows) const {
  TableQuery query = *this;
  query.select_.clear();
  query.returnRows_ = returnRows;
  return send(std::move(query), "POST", BackendJson::compact(rows));
}

QCoro::Task<QJsonArray> TableQuery::remove(bool returnRows) const {
  TableQuery query = *this;
  query.select_.clear();
  query.returnRows_ = returnRows;
  return send(std::move(query), "DELETE", {});
}
