/*
 * Gives the tests a blocking HTTP client for a running backend, together with accounts and devices
 * to act as. The first call that needs the backend loads its addresses, client key and settings
 * path into one static State, which later calls share. Control runs in layers: request carries
 * rpc, signIn, upsert and select, and on these rest the helpers that make an owner, then a role,
 * then a one-time code, then a staff session. Most helpers record a non-fatal test failure and go
 * on with empty values, so a caller that depends on a result has to check it. ExtraGateway stands
 * apart, running its own process on a copy of the shared settings.
 */
#include "cloud_test_env.h"

#include "jwt.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/resource.h>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <memory>

namespace cloudtest {
namespace {

// Shared by the whole test process. The network manager belongs to the thread that first calls
// state(), so requests have to come from that thread.
struct State {
  QString folder;
  QString url;
  QString directUrl;
  qint64 gatewayPid = 0;
  QByteArray clientKey;
  QString settings;
  std::unique_ptr<QNetworkAccessManager> nam;
};

// A file that cannot be read marks the test as failed but does not stop it; the caller goes on
// with an empty value. Trimming drops a trailing newline, which would otherwise end up inside a
// URL or a header.
QByteArray readTrimmed(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << qPrintable(path);
    return {};
  }
  return file.readAll().trimmed();
}

// The backend the CTest fixture started: its folder is named in the state file.
State load() {
  State s;
  const QString stateFile = qEnvironmentVariable("QUORVANE_TEST_CLOUD_STATE");
  if (stateFile.isEmpty()) {
    ADD_FAILURE() << "QUORVANE_TEST_CLOUD_STATE is not set; run the cloud tests through ctest";
    return s;
  }
  // The state file holds only the path of the folder; the values themselves are in separate files
  // there.
  const QString dir = QString::fromUtf8(readTrimmed(stateFile));
  s.folder = dir;
  s.url = QString::fromUtf8(readTrimmed(dir + "/gateway.url"));
  s.directUrl = QString::fromUtf8(readTrimmed(dir + "/gateway.direct.url"));
  s.gatewayPid = readTrimmed(dir + "/gateway.pid").toLongLong();
  s.clientKey = readTrimmed(dir + "/client_key");
  // Only the path is kept. Each helper that needs a setting opens the file itself.
  s.settings = dir + "/quorvane-cloud.ini";
  s.nam = std::make_unique<QNetworkAccessManager>();
  return s;
}

// Loads on the first call and keeps the result for the life of the process. A failed load is kept
// too, so its failure shows up only in the test that happened to come first.
State& state() {
  static State s = load();
  return s;
}

}  // namespace

// Header names in HTTP ignore case, so the comparison does too. The first match wins, and a
// missing header looks the same as an empty one.
QByteArray Response::header(const QByteArray& name) const {
  for (const auto& [k, v] : headers) {
    if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
  }
  return {};
}

QString Backend::url() { return state().url; }
QString Backend::directUrl() { return state().directUrl; }
qint64 Backend::gatewayPid() { return state().gatewayPid; }
QByteArray Backend::clientKey() { return state().clientKey; }

