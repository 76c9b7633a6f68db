// /api/storage/<bucket>/<path>: files of the bucket "stamps" under the data directory.
//   POST <path> stores a new object (409 when one exists), PUT <path> stores or replaces it,
//   GET <path> reads it, DELETE <path> removes an object or a folder with everything below it;
//   GET /api/storage/<bucket>?prefix=<folder> lists a folder (limit, offset, descending=true);
//   DELETE /api/storage/<bucket> with {"paths": [...]} removes several at once.
// An owner writes, lists and removes only below its own first folder; objects of a public bucket
// are readable without a token.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QSaveFile>

#include "api.h"

namespace cloud {
namespace {

// The bucket name comes from the URL and becomes part of a file path, so handleStorage accepts
// only names in this list before building one.
const QStringList kBuckets = {QStringLiteral("stamps")};
// Being public opens only the reading of a named object; listing, writing and removing still need
// an owner's token.
const QStringList kPublicBuckets = {QStringLiteral("stamps")};

QString bucketDir(const ApiContext& context, const QString& bucket) {
  return QDir(context.settings.storageDir).filePath(bucket);
}

// For "u1/a/b.png" this is "u1", and for a name without a slash it is the whole name. The
// ownership checks compare it with the caller's sub.
QString firstFolder(const QString& name) { return name.section('/', 0, 0); }

// Names are relative to the listed folder, not to the bucket. Folders carry no size, type or time.
QJsonObject objectEntry(const QFileInfo& info) {
  if (info.isDir()) return QJsonObject{{"name", info.fileName()}, {"folder", true}};
  return QJsonObject{{"name", info.fileName()},
                     {"folder", false},
                     {"size", double(info.size())},
                     {"content_type", QMimeDatabase().mimeTypeForFile(info).name()},
                     {"updated_at", info.lastModified().toUTC().toString(Qt::ISODateWithMs)}};
}

HttpReply download(const QString& path) {
  QFile file(path);
  // A missing object, a folder and a file that cannot be opened get the same 404.
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
    return errorReply(404, codes::kNotFound, "Object not found");
  }
  return HttpReply{200, QMimeDatabase().mimeTypeForFile(path).name().toUtf8(), file.readAll(), {}};
}

// Expects a name that handleStorage has already normalised and found to be in the caller's folder;
// neither is checked again here.
HttpReply upload(const HttpRequest& request, const ApiContext& context, const QString& bucket,
                 const QString& name) {
  // The limit itself is allowed: 10485760 bytes pass and 10485761 are refused.
  if (request.body.size() > kMaxStorageObjectBytes) {
    return errorReply(413, codes::kTooLarge, "Object too large");
  }
  const QString path = QDir(bucketDir(context, bucket)).filePath(name);
  const bool replace = request.method == "PUT";
  if (QFileInfo::exists(path) && !replace) {
    return errorReply(409, codes::kAlreadyExists, "The object already exists");
  }
  // Reached by a PUT onto an existing folder, which the test above lets through because replace is
  // set.
  if (QFileInfo(path).isDir())
    return errorReply(409, codes::kAlreadyExists, "A folder has that name");
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    return errorReply(500, codes::kInternal, "Cannot create the folder");
  }
  // QSaveFile writes to a temporary file and renames it on commit, so a failed or short write
  // leaves the earlier object as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(request.body) != request.body.size() ||
      !file.commit()) {
    return errorReply(500, codes::kInternal, "Cannot store the object");
  }
  // The path returned starts with the bucket, unlike the names remove returns, which are relative
  // to it.
  return jsonReply(200, QJsonObject{{"path", QString(bucket + '/' + name)}});
}

