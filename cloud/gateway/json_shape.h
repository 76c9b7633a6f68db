// How large a JSON text is once parsed: its values and how deeply they nest, measured on the
// raw bytes without building anything, so that a body is judged before it is parsed here or in
// the database, where each value costs far more than its bytes.
#pragma once

#include <QByteArrayView>

namespace cloud {

struct JsonShapeLimits {
  qint64 maxValues = 0;
  int maxDepth = 0;
};

struct JsonShape {
  qint64 values = 0;  // every object, array, key, string, number, true, false and null
  int depth = 0;      // the deepest nesting of objects and arrays
  bool withinLimits = true;
};

// Counts until a limit is passed, then stops: the bytes after it are never looked at. Text that
// is not JSON is measured as far as it goes; the caller's parser refuses it.
JsonShape measureJson(QByteArrayView text, const JsonShapeLimits& limits);

}  // namespace cloud
