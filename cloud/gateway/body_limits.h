// What a request body may hold before the database sees it. Every procedure takes one JSON
// object; most take a few arguments and get a few KiB, the bulk ones a bound on the rows of each
// call. Table writes are bounded by rows per call. The database turns each JSON value into far
// more memory than its bytes, so values and nesting are bounded as well as bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

#include "http_types.h"
#include "json_shape.h"

namespace cloud {

struct BodyLimits {
  qint64 maxBytes = 0;
  JsonShapeLimits shape;
  // Arguments that carry rows: an array counts its elements, an object the elements of the
  // arrays it holds. Their rows together may not pass maxRows.
  QStringList rowArguments;
  qint64 maxRows = 0;
};

BodyLimits procedureBodyLimits(const QString& procedure);
// The limits of a procedure that takes a few arguments; an anonymous caller without an open staff
// session gets no more, whatever it calls.
const BodyLimits& fewArgumentLimits();
BodyLimits tableWriteLimits();

// A 413 reply when the body passes its limits, none when it may go on. The rows are counted on
// the parsed document, which the shape check keeps small.
std::optional<HttpReply> bodyBeyondLimits(const QByteArray& body, const BodyLimits& limits);

}  // namespace cloud