HttpReply list(const HttpRequest& request, const ApiContext& context, const Caller& caller,
               const QString& bucket) {
  // A request without a prefix normalises to an empty name, whose first folder cannot match the
  // caller's sub, so it gets 403 and not a listing of the whole bucket.
  const auto prefix = normaliseObjectName(request.queryValue("prefix"));
  if (!prefix || firstFolder(*prefix) != caller.sub) {
    return errorReply(403, codes::kForbidden, "Listing is allowed only in the caller's own folder");
  }
  const QString limitText = request.queryValue("limit");
  // A missing limit means 100. Otherwise "5000" becomes 1000, while "0" and text that is not a
  // number become 1.
  const int limit = qBound(1, limitText.isEmpty() ? 100 : limitText.toInt(), 1000);
  const int offset = qMax(0, request.queryValue("offset").toInt());
  const bool descending = request.queryValue("descending") == QLatin1String("true");
  QDir dir(QDir(bucketDir(context, bucket)).filePath(*prefix));
  QFileInfoList entries =
      dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDir::Name | (descending ? QDir::Reversed : QDir::NoSort));
  QJsonArray out;
  // Paging is applied to the full listing: with 250 entries, offset 200 and limit 100, entries 200
  // to 249 are returned. An offset past the end gives an empty array.
  for (int i = offset; i < entries.size() && out.size() < limit; ++i)
    out.append(objectEntry(entries[i]));
  return HttpReply{200, "application/json", QJsonDocument(out).toJson(QJsonDocument::Compact), {}};
}

HttpReply remove(const HttpRequest& request, const ApiContext& context, const Caller& caller,
                 const QString& bucket) {
  const QJsonArray paths = QJsonDocument::fromJson(request.body).object().value("paths").toArray();
  QJsonArray removed;
  // The whole list is checked before anything is deleted, so one forbidden path refuses the
  // request with nothing removed. An entry that is not a string reads as an empty name and is
  // refused too.
  for (const auto& v : paths) {
    const auto name = normaliseObjectName(v.toString());
    if (!name || name->isEmpty() || firstFolder(*name) != caller.sub) {
      return errorReply(403, codes::kForbidden,
                        QStringLiteral("Not allowed to remove %1").arg(v.toString()));
    }
  }
  for (const auto& v : paths) {
    // The name can be taken without a test because the loop above has already returned if one of
    // them was invalid.
    const QString name = *normaliseObjectName(v.toString());
    const QString path = QDir(bucketDir(context, bucket)).filePath(name);
    const QFileInfo info(path);
    if (info.isDir()) {
      // A folder prefix removes everything below it.
      QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
      // The file names are gathered before the folder is deleted, since afterwards there would be
      // nothing left to list for the reply.
      while (it.hasNext()) {
        const QString file = it.next();
        removed.append(QDir(bucketDir(context, bucket)).relativeFilePath(file));
      }
      QDir(path).removeRecursively();
    } else if (info.isFile() && QFile::remove(path)) {
      removed.append(name);
    }
  }
  return HttpReply{
      200, "application/json", QJsonDocument(removed).toJson(QJsonDocument::Compact), {}};
}

// Status 200 is only a signal to handleStorage to carry on; that reply is not sent to the device.
HttpReply checkAccountLive(PgConnection& connection, const QString& userId) {
  const PgResult r = connection.exec(
      "SELECT auth.get_user($1::jsonb)::text",
      {QJsonDocument(QJsonObject{{"user_id", userId}}).toJson(QJsonDocument::Compact)});
  // pgErrorReply looks at the caller's role to choose between 401 and 403, so a minimal owner is
  // built for it.
  if (!r.ok) return pgErrorReply(r, Caller{RequestRole::User, userId, {}, {}});
  // A null result is read as an empty object and so counts as not live.
  if (!QJsonDocument::fromJson(r.scalar().value_or("{}")).object().value("ok").toBool()) {
    return errorReply(401, codes::kNotSignedIn, "The account is disabled");
  }
  return HttpReply{200, {}, {}, {}};
}

}  // namespace

