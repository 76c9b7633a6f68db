// Time-outs, shutdown and network failures of the transport, against a local server that
// accepts connections and never answers.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "backend/support/run_task.h"
#include "services/backend/backend_errors.h"
#include "services/backend/http_transport.h"

namespace {

// Accepted sockets are neither read nor answered, so a request stays open until the client gives
// up. Connections are taken in by the event loop that runs while a test waits for its task.
class SilentServer {
 public:
  SilentServer() {
    // No port is given, so the system picks a free one and url() asks the server for it.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) sockets_.append(socket);
    });
  }
  QUrl url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/api/tables/t").arg(server_.serverPort()));
  }

 private:
  QTcpServer server_;
  // Qt makes each accepted socket a child of its server, so the list only refers to them and
  // server_ deletes them.
  QList<QTcpSocket*> sockets_;
};

// Answers every request with a fixed status and body.
class AnsweringServer {
 public:
  AnsweringServer(int status, QByteArray body) {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this, status, body] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // The request is not parsed: data arriving triggers the answer. Content-Length is taken
        // from the body, so the client knows where it ends.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, status, body] {
          socket->readAll();
          socket->write("HTTP/1.1 " + QByteArray::number(status) +
                        " X\r\nContent-Type: application/json\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
      }
    });
  }
  QUrl url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(server_.serverPort()));
  }

 private:
  QTcpServer server_;
};

// Turns the outcome into text that can be compared. A task that succeeds yields "no error", and an
// exception of another type passes through and fails the test.
template <typename T>
QString networkErrorOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const BackendNetworkError& error) {
    return error.message();
  }
  return QStringLiteral("no error");
}

TEST(HttpTransport, ARequestWithoutAnswerTimesOut) {
  SilentServer server;
  HttpTransport transport(std::chrono::milliseconds(300));
  EXPECT_EQ(networkErrorOf(transport.send(HttpRequest{"GET", server.url(), {}, {}})),
            "The backend did not answer in time.");
}

TEST(HttpTransport, ShutdownCancelsRequestsInFlightAndRefusesNewOnes) {
  SilentServer server;
  // The limit of 30 seconds is far beyond the shutdown after 100 milliseconds, so the time-out
  // cannot be what ends the request.
  HttpTransport transport(std::chrono::seconds(30));
  QTimer::singleShot(100, &transport, [&transport] { transport.shutdown(); });
  EXPECT_EQ(networkErrorOf(transport.send(HttpRequest{"POST", server.url(), {}, "{}"})),
            "The backend client was shut down.");
  // Shutdown is lasting: a request sent afterwards fails with the same message.
  EXPECT_EQ(networkErrorOf(transport.send(HttpRequest{"GET", server.url(), {}, {}})),
            "The backend client was shut down.");
}

TEST(HttpTransport, AnUnreachableServerIsANetworkErrorAndAnyAnswerIsReturned) {
  quint16 closedPort = 0;
  {
    // The probe obtains a free port and releases it at the end of the block, so the connection
    // attempt below should find no listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    closedPort = probe.serverPort();
  }
  HttpTransport transport(std::chrono::seconds(10));
  const QString refused = networkErrorOf(transport.send(
      HttpRequest{"GET", QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), {}, {}}));
  // Only the prefix is compared, because the rest of the text depends on the platform.
  EXPECT_TRUE(refused.startsWith("Network error: ")) << refused.toStdString();

  AnsweringServer server(409, R"({"code":"23505","message":"duplicate"})");
  const HttpResponse response =
      runTask(transport.send(HttpRequest{"POST", server.url(), {}, "[]"}));
  // An error status is still an answer: the transport returns 409 with its body unchanged and
  // leaves the meaning to its caller.
  EXPECT_EQ(response.status, 409);
  EXPECT_EQ(response.body, R"({"code":"23505","message":"duplicate"})");
}

}  // namespace
