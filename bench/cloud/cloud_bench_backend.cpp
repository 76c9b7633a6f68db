/*
 * Starts a real backend in a temporary folder with the dev-up script and lets benchmarks talk to
 * it over HTTP or, as administrator, in SQL. start must succeed first: it reads the addresses,
 * client key and settings path that the other calls depend on. newOwner creates an account with
 * the operator command and signs in through request; the resulting token is what upsert sends.
 * Failed calls print to standard error and return a value the caller has to check.
 */
#include "cloud_bench_backend.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <cstdio>

#include "support/backend_stop_guard.h"

namespace cloudbench {
namespace {

QString script(const char* name) { return QStringLiteral(QUORVANE_CLOUD_SCRIPTS "/") + name; }

}  // namespace

// A body that is not a JSON object gives an empty object, so lookups in it yield defaults.
QJsonObject Reply::object() const { return QJsonDocument::fromJson(body).object(); }

Backend::~Backend() { stop(); }

bool Backend::start(const QString& folderPattern) {
  dir_ = std::make_unique<QTemporaryDir>(folderPattern);
  // Registered before dev-up runs, so a start that fails halfway is still taken down.
  benchbackend::stopOnEveryExit(script("dev-down"), dir_->path());
  QProcess up;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Added to a copy of the environment, so only the script sees it.
  environment.insert("QUORVANE_CLOUD_BIN", QStringLiteral(QUORVANE_CLOUD_BIN));
  up.setProcessEnvironment(environment);
  up.start(script("dev-up"), {dir_->path()});
  // Waits at most three minutes. Whether the start worked is judged below by the lines the script
  // printed.
  up.waitForFinished(180000);
  for (const QString& line : QString::fromUtf8(up.readAllStandardOutput()).split('\n')) {
    // Each number passed to mid is the length of its prefix: 4 for "URL=", 8 for "GATEWAY=", 11
    // for "CLIENT_KEY=" and 9 for "SETTINGS=".
    if (line.startsWith("URL=")) url_ = line.mid(4);
    if (line.startsWith("GATEWAY=")) gatewayUrl_ = line.mid(8);
    if (line.startsWith("CLIENT_KEY=")) clientKey_ = line.mid(11).toUtf8();
    if (line.startsWith("SETTINGS=")) settings_ = line.mid(9);
  }
  if (url_.isEmpty() || settings_.isEmpty()) {
    std::fprintf(stderr, "dev-up: %s\n", up.readAllStandardError().constData());
    return false;
  }
  nam_ = std::make_unique<QNetworkAccessManager>();
  const QSettings s(settings_, QSettings::IniFormat);
  admin_ = std::make_unique<cloud::PgConnection>(
      QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
          .arg(s.value("database/host").toString(), s.value("database/port").toString(),
               s.value("database/name").toString(), s.value("database/admin_user").toString(),
               s.value("database/admin_password").toString())
          .toUtf8());
  return true;
}

void Backend::stop() {
  // The folder doubles as the mark of something to stop: it is null before start and after stop,
  // so the destructor does nothing after an explicit stop.
  if (!dir_) return;
  // Connections are closed while the backend still runs. The folder goes last, because the down
  // script works on its path and the folder is deleted along with the object.
  admin_.reset();
  nam_.reset();
  benchbackend::stopNow();
  dir_.reset();
}

// Relies on a port written out in the address; without one QUrl gives -1, which turns into 65535
// here.
quint16 Backend::frontPort() const { return quint16(QUrl(url_).port()); }
quint16 Backend::gatewayPort() const { return quint16(QUrl(gatewayUrl_).port()); }

// Blocks the caller by running a local event loop until the reply finishes or 60 seconds pass.
// When no HTTP answer arrived, the status attribute is absent and status is 0, so a caller's
// comparison with 200 or 201 also covers timeouts and refused connections.
Reply Backend::request(const QByteArray& method, const QString& path, const QByteArray& body,
                       const QString& bearer) {
  QNetworkRequest req(QUrl(url_ + path));
  req.setRawHeader("X-Quorvane-Client-Key", clientKey_);
  req.setRawHeader("Authorization", "Bearer " + (bearer.isEmpty() ? clientKey_ : bearer.toUtf8()));
  req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = nam_->sendCustomRequest(req, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  Reply r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
  reply->deleteLater();
  return r;
}

QJsonValue Backend::rpc(const QString& name, const QJsonObject& args, const QString& bearer) {
  const Reply r = request("POST", "/api/rpc/" + name,
                          QJsonDocument(args).toJson(QJsonDocument::Compact), bearer);
  if (r.status != 200) {
    std::fprintf(stderr, "%s: HTTP %d %s\n", qPrintable(name), r.status, r.body.constData());
    return {};
  }
  const QJsonDocument doc = QJsonDocument::fromJson(r.body);
  // QJsonDocument holds only an array or an object, so a bare number or string as the answer comes
  // back as an empty object.
  return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Success is 201, not the 200 of a procedure call. The status is returned either way, and the
// printed error body is cut to 300 bytes.
int Backend::upsert(const Owner& owner, const QString& table, const QJsonArray& rows,
                    const QString& onConflict) {
  const Reply r = request("POST", "/api/tables/" + table + "?upsert=update&conflict=" + onConflict,
                          QJsonDocument(rows).toJson(QJsonDocument::Compact), owner.accessToken);
  if (r.status != 201) {
    std::fprintf(stderr, "upsert %s: HTTP %d %s\n", qPrintable(table), r.status,
                 r.body.left(300).constData());
  }
  return r.status;
}

cloud::PgResult Backend::admin(const char* sql, const std::vector<cloud::PgParam>& params) {
  cloud::PgResult r = admin_->exec(sql, params);
  if (!r.ok) std::fprintf(stderr, "%s: %s\n", sql, qPrintable(r.message));
  return r;
}

std::optional<Owner> Backend::newOwner(const QString& emailPrefix) {
  // The random part lets repeated calls with one prefix create separate accounts.
  const QString email = uniqueId(emailPrefix) + "@example.com";
  const QString password = QStringLiteral("bench password");
  QProcess add;
  add.start(QStringLiteral(QUORVANE_CLOUD_BIN),
            {"user", "add", "--settings", settings_, "--email", email, "--password", password});
  add.waitForFinished(30000);
  if (add.exitCode() != 0) {
    std::fprintf(stderr, "user add: %s\n", add.readAllStandardError().constData());
    return std::nullopt;
  }
  // Sent without a bearer, so the client key stands in for the token that does not exist yet.
  const Reply signIn =
      request("POST", "/api/auth/token",
              QJsonDocument(
                  QJsonObject{{"grant_type", "password"}, {"email", email}, {"password", password}})
                  .toJson(QJsonDocument::Compact));
  if (signIn.status != 200) {
    std::fprintf(stderr, "sign-in: HTTP %d %s\n", signIn.status, signIn.body.constData());
    return std::nullopt;
  }
  return grantOf(signIn.object(), email, password);
}

QString uniqueId(const QString& prefix) {
  // Id128 writes the UUID as 32 hex digits without braces or dashes, so the result also fits in an
  // email address.
  return prefix + QUuid::createUuid().toString(QUuid::Id128);
}

QString nowIso(int offsetSeconds) {
  // A positive offset lies in the future and a negative one in the past: -60 gives the time a
  // minute ago, in UTC with milliseconds.
  return QDateTime::currentDateTimeUtc().addSecs(offsetSeconds).toString(Qt::ISODateWithMs);
}

// Fields absent from the answer become empty strings, not an error; the email and password are
// carried along unchanged so the owner can sign in again.
Owner grantOf(const QJsonObject& answer, const QString& email, const QString& password) {
  return Owner{email, password, answer.value("user").toObject().value("id").toString(),
               answer.value("access_token").toString(), answer.value("refresh_token").toString()};
}

}  // namespace cloudbench
