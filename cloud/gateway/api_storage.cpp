// /storage/v1/object: files of the bucket "stamps" under the data directory. An owner writes,
// lists and removes only below its own first folder; objects of a public bucket are readable
// without a token.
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

const QStringList kBuckets = {QStringLiteral("stamps")};
const QStringList kPublicBuckets = {QStringLiteral("stamps")};

QString bucketDir(const ApiContext& context, const QString& bucket) {
  return QDir(context.settings.storageDir).filePath(bucket);
}

QString firstFolder(const QString& name) { return name.section('/', 0, 0); }

QJsonObject objectEntry(const QFileInfo& info) {
  const QString time = info.lastModified().toUTC().toString(Qt::ISODateWithMs);
  if (info.isDir()) {
    return QJsonObject{{"name", info.fileName()},          {"id", QJsonValue()},
                       {"updated_at", QJsonValue()},       {"created_at", QJsonValue()},
                       {"last_accessed_at", QJsonValue()}, {"metadata", QJsonValue()}};
  }
  return QJsonObject{
      {"name", info.fileName()},
      {"id", info.fileName()},
      {"updated_at", time},
      {"created_at", time},
      {"last_accessed_at", time},
      {"metadata", QJsonObject{{"size", double(info.size())},
                               {"mimetype", QMimeDatabase().mimeTypeForFile(info).name()}}}};
}

HttpReply download(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
    return errorReply(404, "404", "Object not found");
  }
  return HttpReply{200, QMimeDatabase().mimeTypeForFile(path).name().toUtf8(), file.readAll(), {}};
}

HttpReply upload(const HttpRequest& request, const ApiContext& context, const QString& bucket,
                 const QString& name) {
  if (request.body.size() > kMaxStorageObjectBytes)
    return errorReply(413, "413", "Object too large");
  const QString path = QDir(bucketDir(context, bucket)).filePath(name);
  const bool overwrite = request.method == "PUT" ||
                         request.header("x-upsert").compare("true", Qt::CaseInsensitive) == 0;
  if (QFileInfo::exists(path) && !overwrite) {
    return errorReply(409, "Duplicate", "The resource already exists");
  }
  if (QFileInfo(path).isDir()) return errorReply(409, "Duplicate", "A folder has that name");
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    return errorReply(500, "500", "Cannot create the folder");
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(request.body) != request.body.size() ||
      !file.commit()) {
    return errorReply(500, "500", "Cannot store the object");
  }
  return jsonReply(200, QJsonObject{{"Key", QString(bucket + '/' + name)}, {"Id", name}});
}

HttpReply list(const HttpRequest& request, const ApiContext& context, const Caller& caller,
               const QString& bucket) {
  const QJsonObject body = QJsonDocument::fromJson(request.body).object();
  const QString rawPrefix = body.value("prefix").toString();
  const auto prefix = normaliseObjectName(rawPrefix);
  if (!prefix || firstFolder(*prefix) != caller.sub) {
    return errorReply(403, "403", "Listing is allowed only in the caller's own folder");
  }
  const int limit = qBound(1, body.value("limit").toInt(100), 1000);
  const int offset = qMax(0, body.value("offset").toInt(0));
  const QJsonObject sortBy = body.value("sortBy").toObject();
  const bool descending = sortBy.value("order").toString().toLower() == QLatin1String("desc");
  QDir dir(QDir(bucketDir(context, bucket)).filePath(*prefix));
  QFileInfoList entries =
      dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDir::Name | (descending ? QDir::Reversed : QDir::NoSort));
  QJsonArray out;
  for (int i = offset; i < entries.size() && out.size() < limit; ++i)
    out.append(objectEntry(entries[i]));
  return HttpReply{200, "application/json", QJsonDocument(out).toJson(QJsonDocument::Compact), {}};
}

