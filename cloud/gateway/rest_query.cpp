/*
 * Turns a request's query items, and for writes its JSON rows, into the text and parameters of one
 * PostgreSQL SELECT, DELETE or INSERT; nothing here runs it. Each builder looks up the columns the
 * request names in the table's catalogue entry, and the first refusal replaces the whole result.
 * Column names enter the SQL quoted, while filter values and rows travel as numbered parameters,
 * so the order in which parameters are pushed must match the $n written in the text. Filters share
 * one path for SELECT and DELETE; the upsert has its own, with fixed parameter positions.
 */
#include "rest_query.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "error_codes.h"

namespace cloud {
namespace {

// Request options, never filters.
const QSet<QString> kReserved = {"select", "order",  "limit",     "offset", "conflict",
                                 "upsert", "single", "returning", "columns"};

RestError badRequest(const QByteArray& code, const QString& message) {
  return RestError{400, code, message};
}

// Callers use this both for a column that is missing and for one that may not be read, so the
// answer does not tell the two apart. 42703 is PostgreSQL's own code for an undefined column.
RestError unknownColumn(const CatalogueTable& t, const QString& column) {
  return badRequest("42703", QStringLiteral("column %1.%2 does not exist").arg(t.name, column));
}

// PostgreSQL array literal of text elements, each quoted.
QByteArray arrayLiteral(const QStringList& values) {
  // Quoting every element keeps commas, braces, empty strings and the word NULL as plain text. The
  // elements a and b"c become {"a","b\"c"}.
  QByteArray out = "{";
  for (int i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (const char c : values[i].toUtf8()) {
      // Working byte by byte is sound in UTF-8, because no byte of a multi-byte character equals a
      // quote or a backslash.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + '}';
}

// Splits "(a,b,"c,d")" into its elements; quotes protect commas.
std::optional<QStringList> parseInList(const QString& text) {
  if (!text.startsWith('(') || !text.endsWith(')')) return std::nullopt;
  const QString inner = text.mid(1, text.size() - 2);
  QStringList out;
  QString current;
  bool quoted = false;
  // Tells an element that is present but empty from no element at all: ("") gives one empty
  // string, while () gives an empty list.
  bool any = false;
  for (int i = 0; i < inner.size(); ++i) {
    const QChar c = inner[i];
    if (quoted) {
      // Inside quotes a backslash takes the next character literally, so an element can hold a
      // quote. Outside quotes a backslash is an ordinary character.
      if (c == '\\' && i + 1 < inner.size()) {
        current += inner[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      out << current;
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  // The last element has no comma after it, so it is added here. After a comma it counts even when
  // empty: (a,) gives "a" and "". Spaces are kept, so (a, b) gives "a" and " b".
  if (any || !out.isEmpty()) out << current;
  return out;
}

// Collects filter clauses and pushes their values into the caller's parameter vector, which it
// holds by reference. That vector must belong to the statement the clauses end up in and must
// outlive the builder.
class WhereBuilder {
 public:
  WhereBuilder(const CatalogueTable& t, std::vector<PgParam>& params) : t_(t), params_(params) {}

  std::optional<RestError> add(const QString& column, const QString& expression) {
    const CatalogueColumn* c = t_.column(column);
    if (!c || !c->canSelect) return unknownColumn(t_, column);
    QString expr = expression;
    bool negate = false;
    // Only one leading "not." is taken off; in "not.not.eq.1" the second one is read as an
    // operator and refused.
    if (expr.startsWith(QLatin1String("not."))) {
      negate = true;
      expr = expr.mid(4);
    }
    // Only the first dot separates operator from value, so "eq.1.5" compares with 1.5. No dot, or
    // a dot at the very start, is refused.
    const int dot = expr.indexOf('.');
    if (dot <= 0)
      return badRequest(codes::kBadQuery, QStringLiteral("bad filter on %1").arg(column));
    const QString op = expr.left(dot);
    const QString value = expr.mid(dot + 1);
    const QByteArray col = quoteIdent(c->name);
    // The value arrives as text, so the cast to the column's catalogue type makes the comparison
    // follow that type: as integers 9 is less than 10, as text it is not.
    const QByteArray cast = "::" + c->type.toUtf8();
    QByteArray sql;
    static const QHash<QString, QByteArray> comparisons = {
        {"eq", "="}, {"neq", "<>"}, {"gt", ">"}, {"gte", ">="}, {"lt", "<"}, {"lte", "<="}};
    if (comparisons.contains(op)) {
      sql = col + ' ' + comparisons.value(op) + ' ' + param(value.toUtf8()) + cast;
    } else if (op == QLatin1String("like") || op == QLatin1String("ilike")) {
      QString pattern = value;
      // The star is the wildcard of the query syntax: "ilike.*ann*" searches for %ann%. The column
      // is cast to text so that other types can be matched too.
      pattern.replace('*', '%');
      sql = col + "::text " + (op == QLatin1String("like") ? "LIKE " : "ILIKE ") +
            param(pattern.toUtf8());
    } else if (op == QLatin1String("in")) {
      const auto list = parseInList(value);
      if (!list)
        return badRequest(codes::kBadQuery, QStringLiteral("bad in-list on %1").arg(column));
      // The whole list is one parameter, whatever its length. An empty list matches no row, and
      // its negation matches every row.
      sql = col + " = ANY(" + param(arrayLiteral(*list)) + cast + "[])";
    } else if (op == QLatin1String("is")) {
      // IS takes a keyword, not a parameter, so the word written into the SQL comes from this
      // table and never from the request.
      static const QHash<QString, QByteArray> words = {
          {"null", "NULL"}, {"true", "TRUE"}, {"false", "FALSE"}, {"unknown", "UNKNOWN"}};
      if (!words.contains(value.toLower())) {
        return badRequest(codes::kBadQuery, QStringLiteral("bad is-filter on %1").arg(column));
      }
      sql = col + " IS " + words.value(value.toLower());
    } else {
      return badRequest(codes::kBadQuery, QStringLiteral("unknown operator %1").arg(op));
    }
    // The parentheses make NOT cover the whole clause. A comparison with a NULL column stays NULL
    // when negated, so "not.eq.5" leaves out rows where the column is NULL.
    clauses_ << (negate ? "NOT (" + sql + ")" : sql);
    return std::nullopt;
  }

  QByteArray sql() const {
    return clauses_.isEmpty() ? QByteArray() : " WHERE " + clauses_.join(" AND ");
  }
  bool empty() const { return clauses_.isEmpty(); }

 private:
  QByteArray param(const QByteArray& value) {
    // Pushing first makes the new size the parameter's number, since PostgreSQL counts from $1.
    params_.push_back(value);
    return '$' + QByteArray::number(qsizetype(params_.size()));
  }

  const CatalogueTable& t_;
  std::vector<PgParam>& params_;
  QByteArrayList clauses_;
};

std::optional<RestError> addFilters(const QueryItems& query, WhereBuilder& where) {
  // Repeated keys each add a clause, joined by AND: "age=gte.18" with "age=lt.65" selects a range.
  for (const auto& [key, value] : query) {
    // A table column with one of these names cannot be filtered on, because the option wins.
    if (kReserved.contains(key)) continue;
    if (auto err = where.add(key, value)) return err;
  }
  return std::nullopt;
}

// The pointers put in out refer into the table's own column list, so the table must outlive them.
std::optional<RestError> selectList(const CatalogueTable& t, const QString& select,
                                    QList<const CatalogueColumn*>& out) {
  const QString selectList = select.isEmpty() ? QStringLiteral("*") : select;
  for (const QString& raw : selectList.split(',', Qt::SkipEmptyParts)) {
    const QString name = raw.trimmed();
    if (name == QLatin1String("*")) {
      // The star skips columns that may not be read, whereas naming such a column outright is
      // refused.
      for (const auto& c : t.columns) {
        if (c.canSelect) out << &c;
      }
      continue;
    }
    const CatalogueColumn* c = t.column(name);
    if (!c || !c->canSelect) return unknownColumn(t, name);
    out << c;
  }
  // Reached when the text holds only commas, or when the star finds no readable column.
  if (out.isEmpty()) return badRequest(codes::kBadQuery, QStringLiteral("empty select"));
  return std::nullopt;
}

std::optional<RestError> orderList(const CatalogueTable& t, const QString& order, QByteArray& out) {
  QByteArrayList terms;
  for (const QString& raw : order.split(',', Qt::SkipEmptyParts)) {
    const QStringList parts = raw.trimmed().split('.');
    const CatalogueColumn* c = t.column(parts.value(0));
    if (!c || !c->canSelect) return unknownColumn(t, parts.value(0));
    // At most one direction, then at most one nulls placement: anything else is no order.
    QByteArray direction, nulls;
    for (int i = 1; i < parts.size(); ++i) {
      const QString p = parts[i].toLower();
      const bool isDirection = p == QLatin1String("asc") || p == QLatin1String("desc");
      const bool isNulls = p == QLatin1String("nullsfirst") || p == QLatin1String("nullslast");
      // A direction after a nulls placement is refused, because SQL wants them the other way
      // round: "name.desc.nullslast" passes, "name.nullslast.desc" does not.
      if (isDirection && direction.isEmpty() && nulls.isEmpty()) {
        direction = p == QLatin1String("asc") ? " ASC" : " DESC";
      } else if (isNulls && nulls.isEmpty()) {
        nulls = p == QLatin1String("nullsfirst") ? " NULLS FIRST" : " NULLS LAST";
      } else {
        return badRequest(codes::kBadQuery, QStringLiteral("bad order term %1").arg(raw));
      }
    }
    terms << quoteIdent(c->name) + direction + nulls;
  }
  if (!terms.isEmpty()) out = " ORDER BY " + terms.join(", ");
  return std::nullopt;
}

// The first match wins, so "limit=5" followed by "limit=9" gives 5. Callers treat a missing option
// and an empty one alike.
QString value(const QueryItems& query, const QString& key) {
  for (const auto& [k, v] : query) {
    if (k == key) return v;
  }
  return {};
}

std::optional<RestError> limitClause(const QueryItems& query, QByteArray& out) {
  for (const char* key : {"limit", "offset"}) {
    const QString v = value(query, QString::fromLatin1(key));
    if (v.isEmpty()) continue;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok || n < 0) return badRequest(codes::kBadQuery, QStringLiteral("bad %1").arg(key));
    // The parsed number is printed, not the request's text, so only digits reach the SQL. Limit 10
    // and offset 20 give " LIMIT 10 OFFSET 20".
    out += ' ' + QByteArray(key).toUpper() + ' ' + QByteArray::number(n);
  }
  return std::nullopt;
}

QByteArray tableRef(const CatalogueTable& t) { return "public." + quoteIdent(t.name); }

QByteArray returningList(const CatalogueTable& t) {
  QByteArrayList cols;
  for (const auto& c : t.columns) {
    if (c.canSelect) cols << quoteIdent(c.name);
  }
  return cols.join(", ");
}

}  // namespace

Built buildSelect(const CatalogueTable& table, const QueryItems& query) {
  Built b;
  QList<const CatalogueColumn*> selected;
  QByteArray order, limit;
  if (auto e = selectList(table, value(query, "select"), selected)) return {e, {}};
  if (auto e = orderList(table, value(query, "order"), order)) return {e, {}};
  if (auto e = limitClause(query, limit)) return {e, {}};
  // The builder writes into this statement's parameters, so the numbers in its clauses match their
  // positions there.
  WhereBuilder where(table, b.statement.params);
  if (auto e = addFilters(query, where)) return {e, {}};
  QByteArrayList expressions;
  for (const CatalogueColumn* c : selected) {
    expressions << jsonSelectExpression(*c);
    JsonColumn column{{}, jsonFormOf(*c)};
    appendJsonString(column.key, c->name.toUtf8());
    // One entry per select expression, in the same order, so each result column can be paired with
    // its JSON key and form.
    b.jsonColumns.push_back(column);
  }
  b.statement.sql =
      "SELECT " + expressions.join(", ") + " FROM " + tableRef(table) + where.sql() + order + limit;
  return b;
}

Built buildDelete(const CatalogueTable& table, const QueryItems& query, bool returnRows) {
  Built b;
  WhereBuilder where(table, b.statement.params);
  if (auto e = addFilters(query, where)) return {e, {}};
  // Request options add no clause, so a DELETE carrying only options is refused too instead of
  // emptying the table.
  if (where.empty()) {
    return {badRequest("21000", QStringLiteral("DELETE requires a filter")), {}};
  }
  const QByteArray del = "DELETE FROM " + tableRef(table) + where.sql();
  // With rows wanted, the result is a single row: the deleted rows as JSON text, and their count.
  // json_agg over no rows is NULL, hence the coalesce to an empty array.
  b.statement.sql = returnRows ? "WITH _d AS (" + del + " RETURNING " + returningList(table) +
                                     ") SELECT coalesce(json_agg(_d), '[]')::text, "
                                     "count(*) FROM _d"
                               : del;
  return b;
}

Built buildUpsert(const CatalogueTable& table, const QueryItems& query, const QJsonArray& rows,
                  Resolution resolution, bool returnRows) {
  Built b;
  // One INSERT has one column list, so this gathers the keys of all rows: {"id", "a"} and {"id",
  // "b"} give id, a and b. The seen set keeps each name once.
  QStringList names;
  QSet<QString> seen;
  for (const auto& row : rows) {
    if (!row.isObject()) {
      return {badRequest(codes::kBadBody, QStringLiteral("every row must be a JSON object")), {}};
    }
    const QJsonObject object = row.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
      if (seen.contains(it.key())) continue;
      const CatalogueColumn* c = table.column(it.key());
      if (!c || !c->canInsert) {
        return {
            badRequest(codes::kUnknownColumn,
                       QStringLiteral("column %1.%2 cannot be written").arg(table.name, it.key())),
            {}};
      }
      seen.insert(it.key());
      names << it.key();
    }
  }
  if (names.isEmpty()) return {badRequest(codes::kBadBody, QStringLiteral("empty body")), {}};

  QStringList conflict;
  const QString onConflict = value(query, "conflict");
  if (!onConflict.isEmpty()) {
    for (const QString& raw : onConflict.split(',', Qt::SkipEmptyParts)) {
      const QString n = raw.trimmed();
      if (!table.column(n)) return {unknownColumn(table, n), {}};
      conflict << n;
    }
  } else {
    conflict = table.primaryKey();
  }
  // Keys scoped to their owner: row-level security pins the owner to the caller, so a conflict
  // naming the rest of such a key means the same row (devices name the id alone).
  const QStringList primaryKey = table.primaryKey();
  // With the primary key (owner_uid, id), a conflict on id is widened to both columns. A conflict
  // on another column, say name, does not complete the key and stays as given. Comparing sets
  // makes the column order irrelevant.
  if (primaryKey.contains(QStringLiteral("owner_uid")) &&
      !conflict.contains(QStringLiteral("owner_uid"))) {
    const QStringList widened = conflict + QStringList{QStringLiteral("owner_uid")};
    if (QSet<QString>(widened.begin(), widened.end()) ==
        QSet<QString>(primaryKey.begin(), primaryKey.end())) {
      conflict = widened;
    }
  }

  QByteArrayList quoted;
  for (const auto& n : names) quoted << quoteIdent(n);
  const QByteArray colList = quoted.join(", ");
  // The SQL below names these by position: $1 is the array of rows and $2 the table name, so their
  // order must not change.
  b.statement.params.push_back(QJsonDocument(rows).toJson(QJsonDocument::Compact));
  b.statement.params.push_back(table.name.toUtf8());

  // Each row's times are read as instants and its stamps bounded by the server's now as it
  // arrives, before the rows of the request are collapsed or newer-wins compares them.
  QByteArray source =
      "SELECT e.ord, r.* FROM jsonb_array_elements($1::jsonb) WITH ORDINALITY "
      "AS e(j, ord), jsonb_populate_record(NULL::" +
      tableRef(table) + ", internal.client_row($2, e.j)) r";
  // PostgreSQL refuses an ON CONFLICT DO UPDATE that would touch the same row twice, so rows
  // sharing a conflict key are first reduced to one.
  if (resolution != Resolution::None && !conflict.isEmpty()) {
    QByteArrayList keys;
    for (const auto& k : conflict) keys << "_in." + quoteIdent(k);
    // DISTINCT ON keeps the first row of each key, so this order picks the survivor: the latest
    // updated_at, then the one later in the request. For one id stamped 10:00 and then 09:00, the
    // 10:00 row stays. NULLS LAST is needed because DESC alone puts NULL first.
    const QByteArray newest = table.column("updated_at") ? "_in.updated_at DESC NULLS LAST, " : "";
    source = "SELECT DISTINCT ON (" + keys.join(", ") + ") _in.* FROM (" + source +
             ") _in ORDER BY " + keys.join(", ") + ", " + newest + "_in.ord DESC";
  }
  // Sorting by ord restores the request's order, which the reduction above has replaced with key
  // order.
  QByteArray sql = "INSERT INTO " + tableRef(table) + " (" + colList + ") SELECT " + colList +
                   " FROM (" + source + ") _src ORDER BY _src.ord";
  if (resolution != Resolution::None) {
    // A plain insert needs no key, but resolving conflicts does: a table without a primary key
    // must be given one in the conflict option.
    if (conflict.isEmpty()) {
      return {
          badRequest(codes::kBadQuery, QStringLiteral("no conflict key for %1").arg(table.name)),
          {}};
    }
    QByteArrayList keyList;
    for (const auto& k : conflict) keyList << quoteIdent(k);
    sql += " ON CONFLICT (" + keyList.join(", ") + ") DO ";
    QByteArrayList sets;
    for (const auto& n : names) {
      if (conflict.contains(n)) continue;
      const CatalogueColumn* c = table.column(n);
      // A column that may be inserted but not updated takes its value on new rows only; an
      // existing row keeps its own, without an error.
      if (!c->canUpdate) continue;
      sets << quoteIdent(n) + " = EXCLUDED." + quoteIdent(n);
    }
    // An empty SET list is not valid SQL, so a request with nothing to update, such as rows
    // holding only their key, falls back to NOTHING.
    if (resolution == Resolution::IgnoreConflict || sets.isEmpty()) {
      sql += "NOTHING";
    } else {
      sql += "UPDATE SET " + sets.join(", ");
    }
  }
  // Rows skipped by DO NOTHING are not returned, so the count can be lower than the number of rows
  // sent.
  b.statement.sql = returnRows ? "WITH _i AS (" + sql + " RETURNING " + returningList(table) +
                                     ") SELECT coalesce(json_agg(_i), '[]')::text, "
                                     "count(*) FROM _i"
                               : sql;
  return b;
}

}  // namespace cloud
