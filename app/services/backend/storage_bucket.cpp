#include "services/backend/storage_bucket.h"

#include <QJsonArray>

#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/backend/backend_json.h"

StorageBucket::StorageBucket(BackendClient& client, QString bucket)
    : client_(&client), bucket_(std::move(bucket)) {}

QString StorageBucket::encodedPath(const QString& path) {
  // Each segment percent-encoded; the slashes between them kept.
  QStringList segments;
  for (const QString& segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
  }
  return segments.join(QLatin1Char('/'));
}

QCoro::Task<QJsonValue> StorageBucket::send(BackendClient* client, QByteArray method, QString path,
                                            QByteArray body, QByteArray contentType,
                                            QList<QPair<QByteArray, QByteArray>> extraHeaders) {
  QUrl url = client->endpointUrl({});
  url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral("/storage/v1/object/") + path,
              QUrl::StrictMode);
  HttpRequest request{method, url, extraHeaders, body};
  request.addHeader("Content-Type", contentType);
  const HttpResponse response = co_await client->sendAuthorized(request);
  if (response.status < 200 || response.status >= 300) {
    const QJsonObject json = BackendJson::parseObject(response.body);
    throw StorageApiError(QString::number(response.status),
                          BackendJson::errorMessage(json, response.status));
  }
  co_return BackendJson::parse(response.body);
}

QCoro::Task<QList<StorageObject>> StorageBucket::list(QString folder,
                                                      StorageListOptions options) const {
  const QJsonObject body{
      {QStringLiteral("prefix"), folder},
      {QStringLiteral("limit"), options.limit},
      {QStringLiteral("offset"), options.offset},
      {QStringLiteral("sortBy"),
       QJsonObject{{QStringLiteral("column"), options.sortColumn},
                   {QStringLiteral("order"),
                    options.ascending ? QStringLiteral("asc") : QStringLiteral("desc")}}},
  };
  const QJsonValue answer =
      co_await send(client_, "POST", QStringLiteral("list/") + encodedPath(bucket_),
                    BackendJson::compact(body), QByteArray("application/json"), {});
  QList<StorageObject> entries;
  for (const QJsonValue& entry : answer.toArray()) {
    const QJsonObject object = entry.toObject();
    entries.append(StorageObject{object.value(QLatin1String("name")).toString(), object});
  }
  co_return entries;
}

QCoro::Task<QString> StorageBucket::upload(QString path, QByteArray bytes, QString contentType,
                                           bool upsert) const {
  QList<QPair<QByteArray, QByteArray>> headers;
  headers.append(qMakePair(QByteArray("x-upsert"), QByteArray(upsert ? "true" : "false")));
  const QJsonValue answer =
      co_await send(client_, "POST", encodedPath(bucket_) + QLatin1Char('/') + encodedPath(path),
                    bytes, contentType.toUtf8(), headers);
  const QString key = answer.toObject().value(QLatin1String("Key")).toString();
  co_return key.isEmpty() ? bucket_ + QLatin1Char('/') + path : key;
}

QCoro::Task<QJsonArray> StorageBucket::remove(QStringList paths) const {
  const QJsonObject body{{QStringLiteral("prefixes"), QJsonArray::fromStringList(paths)}};
  const QJsonValue answer =
      co_await send(client_, "DELETE", encodedPath(bucket_), BackendJson::compact(body),
                    QByteArray("application/json"), {});
  co_return answer.toArray();
}

QUrl StorageBucket::publicUrl(const QString& path) const {
  QUrl url = client_->endpointUrl({});
  url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral("/storage/v1/object/public/") +
                  encodedPath(bucket_) + QLatin1Char('/') + encodedPath(path),
              QUrl::StrictMode);
  return url;
}