// Gives "a/b" for "a//b/". An empty name stays empty and is not refused, so callers that need an
// object must test for that themselves.
std::optional<QString> normaliseObjectName(const QString& name) {
  if (name.startsWith('/') || name.contains('\\') || name.size() > 1024) return std::nullopt;
  for (const QChar c : name) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
  }
  QStringList parts;
  for (const QString& part : name.split('/', Qt::SkipEmptyParts)) {
    // Whole parts are compared, so "a/../b" is refused while a name such as "a..b" is allowed.
    if (part == QLatin1String("..") || part == QLatin1String(".")) return std::nullopt;
    parts << part;
  }
  return parts.join('/');
}

HttpReply handleStorage(const HttpRequest& request, const ApiContext& context,
                        PgConnection& connection) {
  // Checked first because QDir takes an empty path as the working directory, and objects would
  // then be looked up there.
  if (context.settings.storageDir.isEmpty()) {
    return errorReply(503, codes::kUnavailable, "Storage is not set up");
  }
  // "/api/storage/stamps/u1/a.png" gives the bucket "stamps" and the raw name "u1/a.png".
  const QString rest = request.path.mid(QStringLiteral("/api/storage/").size());
  const QString bucket = rest.section('/', 0, 0);
  const QString rawName = rest.section('/', 1);
  if (!kBuckets.contains(bucket)) return errorReply(404, codes::kNotFound, "Bucket not found");
  // Public reads are answered before the caller is identified, so they need neither a token nor a
  // database call.
  if (request.method == "GET" && !rawName.isEmpty() && kPublicBuckets.contains(bucket)) {
    const auto name = normaliseObjectName(rawName);
    if (!name || name->isEmpty()) {
      return errorReply(400, codes::kBadObjectName, "Invalid object name");
    }
    return download(QDir(bucketDir(context, bucket)).filePath(*name));
  }
  const auto caller = identifyCaller(request, context);
  if (!caller || caller->role != RequestRole::User) {
    return errorReply(401, codes::kNotSignedIn, "An owner's access token is required");
  }
  // The token may outlive the account: a disabled owner reaches nothing here either.
  if (const HttpReply refusal = checkAccountLive(connection, caller->sub); refusal.status != 200) {
    return refusal;
  }
  // Requests on the bucket itself go to list and remove, which make their own ownership checks on
  // the prefix or the paths.
  if (rawName.isEmpty()) {
    if (request.method == "GET") return list(request, context, *caller, bucket);
    if (request.method == "DELETE") return remove(request, context, *caller, bucket);
    return errorReply(405, codes::kMethodNotAllowed, "Method not allowed");
  }
  const auto name = normaliseObjectName(rawName);
  if (!name || name->isEmpty()) {
    return errorReply(400, codes::kBadObjectName, "Invalid object name");
  }
  // The slash is required because "u1" alone would pass the first test for the owner u1 yet names
  // the folder itself, not something in it.
  if (firstFolder(*name) != caller->sub || !name->contains('/')) {
    return errorReply(403, codes::kForbidden,
                      "Objects may be written only in the caller's own folder");
  }
  const QString path = QDir(bucketDir(context, bucket)).filePath(*name);
  if (request.method == "POST" || request.method == "PUT") {
    return upload(request, context, bucket, *name);
  }
  if (request.method == "GET") return download(path);
  if (request.method == "DELETE") {
    // A single removal is sent through remove as a list of one, so files and folders are handled
    // in one place.
    HttpRequest one = request;
    one.body = QJsonDocument(QJsonObject{{"paths", QJsonArray{*name}}}).toJson();
    const HttpReply removed = remove(one, context, *caller, bucket);
    // remove answers 200 with an empty array when nothing was there; for a single named object
    // that becomes 404.
    if (QJsonDocument::fromJson(removed.body).array().isEmpty()) {
      return errorReply(404, codes::kNotFound, "Object not found");
    }
    return removed;
  }
  return errorReply(405, codes::kMethodNotAllowed, "Method not allowed");
}

}  // namespace cloud
