/*
 * Turns database text values into a JSON array of row objects without building a document tree. A
 * column's catalogue type decides both its JsonForm and the SELECT expression, and the two must be
 * used together: Raw values are copied out unchecked, so they have to be JSON already. Both
 * jsonArrayOfRows overloads only adapt their source to a cell function; writeRows does the sizing
 * and the writing.
 */
#include "json_rows.h"

#include <QString>

namespace cloud {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(QByteArrayView text) {
  const char* p = text.constData();
  const char* end = p + text.size();
  if (p < end && *p == '-') ++p;
  // Refuses an empty text and a lone minus sign, and makes the read of *p below valid.
  if (p == end) return false;
  // Nothing but the zero is consumed, so for 01 the scan stops at the 1 and the final test refuses
  // it.
  if (*p == '0') {
    ++p;
  } else if (isDigit(*p)) {
    while (p < end && isDigit(*p)) ++p;
  } else {
    return false;
  }
  if (p < end && *p == '.') {
    ++p;
    // A point needs a digit after it: 1.5 passes, 1. does not.
    if (p == end || !isDigit(*p)) return false;
    while (p < end && isDigit(*p)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !isDigit(*p)) return false;
    while (p < end && isDigit(*p)) ++p;
  }
  // The whole text must have been used up, so 12x fails although it begins with a number.
  return p == end;
}

bool isTextType(const QString& type) {
  return type == QLatin1String("text") || type == QLatin1String("uuid") ||
         type == QLatin1String("name") || type.startsWith(QLatin1String("character varying")) ||
         type.startsWith(QLatin1String("character("));
}

bool isNumberType(const QString& type) {
  return type == QLatin1String("smallint") || type == QLatin1String("integer") ||
         type == QLatin1String("bigint") || type == QLatin1String("real") ||
         type == QLatin1String("double precision") || type == QLatin1String("numeric") ||
         type.startsWith(QLatin1String("numeric("));
}

}  // namespace

JsonForm jsonFormOf(const CatalogueColumn& column) {
  if (isTextType(column.type)) return JsonForm::String;
  if (column.type == QLatin1String("boolean")) return JsonForm::Boolean;
  if (isNumberType(column.type)) return JsonForm::Number;
  return JsonForm::Raw;
}

QByteArray jsonSelectExpression(const CatalogueColumn& column) {
  const QByteArray name = quoteIdent(column.name);
  // json and jsonb have the Raw form, but their text is JSON already and needs no to_json().
  const bool plain = jsonFormOf(column) != JsonForm::Raw || column.type == QLatin1String("json") ||
                     column.type == QLatin1String("jsonb");
  return plain ? name : "to_json(" + name + ")::text";
}

void appendJsonString(QByteArray& out, QByteArrayView value) {
  static const char* const kHex = "0123456789abcdef";
  out += '"';
  for (const char c : value) {
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

namespace {

// Writes `rowCount` rows whose values `cell(row, column)` gives as an optional text view.
template <class Cell>
QByteArray writeRows(const std::vector<JsonColumn>& columns, qsizetype rowCount, Cell cell) {
  // A first pass estimates the length to avoid regrowing the buffer, so cell is called twice per
  // value and must answer the same both times. Each column adds 4 for punctuation: one row with
  // key "id" and value 42 gives 2 + 6 + 4 + 2 = 14, enough for the 11 bytes of [{"id":42}].
  qsizetype size = 2;
  for (qsizetype r = 0; r < rowCount; ++r) {
    size += 2 + qsizetype(columns.size()) * 4;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::optional<QByteArrayView> value = cell(r, i);
      size += columns[i].key.size() + (value ? value->size() : 4);
    }
  }
  QByteArray out;
  // The extra sixteenth leaves room for escapes; a text with more of them just makes the array
  // grow.
  out.reserve(size + size / 16);
  out += '[';
  for (qsizetype r = 0; r < rowCount; ++r) {
    if (r) out += ',';
    out += '{';
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) out += ',';
      out += columns[i].key;
      out += ':';
      const std::optional<QByteArrayView> value = cell(r, i);
      // Tested before the form, so a null text column becomes null and not an empty string.
      if (!value) {
        out += "null";
        continue;
      }
      switch (columns[i].form) {
        case JsonForm::String:
          appendJsonString(out, *value);
          break;
        case JsonForm::Boolean:
          out += *value == "t" ? "true" : "false";
          break;
        case JsonForm::Number:
          // PostgreSQL numbers can be NaN or Infinity, which JSON has no literal for; those are
          // written as strings.
          if (isJsonNumber(*value)) {
            out += *value;
          } else {
            appendJsonString(out, *value);
          }
          break;
        case JsonForm::Raw:
          out += *value;
          break;
      }
    }
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace

QByteArray jsonArrayOfRows(const std::vector<JsonColumn>& columns,
                           const std::vector<std::vector<PgParam>>& rows) {
  return writeRows(columns, qsizetype(rows.size()),
                   [&](qsizetype r, std::size_t i) -> std::optional<QByteArrayView> {
                     const auto& row = rows[std::size_t(r)];
                     // A row shorter than the column list reads as nulls at its end instead of
                     // being indexed out of range.
                     if (i >= row.size() || !row[i]) return std::nullopt;
                     // The view points into rows and copies nothing.
                     return QByteArrayView(*row[i]);
                   });
}

QByteArray jsonArrayOfRows(const std::vector<JsonColumn>& columns, const PgTextRows& rows) {
  const int width = rows.columnCount();
  return writeRows(columns, rows.rowCount(),
                   [&](qsizetype r, std::size_t i) -> std::optional<QByteArrayView> {
                     if (int(i) >= width) return std::nullopt;
                     return rows.value(int(r), int(i));
                   });
}

}  // namespace cloud
