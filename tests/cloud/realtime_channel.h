// A device's realtime connection for the cloud tests: joins channels and collects the frames the
// gateway sends, waiting on the event loop.
#pragma once

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTimer>
#include <QWebSocket>
#include <optional>

#include "cloud_test_env.h"

namespace cloudtest {

class Channel {
 public:
  explicit Channel(const QString& baseUrl = Backend::url()) {
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
      messages_.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    QString url = baseUrl;
    url.replace("http://", "ws://");
    socket_.open(QUrl(url + "/api/realtime?client_key=" + Backend::clientKey()));
    waitFor([this] { return socket_.state() == QAbstractSocket::ConnectedState; });
  }

  // Joins the channel with one subscription; answers the reply's status.
  QString join(const QString& channel, const QString& table, const QString& filter,
               const QJsonObject& auth) {
    QJsonObject body = auth;
    body.insert("changes", QJsonArray{QJsonObject{{"table", table}, {"filter", filter}}});
    const QString ref = QString::number(++ref_);
    send(QJsonObject{{"channel", channel}, {"type", "join"}, {"body", body}, {"ref", ref}});
    QString status;
    waitFor([&] {
      for (const auto& m : messages_) {
        if (m.value("type").toString() == "reply" && m.value("ref").toString() == ref) {
          status = m.value("body").toObject().value("status").toString();
          return true;
        }
      }
      return false;
    });
    return status;
  }

  QList<QJsonObject> changes(int waitMs) {
    QList<QJsonObject> out;
    waitFor(
        [&] {
          out.clear();
          for (const auto& m : messages_) {
            if (m.value("type").toString() == "change") out.append(m.value("body").toObject());
          }
          return false;
        },
        waitMs);
    return out;
  }

  // The first frame of that type the gateway sent, waiting for it up to the limit.
  std::optional<QJsonObject> frame(const QString& type, int waitMs) {
    std::optional<QJsonObject> found;
    waitFor(
        [&] {
          for (const auto& m : messages_) {
            if (m.value("type").toString() == type) {
              found = m;
              return true;
            }
          }
          return false;
        },
        waitMs);
    return found;
  }

  // Change frames the gateway sent, to the named channel only when one is named.
  int changeCount(const QString& channel = {}) const {
    int seen = 0;
    for (const auto& m : messages_) {
      if (m.value("type").toString() == "change" &&
          (channel.isEmpty() || m.value("channel").toString() == channel))
        ++seen;
    }
    return seen;
  }

  // Waits until the gateway sent at least that many change frames (to the named channel only,
  // when one is named); whether it did in time.
  bool waitForChanges(int count, int waitMs, const QString& channel = {}) {
    return waitFor([&] { return changeCount(channel) >= count; }, waitMs);
  }

  bool heartbeat() {
    send(QJsonObject{{"channel", "system"}, {"type", "heartbeat"}, {"ref", "hb"}});
    return waitFor([this] {
      for (const auto& m : messages_) {
        if (m.value("ref").toString() == "hb") return true;
      }
      return false;
    });
  }

  bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

  // Whether the gateway closed the socket within the time.
  bool closedWithin(int waitMs) {
    return waitFor([this] { return socket_.state() == QAbstractSocket::UnconnectedState; }, waitMs);
  }

  void sendText(const QString& text) { socket_.sendTextMessage(text); }

  const QList<QJsonObject>& messages() const { return messages_; }

 private:
  void send(const QJsonObject& m) {
    socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
  }

  template <typename Pred>
  bool waitFor(Pred done, int timeoutMs = 5000) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
      if (done()) loop.quit();
    });
    tick.start(20);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
  }

  QWebSocket socket_;
  QList<QJsonObject> messages_;
  int ref_ = 0;
};

}  // namespace cloudtest
