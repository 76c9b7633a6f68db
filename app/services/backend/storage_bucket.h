#pragma once
// Object storage of one bucket at /api/storage/<bucket>.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class BackendClient;

struct StorageObject {
  // The entry's name within the listed folder.
  QString name;
  // Everything the server said about the entry.
  QJsonObject raw;
};

// Entries come sorted by name.
struct StorageListOptions {
  int limit = 100;
  int offset = 0;
  bool ascending = true;
};

class StorageBucket {
 public:
  StorageBucket(BackendClient& client, QString bucket);

  // The entries directly under the folder (no leading or trailing slash needed).
  QCoro::Task<QList<StorageObject>> list(QString folder = {},
                                         StorageListOptions options = {}) const;
  // Stores the bytes under the path; an existing object is replaced only with upsert.
  // Returns the stored key ("bucket/path").
  QCoro::Task<QString> upload(QString path, QByteArray bytes,
                              QString contentType = QStringLiteral("application/octet-stream"),
                              bool upsert = false) const;
  // Removes the named objects in one call; returns what the server reports removed.
  QCoro::Task<QJsonArray> remove(QStringList paths) const;
  // Where anyone can read an object of a public bucket.
  QUrl publicUrl(const QString& path) const;

 private:
  static QString encodedPath(const QString& path);
  static QCoro::Task<QJsonValue> send(BackendClient* client, QByteArray method, QString path,
                                      QString query, QByteArray body, QByteArray contentType);

  BackendClient* client_;
  QString bucket_;
};