// Turns Qt's asynchronous reply into a blocking call by running a local event loop until the reply
// finishes or 30 seconds pass. If no status line has come by then, the status is 0, which no real
// answer has.
Response Backend::request(const QByteArray& method, const QString& path, const QByteArray& body,
                          const QString& token,
                          const QList<QPair<QByteArray, QByteArray>>& headers) {
  QNetworkRequest req(QUrl(state().url + path));
  req.setRawHeader("X-Quorvane-Client-Key", state().clientKey);
  // Without a token the client key doubles as the bearer, which is how a device that has not
  // signed in calls.
  req.setRawHeader("Authorization",
                   "Bearer " + (token.isEmpty() ? state().clientKey : token.toUtf8()));
  req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  // Set last, because setRawHeader replaces an earlier value of the same name; a test can thus
  // override the defaults above.
  for (const auto& [k, v] : headers) req.setRawHeader(k, v);
  QNetworkReply* reply = state().nam->sendCustomRequest(req, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The loop is the timer's context object, so a timer still pending when this function returns
  // does not fire into a destroyed loop.
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  Response r;
  r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  r.body = reply->readAll();
  for (const auto& pair : reply->rawHeaderPairs()) r.headers.append(pair);
  reply->deleteLater();
  return r;
}

// Speaks HTTP over a plain socket because QNetworkAccessManager offers no way to choose the local
// address. The headers match those of request, so the two differ only in where the call comes
// from.
Response Backend::requestFrom(const QString& sourceAddress, const QByteArray& method,
                              const QString& path, const QByteArray& body, const QString& token) {
  const QUrl url(state().url);
  Response r;
  QTcpSocket socket;
  if (!socket.bind(QHostAddress(sourceAddress))) {
    ADD_FAILURE() << "cannot bind " << qPrintable(sourceAddress);
    return r;
  }
  // The URL has to name its port: QUrl::port() gives -1 when there is none.
  socket.connectToHost(url.host(), quint16(url.port()));
  if (!socket.waitForConnected(10000)) {
    ADD_FAILURE() << "cannot connect from " << qPrintable(sourceAddress);
    return r;
  }
  const QByteArray bearer = token.isEmpty() ? state().clientKey : token.toUtf8();
  // Content-Length frames the body for the server, and "Connection: close" tells it that no second
  // request follows on this socket.
  socket.write(method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: " + url.authority().toUtf8() +
               "\r\nX-Quorvane-Client-Key: " + state().clientKey + "\r\nAuthorization: Bearer " +
               bearer + "\r\nContent-Type: application/json\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  QByteArray raw;
  qsizetype headerEnd = -1;
  qsizetype length = -1;
  // When the peer closes, waitForReadyRead returns false although bytes may still be buffered; the
  // second condition picks those up. The 30 seconds apply to each wait, not to the whole answer.
  while (socket.waitForReadyRead(30000) || socket.bytesAvailable() > 0) {
    raw += socket.readAll();
    // Runs once, when the blank line first appears. mid(1) skips the status line, and trimming
    // removes the carriage return that splitting on newlines leaves behind.
    if (headerEnd < 0 && (headerEnd = raw.indexOf("\r\n\r\n")) >= 0) {
      for (const QByteArray& line : raw.left(headerEnd).split('\n').mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
      }
      // A missing Content-Length converts to 0, and the body then comes back empty.
      length = r.header("Content-Length").toLongLong();
    }
    // The 4 is the length of the blank-line separator. With the head ending at 100 and a length of
    // 20, reading stops once 124 bytes are in.
    if (headerEnd >= 0 && raw.size() >= headerEnd + 4 + length) break;
  }
  if (headerEnd < 0) {
    ADD_FAILURE() << "no answer to " << method.constData() << ' ' << qPrintable(path);
    return r;
  }
  // "HTTP/1.1 503 Service Unavailable" splits into parts of which index 1 is 503. value() gives an
  // empty part for a malformed line, and so status 0.
  r.status = raw.left(raw.indexOf("\r\n")).split(' ').value(1).toInt();
  r.body = raw.mid(headerEnd + 4, length);
  return r;
}

// Refusals that the function itself reports arrive with status 200 and are left to the caller. Any
// other status fails the test and returns the body as a string, on which toObject() gives an empty
// object, so a caller's check of "ok" fails as well.
QJsonValue Backend::rpc(const QString& name, const QJsonObject& args, const QString& token) {
  const Response r = request("POST", "/api/rpc/" + name,
                             QJsonDocument(args).toJson(QJsonDocument::Compact), token);
  if (r.status != 200) {
    ADD_FAILURE() << qPrintable(name) << ": HTTP " << r.status << " " << r.body.constData();
    return QJsonValue(QString::fromUtf8(r.body));
  }
  const QJsonDocument doc = QJsonDocument::fromJson(r.body);
  if (doc.isArray()) return doc.array();
  return doc.object();
}

// The settings path is appended after the caller's arguments, so the command works on the same
// backend as the HTTP calls.
int Backend::operatorCommand(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(QUORVANE_CLOUD_BIN), QStringList(args)
                                                  << "--settings" << state().settings);
  p.waitForFinished(30000);
  return p.exitCode();
}

// Does not check the status. A refused sign-in gives an Owner with the email set and empty tokens,
// which newOwner detects by the access token.
Owner Backend::signIn(const QString& email, const QString& password) {
  const Response r =
      request("POST", "/api/auth/token",
              QJsonDocument(
                  QJsonObject{{"grant_type", "password"}, {"email", email}, {"password", password}})
                  .toJson(QJsonDocument::Compact));
  const QJsonObject o = r.object();
  return Owner{email, o.value("user").toObject().value("id").toString(),
               o.value("access_token").toString(), o.value("refresh_token").toString()};
}

// Signs the claims locally with the secret from the settings file, so no sign-in takes place. With
// 2 seconds at time 1000, "exp" is 1002; a negative value gives a token that has already run out.
QString Backend::shortLivedToken(const Owner& owner, int seconds) {
  const QSettings s(state().settings, QSettings::IniFormat);
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const QJsonObject claims{{"sub", owner.uid},
                           {"email", owner.email},
                           {"role", "quorvane_user"},
                           {"iat", double(now)},
                           {"exp", double(now + seconds)}};
  return QString::fromUtf8(cloud::signJwt(claims, s.value("auth/jwt_secret").toString().toUtf8()));
}

// The random part of the address keeps owners apart on the shared database. The checks are EXPECT
// because ASSERT only works in functions that return void.
Owner Backend::newOwner(const QString& emailPrefix) {
  const QString email = uniqueId(emailPrefix) + "@example.com";
  EXPECT_EQ(operatorCommand({"user", "add", "--email", email, "--password", "correct horse"}), 0);
  Owner o = signIn(email, "correct horse");
  EXPECT_FALSE(o.accessToken.isEmpty());
  return o;
}

// The conflict columns go into the query string as given, so the caller writes them as a plain
// comma-separated list.
int Backend::upsert(const Owner& owner, const QString& table, const QJsonArray& rows,
                    const QString& onConflict) {
  return request("POST", "/api/tables/" + table + "?upsert=update&conflict=" + onConflict,
                 QJsonDocument(rows).toJson(QJsonDocument::Compact), owner.accessToken)
      .status;
}

// The status is not looked at: an error answer that is not a JSON array also gives an empty array,
// just like a query without matches.
QJsonArray Backend::select(const Owner& owner, const QString& table, const QString& query) {
  return request("GET", "/api/tables/" + table + "?" + query, {}, owner.accessToken).array();
}

QString Backend::createRole(const Owner& owner, const QString& name) {
  const QString id = uniqueId("role");
  EXPECT_EQ(upsert(owner, "roles",
                   QJsonArray{QJsonObject{{"id", id},
                                          {"owner_uid", owner.uid},
                                          {"name", name},
                                          {"description", ""},
                                          {"created_at", nowIso()},
                                          {"updated_at", nowIso()},
                                          {"deleted", false}}},
                   "id"),
            201);
  return id;
}

// The expiry is counted from now, so a negative validSeconds publishes a code that is already out
// of date.
QString Backend::publishOtp(const Owner& owner, const QString& roleId, const QString& code,
                            int maxUses, int validSeconds) {
  const QString tokenId = uniqueId("tok");
  const Response r =
      request("POST", "/api/tables/qr_login_tokens?upsert=update&conflict=token_id",
              QJsonDocument(QJsonArray{QJsonObject{{"token_id", tokenId},
                                                   {"owner_uid", owner.uid},
                                                   {"token", QJsonValue()},
                                                   {"role_id", roleId},
                                                   {"expires_at", nowIso(validSeconds)},
                                                   {"max_uses", maxUses},
                                                   {"use_count", 0},
                                                   {"credential_type", "otp"},
                                                   {"created_at", nowIso()},
                                                   {"updated_at", nowIso()},
                                                   {"otp", code}}})
                  .toJson(QJsonDocument::Compact),
              owner.accessToken);
  EXPECT_EQ(r.status, 201) << r.body.constData();
  return tokenId;
}

// Each claim uses a new user id and so acts as a new device. The dash is for reading only:
// "ABCD-EFGH" is sent as "ABCDEFGH". A refusal is not a test failure here; it returns nullopt, and
// the reason if the caller asked for it.
std::optional<Staff> Backend::claimOtp(const QString& code, QString* reason) {
  const QString userId = uniqueId("qr_");
  const QJsonObject o = rpc("claim_otp_code", QJsonObject{{"p_code", QString(code).remove('-')},
                                                          {"p_user_id", userId}})
                            .toObject();
  if (!o.value("ok").toBool()) {
    if (reason) *reason = o.value("reason").toString();
    return std::nullopt;
  }
  return Staff{o.value("owner_uid").toString(), o.value("user_id").toString(),
               o.value("session_token").toString()};
}

// The order is fixed: the code refers to the role, and the claim needs the published code. The
// code has the default single use, so this claim spends it. On failure the result is an empty
// Staff.
Staff Backend::newStaff(const Owner& owner, const QString& roleName) {
  const QString role = createRole(owner, roleName);
  const QString code = randomOtp();
  publishOtp(owner, role, code);
  const auto staff = claimOtp(code);
  EXPECT_TRUE(staff.has_value());
  return staff.value_or(Staff{});
}

// The values are not quoted, so libpq requires that none is empty or contains a space. Passing
// them in one arg() call matters: a "%1" inside the password is not taken for a placeholder.
QByteArray Backend::adminConnInfo() {
  QSettings s(state().settings, QSettings::IniFormat);
  return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
      .arg(s.value("database/host").toString(), s.value("database/port").toString(),
           s.value("database/name").toString(), s.value("database/admin_user").toString(),
           s.value("database/admin_password").toString())
      .toUtf8();
}

QByteArray Backend::jwtSecret() {
  return QSettings(state().settings, QSettings::IniFormat)
      .value("auth/jwt_secret")
      .toString()
      .toUtf8();
}

QString Backend::settingsPath() { return state().settings; }

QString Backend::folder() { return state().folder; }

// Opens a connection for this one statement. No rows, a NULL and an error all give an empty
// string, but only an error also fails the test; a failed connection counts as one, since libpq
// reports a missing result as a fatal error.
QString Backend::adminScalar(const QString& sql) {
  PGconn* conn = PQconnectdb(adminConnInfo().constData());
  PGresult* res = PQexec(conn, sql.toUtf8().constData());
  QString out;
  if (PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) > 0 && !PQgetisnull(res, 0, 0)) {
    out = QString::fromUtf8(PQgetvalue(res, 0, 0));
  } else if (PQresultStatus(res) != PGRES_TUPLES_OK && PQresultStatus(res) != PGRES_COMMAND_OK) {
    ADD_FAILURE() << PQresultErrorMessage(res);
  }
  PQclear(res);
  PQfinish(conn);
  return out;
}

