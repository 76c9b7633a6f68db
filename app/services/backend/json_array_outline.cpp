#include "services/backend/json_array_outline.h"

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<JsonArrayOutline> outlineJsonArray(const QByteArray& text) {
  const char* p = text.constData();
  const qsizetype size = text.size();
  qsizetype i = 0;
  while (i < size && isJsonSpace(p[i])) ++i;
  if (i == size || p[i] != '[') return std::nullopt;
  JsonArrayOutline outline;
  qsizetype depth = 0;          // nesting inside the array's elements
  qsizetype elementStart = -1;  // where the element being passed began; -1 between elements
  qsizetype elementEnd = 0;     // one past its last character so far
  bool valueClosed = false;     // the element is a string, object or array that has closed
  bool closed = false;
  const auto endElement = [&] {
    ++outline.count;
    outline.lastStart = elementStart;
    outline.lastEnd = elementEnd;
    elementStart = -1;
    valueClosed = false;
  };
  for (++i; i < size && !closed; ++i) {
    const char c = p[i];
    if (isJsonSpace(c)) continue;
    if (depth == 0 && (c == ',' || c == ']')) {
      if (elementStart >= 0) {
        endElement();
      } else if (c == ',' || outline.count > 0) {
        return std::nullopt;  // an element missing before a comma or the closing bracket
      }
      closed = c == ']';
      continue;
    }
    if (valueClosed) return std::nullopt;  // a second value without a comma between
    if (elementStart < 0) elementStart = i;
    if (c == '"') {
      for (++i; i < size && p[i] != '"'; ++i) {
        if (p[i] == '\\') ++i;
      }
      if (i >= size) return std::nullopt;
      valueClosed = depth == 0;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth < 0) return std::nullopt;
      valueClosed = depth == 0;
    }
    elementEnd = i + 1;
  }
  if (!closed || depth != 0) return std::nullopt;
  while (i < size && isJsonSpace(p[i])) ++i;
  if (i != size) return std::nullopt;
  return outline;
}
