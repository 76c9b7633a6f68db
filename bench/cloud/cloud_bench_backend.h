// A throwaway backend for the cloud benchmarks that measure the front as devices meet it: dev-up
// in a temporary folder (stopped with dev-down), the front's plain loopback address, the public
// client key, owners made with the operator command, and the superuser's connection for the
// set-up no device could make.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

#include "pg_connection.h"

namespace cloudbench {

struct Reply {
  int status = 0;
  QByteArray body;
  QJsonObject object() const;
};

struct Owner {
  QString email;
  QString password;
  QString uid;
  QString accessToken;
  QString refreshToken;
};

class Backend {
 public:
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  ~Backend();

  // Starts the backend in a new folder named after the pattern; false (and a line on standard
  // error) when it did not come up.
  bool start(const QString& folderPattern);
  void stop();

  QString url() const { return url_; }
  quint16 frontPort() const;
  // The gateway behind the front, which takes the client's address from the front's own address
  // (127.0.0.8) in its header.
  quint16 gatewayPort() const;
  QByteArray clientKey() const { return clientKey_; }

  // One request through the front from 127.0.0.1; the bearer is the token, else the client key.
  Reply request(const QByteArray& method, const QString& path, const QByteArray& body = {},
                const QString& bearer = {});
  // A procedure call; its answer, or an empty value when it was not answered with 200.
  QJsonValue rpc(const QString& name, const QJsonObject& args, const QString& bearer = {});
  // Upserts rows as the owner; the status.
  int upsert(const Owner& owner, const QString& table, const QJsonArray& rows,
             const QString& onConflict);
  // A statement as the superuser; reports a failure on standard error.
  cloud::PgResult admin(const char* sql, const std::vector<cloud::PgParam>& params = {});

  // A new owner account, signed in from 127.0.0.1.
  std::optional<Owner> newOwner(const QString& emailPrefix);

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QString url_;
  QString gatewayUrl_;
  QByteArray clientKey_;
  QString settings_;
  std::unique_ptr<QNetworkAccessManager> nam_;
  std::unique_ptr<cloud::PgConnection> admin_;
};

QString uniqueId(const QString& prefix);
QString nowIso(int offsetSeconds = 0);

// The signed-in grant of a token answer: tokens and the account's id.
Owner grantOf(const QJsonObject& answer, const QString& email, const QString& password);

}  // namespace cloudbench
