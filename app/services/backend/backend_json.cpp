/*
 * Converts between JSON text and Qt's JSON values, bridging QJsonDocument's limit to objects and
 * arrays by wrapping scalars in a one-element array. Reading a result is strict and throws, while
 * reading an error body is lenient and falls back to a generic message.
 */
#include "services/backend/backend_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include "services/backend/backend_errors.h"

namespace BackendJson {

namespace {

// The characters QByteArray::trimmed() drops.
bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

qsizetype firstNonSpace(const QByteArray& body) {
  qsizetype index = 0;
  while (index < body.size() && isAsciiSpace(body.at(index))) ++index;
  return index;
}

}  // namespace

QJsonValue parse(const QByteArray& body) {
  const qsizetype start = firstNonSpace(body);
  // Covers both an empty body and one of whitespace only, and guards the at(start) below from
  // reading past the end.
  if (start == body.size()) return QJsonValue::Null;
  QJsonParseError error{};
  if (body.at(start) == '[' || body.at(start) == '{') {
    // Most answers (table pages of several MB among them) are read as they are, not copied.
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
      throw BackendError(QStringLiteral("The backend answered with unreadable JSON."));
    }
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
  }
  // QJsonDocument reads only objects and arrays; a procedure may answer a bare scalar.
  const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
  // A body of 42 is read as [42] and gives 42. The size check refuses text such as 1,2, which is
  // valid only because of the added brackets.
  if (error.error != QJsonParseError::NoError || !document.isArray() ||
      document.array().size() != 1) {
    throw BackendError(QStringLiteral("The backend answered with unreadable JSON."));
  }
  return document.array().first();
}

// Unreadable text gives a null document and thus an empty object, so an error answer with a
// non-JSON body still yields a message from its status.
QJsonObject parseObject(const QByteArray& body) { return QJsonDocument::fromJson(body).object(); }

QString errorMessage(const QJsonObject& body, int status) {
  const QString message = body.value(QLatin1String("message")).toString();
  if (!message.isEmpty()) return message;
  return QStringLiteral("The backend answered with HTTP status %1.").arg(status);
}

QByteArray compact(const QJsonValue& value) {
  if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
  if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
  // The scalar true is written as [true], and cutting one character from each end leaves true.
  QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return wrapped.mid(1, wrapped.size() - 2);
}

}  // namespace BackendJson
