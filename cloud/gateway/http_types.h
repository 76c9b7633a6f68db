// A request copied out of the HTTP server (so it can be handled on a worker) and its reply.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

namespace cloud {

struct HttpRequest {
  QByteArray method;
  QString path;
  QList<QPair<QString, QString>> query;
  QHash<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
  QString peer;

  // The lookup is exact and the stored names are lower case, so the name must be passed in lower
  // case. A missing header and an empty one both give an empty array.
  QByteArray header(const char* name) const { return headers.value(QByteArray(name)); }
  // With a repeated key the first value wins: a=1&a=2 gives 1. A missing key gives a null string.
  QString queryValue(const QString& key) const {
    for (const auto& [k, v] : query) {
      if (k == key) return v;
    }
    return {};
  }
};

struct HttpReply {
  int status = 200;
  QByteArray contentType = "application/json";
  QByteArray body;
  // A list of pairs rather than a hash, so order is kept and a name may occur twice.
  QList<QPair<QByteArray, QByteArray>> headers;
};

inline HttpReply jsonReply(int status, const QJsonObject& body) {
  return HttpReply{
      status, "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact), {}};
}

inline HttpReply errorReply(int status, const QByteArray& code, const QString& message,
                            const QString& details = {}, const QString& hint = {}) {
  // All four keys are present in every error; an empty details or hint is written as JSON null,
  // which is what a default QJsonValue holds.
  return jsonReply(status, QJsonObject{{"code", QString::fromUtf8(code)},
                                       {"message", message},
                                       {"details", details.isEmpty() ? QJsonValue() : details},
                                       {"hint", hint.isEmpty() ? QJsonValue() : hint}});
}

}  // namespace cloud
