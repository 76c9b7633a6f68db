#include "json_shape.h"

namespace cloud {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A scalar that is not a string runs until a delimiter.
bool endsScalar(char c) {
  return isSpace(c) || c == ',' || c == ':' || c == ']' || c == '}' || c == '[' || c == '{' ||
         c == '"';
}

}  // namespace

JsonShape measureJson(QByteArrayView text, const JsonShapeLimits& limits) {
  JsonShape shape;
  int depth = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  auto countValue = [&] {
    ++shape.values;
    if (shape.values > limits.maxValues) shape.withinLimits = false;
  };
  while (p < end && shape.withinLimits) {
    const char c = *p;
    if (isSpace(c) || c == ',' || c == ':') {
      ++p;
    } else if (c == '{' || c == '[') {
      countValue();
      ++depth;
      if (depth > shape.depth) shape.depth = depth;
      if (depth > limits.maxDepth) shape.withinLimits = false;
      ++p;
    } else if (c == '}' || c == ']') {
      if (depth > 0) --depth;
      ++p;
    } else if (c == '"') {
      // A key is a string as well; counting it too keeps wide objects within the limit.
      countValue();
      for (++p; p < end && *p != '"'; ++p) {
        if (*p == '\\') ++p;
      }
      ++p;
    } else {
      countValue();
      while (p < end && !endsScalar(*p)) ++p;
    }
  }
  return shape;
}

}  // namespace cloud
