/*
 * Prepares, checks and stores stamp pictures in a storage bucket. The helpers settle the file
 * extension, media type and object path, and refusalFor gives the message for a picture that
 * cannot be used. uploadStamp does not call refusalFor itself, so the check belongs before it.
 * cleanupOldStamps comes last, once the new stamp is in place.
 */
#include "services/stamp_service.h"

#include <QDateTime>
#include <QImage>
#include <QRandomGenerator>
#include <QStringList>

#include "services/backend/backend_client.h"

namespace StampService {

// "Logo.JPG" gives "jpg", while "logo.gif" and a name without a dot both give "png".
QString getImageExtension(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return QStringLiteral("png");
  const QString extension = fileName.mid(dot + 1).toLower();
  if (extension == QLatin1String("png") || extension == QLatin1String("jpg") ||
      extension == QLatin1String("jpeg")) {
    return extension;
  }
  return QStringLiteral("png");
}

// The registered media type is image/jpeg, so "jpg" cannot simply be appended as the others are.
QString mediaTypeFor(const QString& extension) {
  if (extension == QLatin1String("jpg")) return QStringLiteral("image/jpeg");
  return QStringLiteral("image/") + extension;
}

QString dataUrl(const QByteArray& bytes, const QString& extension) {
  return QStringLiteral("data:") + mediaTypeFor(extension) + QStringLiteral(";base64,") +
         QString::fromLatin1(bytes.toBase64());
}

// Owner "u1", time 1000, random 255 and "png" give "u1/stamps/stamp_1000_ff.png". cleanupOldStamps
// lists the same folder, so the two must change together.
QString objectPath(const QString& ownerUid, qint64 epochMillis, quint32 random,
                   const QString& extension) {
  return ownerUid + QStringLiteral("/stamps/stamp_") + QString::number(epochMillis) +
         QLatin1Char('_') + QString::number(random, 16) + QLatin1Char('.') + extension;
}

QString newObjectPath(const QString& ownerUid, const QString& extension) {
  const auto random = quint32(QRandomGenerator::system()->bounded(2147483647));
  return objectPath(ownerUid, QDateTime::currentMSecsSinceEpoch(), random, extension);
}

// No value means the picture is accepted. The size is tested first, so an oversized file is not
// decoded; empty bytes fail as not a picture.
std::optional<QString> refusalFor(const QByteArray& bytes) {
  if (bytes.size() > kMaxStampBytes) return QStringLiteral("The picture is larger than 5 MB.");
  if (QImage::fromData(bytes).isNull()) return QStringLiteral("The file is not a picture.");
  return std::nullopt;
}

// The arguments are taken by value because the coroutine outlives the call expression while it
// waits for the upload.
QCoro::Task<QString> uploadStamp(QString path, QByteArray bytes, QString contentType) {
  StorageBucket bucket = BackendClient::instance().storage(QString::fromLatin1(kBucket));
  co_await bucket.upload(path, bytes, contentType, true);
  co_return bucket.publicUrl(path).toString();
}

QCoro::Task<> cleanupOldStamps(QString ownerUid, QString newPath) {
  try {
    // Only the last path segment is compared, so a full object path works here. An empty newPath
    // matches no object name and would mark every listed stamp as stale.
    const QString keep = newPath.mid(newPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString folder = ownerUid + QStringLiteral("/stamps");
    StorageBucket bucket = BackendClient::instance().storage(QString::fromLatin1(kBucket));
    const QList<StorageObject> objects = co_await bucket.list(folder);
    QStringList stale;
    for (const StorageObject& object : objects) {
      if (object.name != keep) stale << folder + QLatin1Char('/') + object.name;
    }
    if (!stale.isEmpty()) co_await bucket.remove(stale);
  } catch (...) {
    // Old objects stay in the bucket until the next upload cleans up.
  }
}

}  // namespace StampService
