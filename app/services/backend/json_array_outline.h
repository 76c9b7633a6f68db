#pragma once
// Where the elements of a JSON array lie in its text, found without reading their values: a paged
// read needs only a page's row count and its last row to ask for the next page, and can leave
// reading the rest to another thread.

#include <QByteArray>
#include <optional>

struct JsonArrayOutline {
  qsizetype count = 0;
  // The last element's text is [lastStart, lastEnd); both 0 when the array is empty.
  qsizetype lastStart = 0;
  qsizetype lastEnd = 0;
};

// The outline of a text that is one JSON array, white space around it allowed; none when it is
// not an array or its brackets, braces and strings do not close. Scalars inside are not checked:
// whoever reads the values still finds those faults.
std::optional<JsonArrayOutline> outlineJsonArray(const QByteArray& text);