HttpReply remove(const HttpRequest& request, const ApiContext& context, const Caller& caller,
                 const QString& bucket) {
  const QJsonArray prefixes =
      QJsonDocument::fromJson(request.body).object().value("prefixes").toArray();
  QJsonArray removed;
  for (const auto& v : prefixes) {
    const auto name = normaliseObjectName(v.toString());
    if (!name || name->isEmpty() || firstFolder(*name) != caller.sub) {
      return errorReply(403, "403", QStringLiteral("Not allowed to remove %1").arg(v.toString()));
    }
  }
  for (const auto& v : prefixes) {
    const QString name = *normaliseObjectName(v.toString());
    const QString path = QDir(bucketDir(context, bucket)).filePath(name);
    const QFileInfo info(path);
    if (info.isDir()) {
      // A folder prefix removes everything below it.
      QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString file = it.next();
        removed.append(
            QJsonObject{{"name", QDir(bucketDir(context, bucket)).relativeFilePath(file)},
                        {"bucket_id", bucket}});
      }
      QDir(path).removeRecursively();
    } else if (info.isFile() && QFile::remove(path)) {
      removed.append(QJsonObject{{"name", name}, {"bucket_id", bucket}});
    }
  }
  return HttpReply{
      200, "application/json", QJsonDocument(removed).toJson(QJsonDocument::Compact), {}};
}

HttpReply checkAccountLive(PgConnection& connection, const QString& userId) {
  const PgResult r = connection.exec(
      "SELECT auth.get_user($1::jsonb)::text",
      {QJsonDocument(QJsonObject{{"user_id", userId}}).toJson(QJsonDocument::Compact)});
  if (!r.ok) return pgErrorReply(r, Caller{RequestRole::Authenticated, userId, {}, {}});
  if (!QJsonDocument::fromJson(r.scalar().value_or("{}")).object().value("ok").toBool()) {
    return errorReply(401, "401", "The account is disabled");
  }
  return HttpReply{200, {}, {}, {}};
}

}  // namespace

std::optional<QString> normaliseObjectName(const QString& name) {
  if (name.startsWith('/') || name.contains('\\') || name.size() > 1024) return std::nullopt;
  for (const QChar c : name) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
  }
  QStringList parts;
  for (const QString& part : name.split('/', Qt::SkipEmptyParts)) {
    if (part == QLatin1String("..") || part == QLatin1String(".")) return std::nullopt;
    parts << part;
  }
  return parts.join('/');
}

HttpReply handleStorage(const HttpRequest& request, const ApiContext& context,
                        PgConnection& connection) {
  if (context.settings.storageDir.isEmpty()) return errorReply(503, "503", "Storage is not set up");
  const QString rest = request.path.mid(QStringLiteral("/storage/v1/object/").size());
  if (request.method == "GET" && rest.startsWith(QLatin1String("public/"))) {
    const QString bucket = rest.mid(7).section('/', 0, 0);
    const auto name = normaliseObjectName(rest.mid(7).section('/', 1));
    if (!kPublicBuckets.contains(bucket)) return errorReply(404, "404", "Bucket not found");
    if (!name || name->isEmpty()) return errorReply(400, "InvalidKey", "Invalid object name");
    return download(QDir(bucketDir(context, bucket)).filePath(*name));
  }
  const auto caller = identifyCaller(request, context);
  if (!caller || caller->role != RequestRole::Authenticated) {
    return errorReply(401, "401", "An owner's access token is required");
  }
  // The token may outlive the account: a disabled owner reaches nothing here either.
  if (const HttpReply refusal = checkAccountLive(connection, caller->sub); refusal.status != 200) {
    return refusal;
  }
  const bool isList = rest.startsWith(QLatin1String("list/"));
  const QString afterVerb = isList ? rest.mid(5) : rest;
  const QString bucket = afterVerb.section('/', 0, 0);
  if (!kBuckets.contains(bucket)) return errorReply(404, "404", "Bucket not found");
  if (isList && request.method == "POST") return list(request, context, *caller, bucket);
  const QString rawName = afterVerb.section('/', 1);
  if (request.method == "DELETE" && rawName.isEmpty()) {
    return remove(request, context, *caller, bucket);
  }
  const auto name = normaliseObjectName(rawName);
  if (!name || name->isEmpty()) return errorReply(400, "InvalidKey", "Invalid object name");
  if (firstFolder(*name) != caller->sub || !name->contains('/')) {
    return errorReply(403, "403", "Objects may be written only in the caller's own folder");
  }
  const QString path = QDir(bucketDir(context, bucket)).filePath(*name);
  if (request.method == "POST" || request.method == "PUT") {
    return upload(request, context, bucket, *name);
  }
  if (request.method == "GET") return download(path);
  if (request.method == "DELETE") {
    if (!QFile::remove(path)) return errorReply(404, "404", "Object not found");
    return jsonReply(200, QJsonObject{{"message", "Successfully deleted"}});
  }
  return errorReply(405, "405", "Method not allowed");
}

}  // namespace cloud
