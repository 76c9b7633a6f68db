// A TCP link to a shared service that a test can cut and open again: a gateway that connects to
// the database through it sees its connections break and new ones refused, as when PostgreSQL
// goes down, and a program that reaches the front through it goes offline, while the service
// stays up for every other test.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace cloudtest {

class CuttableLink : public QThread {
 public:
  CuttableLink(QString targetHost, quint16 targetPort)
      : targetHost_(std::move(targetHost)), targetPort_(targetPort) {
    start();
    ready_.acquire();
  }
  ~CuttableLink() override {
    quit();
    wait();
  }

  quint16 port() const { return port_; }

  // Closes the listening socket and every connection made through it; waits until done.
  void cut() {
    QSemaphore done;
    QMetaObject::invokeMethod(server_, [this, &done] {
      server_->close();
      for (const QPointer<QTcpSocket>& socket : sockets_) {
        if (socket) socket->abort();
      }
      done.release();
    });
    done.acquire();
  }

  // Listens again on the same port, as a network coming back; true when it could.
  bool reopen() {
    QSemaphore done;
    bool listening = false;
    QMetaObject::invokeMethod(server_, [this, &done, &listening] {
      listening = server_->listen(QHostAddress::LocalHost, port_);
      done.release();
    });
    done.acquire();
    return listening;
  }

 protected:
  void run() override {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    server_ = &server;
    port_ = server.serverPort();
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
      while (QTcpSocket* client = server.nextPendingConnection()) pipe(client);
    });
    ready_.release();
    exec();
    for (const QPointer<QTcpSocket>& socket : sockets_) delete socket.data();
  }

 private:
  void pipe(QTcpSocket* client) {
    auto* upstream = new QTcpSocket;
    sockets_ << client << upstream;
    const auto forward = [](QTcpSocket* from, QTcpSocket* to) {
      QObject::connect(from, &QTcpSocket::readyRead, to,
                       [from, to] { to->write(from->readAll()); });
      QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
    };
    forward(client, upstream);
    forward(upstream, client);
    // What the client sent before the upstream connection opened waits in its buffer.
    QObject::connect(upstream, &QTcpSocket::connected, upstream,
                     [client, upstream] { upstream->write(client->readAll()); });
    upstream->connectToHost(targetHost_, targetPort_);
  }

  QString targetHost_;
  quint16 targetPort_;
  QSemaphore ready_;
  QTcpServer* server_ = nullptr;
  quint16 port_ = 0;
  QList<QPointer<QTcpSocket>> sockets_;
};

}  // namespace cloudtest