ExtraGateway::ExtraGateway(const QList<QPair<QString, QVariant>>& httpSettings, int maxDescriptors,
                           const QList<QPair<QString, QVariant>>& otherSettings) {
  const QString settingsFile = dir_.filePath("quorvane-cloud.ini");
  {
    const QSettings shared(Backend::settingsPath(), QSettings::IniFormat);
    // The inner scope matters: QSettings writes its pending values when destroyed, so the file is
    // complete before the gateway starts to read it.
    QSettings own(settingsFile, QSettings::IniFormat);
    for (const QString& key : shared.allKeys()) own.setValue(key, shared.value(key));
    // Port 0 leaves the choice of a free port to the system; the real one is learnt from the URL
    // file polled below.
    own.setValue("http/port", 0);
    own.setValue("http/url_file", dir_.filePath("gateway.url"));
    // The caller's values come after the copy and the defaults, so they win over both.
    for (const auto& [key, value] : httpSettings) own.setValue("http/" + key, value);
    for (const auto& [key, value] : otherSettings) own.setValue(key, value);
  }
  if (maxDescriptors > 0) {
    // Runs in the child before the program is loaded, so the limit binds the gateway and not the
    // test process. Soft and hard limit are equal, which keeps an unprivileged child from raising
    // it again.
    process_.setChildProcessModifier([maxDescriptors] {
      const rlimit limit{rlim_t(maxDescriptors), rlim_t(maxDescriptors)};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    });
  }
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QStringLiteral(QUORVANE_CLOUD_BIN), {"serve", "--settings", settingsFile});
  // Leaves url_ empty, which is what started() reports as false.
  if (!process_.waitForStarted(10000)) return;
  QFile urlFile(dir_.filePath("gateway.url"));
  // Polls for at most 200 times 50 ms, about 10 seconds plus the reads. A missing file and an
  // empty one both mean another round.
  for (int i = 0; i < 200 && url_.isEmpty(); ++i) {
    QThread::msleep(50);
    if (urlFile.open(QIODevice::ReadOnly)) {
      url_ = QString::fromUtf8(urlFile.readAll()).trimmed();
      urlFile.close();
    }
  }
}

