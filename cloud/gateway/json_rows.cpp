#include "json_rows.h"

#include <QString>

namespace cloud {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(const QByteArray& text) {
  const char* p = text.constData();
  const char* end = p + text.size();
  if (p < end && *p == '-') ++p;
  if (p == end) return false;
  if (*p == '0') {
    ++p;
  } else if (isDigit(*p)) {
    while (p < end && isDigit(*p)) ++p;
  } else {
    return false;
  }
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !isDigit(*p)) return false;
    while (p < end && isDigit(*p)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !isDigit(*p)) return false;
    while (p < end && isDigit(*p)) ++p;
  }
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
  const bool plain = jsonFormOf(column) != JsonForm::Raw || column.type == QLatin1String("json") ||
                     column.type == QLatin1String("jsonb");
  return plain ? name : "to_json(" + name + ")::text";
}

void appendJsonString(QByteArray& out, const QByteArray& value) {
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

QByteArray jsonArrayOfRows(const std::vector<JsonColumn>& columns,
                           const std::vector<std::vector<PgParam>>& rows) {
  qsizetype size = 2;
  for (const auto& row : rows) {
    size += 2 + qsizetype(columns.size()) * 4;
    for (std::size_t i = 0; i < columns.size() && i < row.size(); ++i) {
      size += columns[i].key.size() + (row[i] ? row[i]->size() : 4);
    }
  }
  QByteArray out;
  out.reserve(size + size / 16);
  out += '[';
  bool firstRow = true;
  for (const auto& row : rows) {
    if (!firstRow) out += ',';
    firstRow = false;
    out += '{';
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) out += ',';
      out += columns[i].key;
      out += ':';
      const PgParam& value = i < row.size() ? row[i] : PgParam{};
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

}  // namespace cloud
