// Table reads as JSON written here from the database's plain text values. Asking PostgreSQL for
// JSON (json_agg, row_to_json) looks up every column's type again for every row, which made a
// page of wide rows several times dearer than the rows themselves; the gateway knows the
// column types from the catalogue and writes the same JSON once per value.
#pragma once

#include <QByteArray>
#include <vector>

#include "catalogue.h"
#include "pg_connection.h"

namespace cloud {

// How a column's text value becomes JSON.
enum class JsonForm {
  String,   // escaped as a JSON string
  Boolean,  // "t" / "f"
  Number,   // as is when it is a JSON number, else a string ("NaN", "Infinity")
  Raw,      // already JSON: json and jsonb columns, and columns selected through to_json()
};

struct JsonColumn {
  QByteArray key;  // the column's name, already a JSON string
  JsonForm form = JsonForm::Raw;
};

// The form of a catalogue column, and the SELECT expression that gives its text: the column
// itself, or to_json(column) for the types whose JSON the database must write (times, arrays,
// anything not listed), so that they read exactly as before.
JsonForm jsonFormOf(const CatalogueColumn& column);
QByteArray jsonSelectExpression(const CatalogueColumn& column);

// `value` as a JSON string, escaped the way PostgreSQL escapes JSON text.
void appendJsonString(QByteArray& out, QByteArrayView value);

// The rows as a JSON array of objects, keys in column order; a null is JSON null.
QByteArray jsonArrayOfRows(const std::vector<JsonColumn>& columns,
                           const std::vector<std::vector<PgParam>>& rows);
// The same straight from a result's values, as a read writes them.
QByteArray jsonArrayOfRows(const std::vector<JsonColumn>& columns, const PgTextRows& rows);

}  // namespace cloud
