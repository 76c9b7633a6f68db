#pragma once
// An owner's rows of the business tables in their cloud row form (local ids dropped), read from a
// device's store or from the server, so the two can be compared table by table and key by key.

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

class CloudService;
class LocalStorageService;

// Table name → row key → row.
using BookDump = QMap<QString, QMap<QString, QJsonObject>>;

// The store's rows of its scope owner, deleted ones included.
BookDump dumpStore(LocalStorageService& store);
// The server's rows of the owner, as `cloud` may read them (an owner's signed-in client).
QCoro::Task<BookDump> dumpCloud(CloudService& cloud, QString ownerUid);

// Every difference as one line: table, key and both rows; empty when the dumps agree.
QStringList describeDifferences(const BookDump& device, const BookDump& server);
