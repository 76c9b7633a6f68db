// The backend the cloud tests talk to: one private cluster and gateway started by the CTest
// fixture for the whole run, and a small synchronous HTTP client that speaks to it as a device
// would.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <optional>

namespace cloudtest {

struct Response {
  int status = 0;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;

  QJsonDocument json() const { return QJsonDocument::fromJson(body); }
  QJsonObject object() const { return json().object(); }
  QJsonArray array() const { return json().array(); }
  QByteArray header(const QByteArray& name) const;
};

struct Owner {
  QString email;
  QString uid;
  QString accessToken;
  QString refreshToken;
};

// A staff device after a successful claim.
struct Staff {
  QString ownerUid;
  QString userId;
  QString sessionToken;
};

class Backend {
 public:
  // The front (nginx) every client uses.
  static QString url();
  // The gateway behind it, for tests of the gateway's own guards.
  static QString directUrl();
  static qint64 gatewayPid();
  static QByteArray clientKey();

  // HTTP as a device: the public client key in its header, bearer = token or the client key.
  static Response request(const QByteArray& method, const QString& path,
                          const QByteArray& body = {}, const QString& token = {},
                          const QList<QPair<QByteArray, QByteArray>>& headers = {});
  static QJsonValue rpc(const QString& name, const QJsonObject& args, const QString& token = {});
  // The same request sent from another loopback address (any of 127.0.0.0/8), for the limits the
  // gateway keeps per client address.
  static Response requestFrom(const QString& sourceAddress, const QByteArray& method,
                              const QString& path, const QByteArray& body = {},
                              const QString& token = {});

  // A new owner account made with the operator command, signed in.
  static Owner newOwner(const QString& emailPrefix);
  static int operatorCommand(const QStringList& args);
  static Owner signIn(const QString& email, const QString& password);
  // An access token for the owner that runs out after the given seconds, signed with the
  // backend's key as the gateway signs its own.
  static QString shortLivedToken(const Owner& owner, int seconds);

  // Upserts rows as the owner; the status of the request.
  static int upsert(const Owner& owner, const QString& table, const QJsonArray& rows,
                    const QString& onConflict);
  static QJsonArray select(const Owner& owner, const QString& table, const QString& query);

  // A role of the owner and a one-time code for it; then a claim of that code as a staff device.
  static QString createRole(const Owner& owner, const QString& name);
  static QString publishOtp(const Owner& owner, const QString& roleId, const QString& code,
                            int maxUses = 1, int validSeconds = 3600);
  static std::optional<Staff> claimOtp(const QString& code, QString* reason = nullptr);
  static Staff newStaff(const Owner& owner, const QString& roleName);
  // The same with a role that holds exactly the given rights (none: the default set of its name).
  static Staff newStaffWithRights(const Owner& owner, const QString& roleName,
                                  const QStringList& rights);

  // Reads as the superuser, for checks the devices cannot make (stored hashes).
  static QString adminScalar(const QString& sql);
  // A libpq connection string of the superuser.
  static QByteArray adminConnInfo();
  static QByteArray jwtSecret();
  static QString settingsPath();
  // The folder dev-up ran in (the front's logs are in its nginx/).
  static QString folder();
};

// A second gateway on the shared database with its own [http] settings, for limits the shared
// one must not have; stopped when it goes out of scope.
class ExtraGateway {
 public:
  // `otherSettings` take full keys ("database/port").
  explicit ExtraGateway(const QList<QPair<QString, QVariant>>& httpSettings, int maxDescriptors = 0,
                        const QList<QPair<QString, QVariant>>& otherSettings = {});
  ~ExtraGateway();
  bool started() const { return !url_.isEmpty(); }
  QString url() const { return url_; }
  quint16 port() const;
  qint64 pid() const { return process_.processId(); }

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QString url_;
};

// The resident memory of a process, from /proc; -1 when it cannot be read.
qint64 residentBytes(qint64 pid);

QString uniqueId(const QString& prefix);
QString nowIso(int offsetSeconds = 0);
QString randomOtp();
// A login token's text in the shape devices use: "QU" and eight groups of four hex digits.
QString newLoginToken();
// A loopback address of its own for one test, so its failures count against no other test.
QString randomLoopbackAddress();

}  // namespace cloudtest
