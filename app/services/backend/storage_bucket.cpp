/*
 * Turns calls on one bucket into HTTP requests under /api/storage/. Listing, uploading and
 * removing build an encoded path, and where needed a query or JSON body, and pass them to send(),
 * which makes the authorized request, turns a non-2xx status into a StorageApiError and parses the
 * rest as JSON. Each caller then reads its own part of that answer. publicUrl() builds the same
 * kind of address without a request. The client is held by pointer, so it must outlive the bucket
 * and its running tasks.
 */
#include "services/backend/storage_bucket.h"

#include <QJsonArray>

#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/backend/backend_json.h"

StorageBucket::StorageBucket(BackendClient& client, QString bucket)
    : client_(&client), bucket_(std::move(bucket)) {}

// Empty segments are dropped, so "/a//b c/" becomes "a/b%20c". A "?" or "#" in a name is escaped
// and so stays part of the path.
QString StorageBucket::encodedPath(const QString& path) {
  // Each segment percent-encoded; the slashes between them kept.
  QStringList segments;
  for (const QString& segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
  }
  return segments.join(QLatin1Char('/'));
}

// Static with by-value parameters: the coroutine frame owns the texts and bytes while the request
// is in flight.
QCoro::Task<QJsonValue> StorageBucket::send(BackendClient* client, QByteArray method, QString path,
                                            QString query, QByteArray body,
                                            QByteArray contentType) {
  QUrl url = client->endpointUrl({});
  // Both halves are already percent-encoded and StrictMode takes them as such; encoding them again
  // would turn "%20" into "%2520".
  url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral("/api/storage/") + path,
              QUrl::StrictMode);
  if (!query.isEmpty()) url.setQuery(query, QUrl::StrictMode);
  HttpRequest request{method, url, {}, body};
  request.addHeader("Content-Type", contentType);
  const HttpResponse response = co_await client->sendAuthorized(request);
  if (response.status < 200 || response.status >= 300) {
    const QJsonObject json = BackendJson::parseObject(response.body);
    // The status doubles as the error code, so a 404 arrives as "404".
    throw StorageApiError(QString::number(response.status),
                          BackendJson::errorMessage(json, response.status));
  }
  co_return BackendJson::parse(response.body);
}

QCoro::Task<QList<StorageObject>> StorageBucket::list(QString folder,
                                                      StorageListOptions options) const {
  // The two arg() calls apply to the last literal alone. Run over the joined text, they would take
  // the "%2" of an escaped slash (%2F) in the folder for a place marker.
  QString query = QStringLiteral("prefix=") + QString::fromLatin1(QUrl::toPercentEncoding(folder)) +
                  QStringLiteral("&limit=%1&offset=%2").arg(options.limit).arg(options.offset);
  if (!options.ascending) query += QStringLiteral("&descending=true");
  const QJsonValue answer = co_await send(client_, "GET", encodedPath(bucket_), query, {},
                                          QByteArray("application/json"));
  QList<StorageObject> entries;
  // An answer that is not an array gives an empty list.
  for (const QJsonValue& entry : answer.toArray()) {
    const QJsonObject object = entry.toObject();
    entries.append(StorageObject{object.value(QLatin1String("name")).toString(), object});
  }
  co_return entries;
}

QCoro::Task<QString> StorageBucket::upload(QString path, QByteArray bytes, QString contentType,
                                           bool upsert) const {
  // PUT stores or replaces; POST stores only a new object.
  const QJsonValue answer = co_await send(
      client_, upsert ? "PUT" : "POST", encodedPath(bucket_) + QLatin1Char('/') + encodedPath(path),
      {}, bytes, contentType.toUtf8());
  const QString key = answer.toObject().value(QLatin1String("path")).toString();
  // Falls back to the unencoded bucket and path when the answer names no key. bucket_ is read
  // after the await, so the bucket object must live until the upload ends.
  co_return key.isEmpty() ? bucket_ + QLatin1Char('/') + path : key;
}

QCoro::Task<QJsonArray> StorageBucket::remove(QStringList paths) const {
  // The paths travel as JSON text, so they are not percent-encoded here.
  const QJsonObject body{{QStringLiteral("paths"), QJsonArray::fromStringList(paths)}};
  const QJsonValue answer =
      co_await send(client_, "DELETE", encodedPath(bucket_), {}, BackendJson::compact(body),
                    QByteArray("application/json"));
  co_return answer.toArray();
}

QUrl StorageBucket::publicUrl(const QString& path) const {
  QUrl url = client_->endpointUrl({});
  url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral("/api/storage/") +
                  encodedPath(bucket_) + QLatin1Char('/') + encodedPath(path),
              QUrl::StrictMode);
  return url;
}
