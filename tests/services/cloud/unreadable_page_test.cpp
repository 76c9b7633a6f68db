// A table page whose rows cannot be read, from a local server that answers every request with it:
// the pull fails with the reader's own error whether it keeps the records or hands each page to a
// sink (whose pages are read on a worker thread).
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "backend/support/run_task.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/cloud/cloud_service.h"
#include "support/fake_session_view.h"

namespace {

// Answers each request, once its head has come, with 200 and `body`.
class OneAnswerServer {
 public:
  explicit OneAnswerServer(QByteArray body) : body_(std::move(body)) {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          if (!socket->readAll().contains("\r\n\r\n")) return;
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                        QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }

 private:
  QByteArray body_;
  QTcpServer server_;
};

TEST(UnreadablePage, FailsThePullWithTheReadersOwnErrorWithOrWithoutASink) {
  // Brackets and strings close and the last row reads, so paging goes on; the first row's number
  // is not JSON's, which only reading the whole page finds.
  OneAnswerServer server(
      R"([{"sale_id":"s1","owner_uid":"o1","receipt_no":1e999},{"sale_id":"s2","owner_uid":"o1"}])");
  BackendConfig config;
  config.endpoint = server.url();
  config.clientKey = QStringLiteral("client-key");
  InMemorySecureStore store;
  BackendClient backend(config, store);
  FakeSessionView session;
  CloudService cloud(backend, session);

  int pages = 0;
  PullPages<Sale> sink;
  sink.onPage = [&pages](QList<Sale>&, const PulledPageEnd&) { ++pages; };
  EXPECT_THROW(runTask(cloud.pullPaged<Sale>(QStringLiteral("o1"), DateTime(), std::move(sink))),
               BackendError);
  EXPECT_EQ(pages, 0);
  EXPECT_THROW(runTask(cloud.pullSales(QStringLiteral("o1"), DateTime())), BackendError);
}

}  // namespace
