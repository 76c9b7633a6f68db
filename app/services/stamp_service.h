#pragma once
// The receipt stamp's storage: a picked or designed picture is kept on the device as a data
// URL first and, online, uploaded to the owner's folder of the "stamps" bucket, whose public
// address then becomes the stamp. Older stamp objects of the owner are removed after an upload.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <optional>

namespace StampService {

inline constexpr qint64 kMaxStampBytes = 5 * 1024 * 1024;
inline constexpr const char* kBucket = "stamps";

// "png", "jpg" or "jpeg" from the name's last dot, lower-cased; "png" for anything else.
QString getImageExtension(const QString& fileName);
// "image/jpeg" for jpg, else "image/" and the extension.
QString mediaTypeFor(const QString& extension);
QString dataUrl(const QByteArray& bytes, const QString& extension);
// owner + "/stamps/stamp_" + ms + "_" + random in lower-case hex + "." + extension.
QString objectPath(const QString& ownerUid, qint64 epochMillis, quint32 random,
                   const QString& extension);
// A fresh path for now with a random number from 0 to 2,147,483,646.
QString newObjectPath(const QString& ownerUid, const QString& extension);
// Why the bytes cannot be a stamp (too large, not a picture), or none.
std::optional<QString> refusalFor(const QByteArray& bytes);

// Uploads the picture under the path (replacing an object there) and gives its public address.
// Raises what fails.
QCoro::Task<QString> uploadStamp(QString path, QByteArray bytes, QString contentType);
// Removes every object of the owner's stamp folder except the new one. Never fails.
QCoro::Task<> cleanupOldStamps(QString ownerUid, QString newPath);

}  // namespace StampService
