// Translates a table request (filters, order, paging, rows to write) into one parameterised SQL
// statement. Table and
// column names must be in the catalogue; every value travels as a parameter.
#pragma once

#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "catalogue.h"
#include "json_rows.h"
#include "pg_connection.h"

namespace cloud {

struct RestError {
  int httpStatus = 400;
  QByteArray code;
  QString message;
};

struct SqlStatement {
  QByteArray sql;
  std::vector<PgParam> params;
};

struct Built {
  std::optional<RestError> error;
  SqlStatement statement;
  // For a SELECT: the selected columns, whose plain values the gateway writes as JSON.
  std::vector<JsonColumn> jsonColumns;
};

using QueryItems = QList<QPair<QString, QString>>;

// SELECT: the selected rows, one value per column (see jsonColumns).
Built buildSelect(const CatalogueTable& table, const QueryItems& query);

// DELETE with at least one filter; with returnRows, one row with the deleted rows as JSON.
Built buildDelete(const CatalogueTable& table, const QueryItems& query, bool returnRows);

enum class Resolution { None, UpdateOnConflict, IgnoreConflict };

// INSERT of the JSON rows; with a resolution, an upsert on the conflict columns (query option
// "conflict", else the primary key).
// Rows of one request that share a conflict key collapse to the newest (by updated_at, then the
// later in the list), since PostgreSQL cannot update one row twice in a statement.
Built buildUpsert(const CatalogueTable& table, const QueryItems& query, const QJsonArray& rows,
                  Resolution resolution, bool returnRows);

}  // namespace cloud