// Asks the process to end and kills it only after 10 seconds. dir_ is declared before process_ and
// so destroyed after it, which keeps the settings folder in place until the process object is
// gone.
ExtraGateway::~ExtraGateway() {
  process_.terminate();
  if (!process_.waitForFinished(10000)) process_.kill();
}

// Meaningful only when started() is true, as an empty URL has no port.
quint16 ExtraGateway::port() const { return quint16(QUrl(url_).port()); }

qint64 residentBytes(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // The kernel gives the figure in kB: "VmRSS: 5120 kB" becomes 5120 * 1024 = 5242880 bytes.
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  }
  return -1;
}

QString uniqueId(const QString& prefix) {
  return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The grants are stored before the code is claimed, so the session starts with them in place. With
// no rights the upsert is skipped and the role is left as createRole made it.
Staff Backend::newStaffWithRights(const Owner& owner, const QString& roleName,
                                  const QStringList& rights) {
  const QString role = Backend::createRole(owner, roleName);
  QJsonArray grants;
  for (const QString& right : rights) {
    grants.append(QJsonObject{{"id", uniqueId("rp")},
                              {"owner_uid", owner.uid},
                              {"role_id", role},
                              {"permission_id", right},
                              {"permission_name", right},
                              {"updated_at", nowIso()},
                              {"deleted", false}});
  }
  if (!grants.isEmpty()) {
    EXPECT_EQ(Backend::upsert(owner, "role_permissions", grants, "owner_uid,role_id,permission_id"),
              201);
  }
  const QString code = randomOtp();
  Backend::publishOtp(owner, role, code);
  const auto staff = Backend::claimOtp(code);
  EXPECT_TRUE(staff.has_value());
  return staff.value_or(Staff{});
}

// UTC with milliseconds and a trailing "Z". A negative offset gives a time in the past.
QString nowIso(int offsetSeconds) {
  return QDateTime::currentDateTimeUtc().addSecs(offsetSeconds).toString(Qt::ISODateWithMs);
}

QString randomLoopbackAddress() {
  auto* random = QRandomGenerator::system();
  return QStringLiteral("127.%1.%2.%3")
      .arg(random->bounded(1, 255))
      .arg(random->bounded(0, 256))
      .arg(random->bounded(1, 255));
}

QString newLoginToken() {
  QString token = QStringLiteral("QU");
  for (int group = 0; group < 8; ++group) {
    // Padding keeps each group at four digits: 255 gives "ff", then "00ff", then "00FF".
    token += '-' + QString::number(QRandomGenerator::global()->bounded(0x10000), 16)
                       .rightJustified(4, '0')
                       .toUpper();
  }
  return token;
}

QString randomOtp() {
  // 32 characters, without I, L, O and U. Eight draws give 40 bits of randomness.
  static const QString alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  QString code;
  for (int i = 0; i < 8; ++i) {
    code += alphabet[QRandomGenerator::system()->bounded(alphabet.size())];
    // Puts the dash after the fourth character, for the form XXXX-XXXX.
    if (i == 3) code += '-';
  }
  return code;
}

}  // namespace cloudtest
