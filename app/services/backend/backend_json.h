#pragma once
// Small helpers for reading the backend's JSON answers.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace BackendJson {

// Any JSON value, scalars included; an empty body is null. Throws BackendError when the text
// is not JSON.
QJsonValue parse(const QByteArray& body);

// The object in the body, or an empty object when the body holds something else.
QJsonObject parseObject(const QByteArray& body);

// The server's own message from an error body ("message"), else a generic text with the status.
QString errorMessage(const QJsonObject& body, int status);

QByteArray compact(const QJsonValue& value);

}  // namespace BackendJson
