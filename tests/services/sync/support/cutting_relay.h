#pragma once
// A TCP relay in front of the test gateway that can cut the reads of one table: once a number
// of them have passed, every further read of it loses its connection, as when the network drops
// in the middle of a pull. It can also keep the answers to one call from the caller: the call
// reaches the cloud and is done there, and its answer is lost on the way back, or cut the calls
// to one path before they reach it. Everything else passes untouched.

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <utility>

class CuttingRelay {
 public:
  explicit CuttingRelay(QUrl target) : target_(std::move(target)) {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (server_.hasPendingConnections()) relay(server_.nextPendingConnection());
    });
  }

  QUrl url() const {
    QUrl url = target_;
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(server_.serverPort());
    return url;
  }

  // Reads of `table` after the first `passing` ones are cut, until heal().
  void cutReadsOf(const QByteArray& table, int passing) {
    table_ = table;
    passing_ = passing;
    reads_ = 0;
  }
  // Every new connection is dropped at once, as when the device is offline, until heal().
  // Connections already open are cut too.
  void cutEverything() {
    everything_ = true;
    for (const QPointer<QTcpSocket>& client : std::exchange(clients_, {})) {
      if (client) client->abort();
    }
  }
  void heal() {
    passing_ = -1;
    everything_ = false;
    cutting_.clear();
  }
  // Calls to `path` (as "/api/rpc/apply_mutation") go on; their answers never come back.
  void loseAnswersTo(const QByteArray& path) { losing_ = path; }
  // Calls to `path` never reach the cloud: their connection is cut, until heal().
  void cutCallsTo(const QByteArray& path) { cutting_ = path; }
  // Answers kept back so far: each was given by the cloud to a call it had done.
  // Reads of the table seen since cutReadsOf, cut ones included.
  int reads() const { return reads_; }
  int answersLost() const { return answersLost_; }

 private:
  // True when the data holds a read of the watched table that must be cut.
  bool cuts(const QByteArray& data) {
    if (table_.isEmpty()) return false;
    const QByteArray read = "GET /api/tables/" + table_ + "?";
    bool cut = false;
    for (qsizetype at = data.indexOf(read); at >= 0; at = data.indexOf(read, at + 1)) {
      ++reads_;
      if (passing_ >= 0 && reads_ > passing_) cut = true;
    }
    return cut;
  }

  void relay(QTcpSocket* client) {
    if (everything_) {
      client->abort();
      client->deleteLater();
      return;
    }
    clients_.append(client);
    auto* upstream = new QTcpSocket(client);
    auto* waiting = new QByteArray;
    QObject::connect(client, &QObject::destroyed, [waiting] { delete waiting; });
    QObject::connect(upstream, &QTcpSocket::connected, client, [upstream, waiting] {
      upstream->write(*waiting);
      waiting->clear();
    });
    QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, upstream, waiting] {
      const QByteArray data = client->readAll();
      if (!losing_.isEmpty() && data.contains("POST " + losing_)) {
        client->setProperty(kLosesAnswer, true);
      }
      if (cuts(data) || (!cutting_.isEmpty() && data.contains("POST " + cutting_))) {
        upstream->abort();
        client->abort();
        client->deleteLater();
        return;
      }
      if (upstream->state() == QAbstractSocket::ConnectedState) {
        upstream->write(data);
      } else {
        waiting->append(data);
      }
    });
    QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream] {
      const QByteArray answer = upstream->readAll();
      if (!client->property(kLosesAnswer).toBool()) {
        client->write(answer);
      } else if (!client->property(kAnswerLost).toBool()) {
        client->setProperty(kAnswerLost, true);
        ++answersLost_;
      }
    });
    QObject::connect(upstream, &QTcpSocket::disconnected, client,
                     [client] { client->disconnectFromHost(); });
    QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    upstream->connectToHost(target_.host(), quint16(target_.port()));
  }

  static constexpr const char* kLosesAnswer = "losesAnswer";
  static constexpr const char* kAnswerLost = "answerLost";

  QUrl target_;
  QTcpServer server_;
  QByteArray table_;
  int passing_ = -1;
  bool everything_ = false;
  QList<QPointer<QTcpSocket>> clients_;
  int reads_ = 0;
  QByteArray losing_;
  QByteArray cutting_;
  int answersLost_ = 0;
};
