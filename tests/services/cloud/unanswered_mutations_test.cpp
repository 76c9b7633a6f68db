// The outbox replay against a local server that answers the way a failing cloud does: a cut-off
// body, a restarting database, a busy gateway. Only a definite refusal counts as one; every
// other failure leaves the row to be sent again.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "backend/support/run_task.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/backend/http_transport.h"
#include "services/backend/transient_failure.h"
#include "services/cloud/business_mutation_replay_exception.h"
#include "services/cloud/cloud_service.h"
#include "support/fake_session_view.h"

namespace {

// Takes Content-Length from the body, so these answers are whole by construction, in contrast to
// cutOffAnswer. The reason phrase is a plain X, so nothing can depend on its wording: 503 gives
// "HTTP/1.1 503 X".
QByteArray httpAnswer(int status, const QByteArray& body) {
  return "HTTP/1.1 " + QByteArray::number(status) +
         " X\r\nContent-Type: application/json\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A body announced as 200 bytes that stops after a few, and the connection drops.
QByteArray cutOffAnswer() {
  // The status is 200 and 9 of the 200 announced bytes follow, so only the missing length shows
  // that the answer failed; a client that went by the status would take it for a success.
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 200\r\n"
         "Connection: close\r\n\r\n{\"ok\": tr";
}

// Answers the n-th request with the n-th of its raw answers (the last one repeats).
class RawAnswerServer {
 public:
  explicit RawAnswerServer(QList<QByteArray> answers) : answers_(std::move(answers)) {
    // No port is given, so the system picks a free one and servers can exist side by side;
    // endpoint() asks for it afterwards.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // Takes connections until none is left, since several may be waiting by the time the signal
      // is handled.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
      }
    });
  }
  QUrl endpoint() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
  }
  int requests() const { return requests_; }

 private:
  // A request can arrive in pieces, so the bytes are gathered per socket and nothing is answered
  // until the head and the announced body are complete. Each call either returns to wait for more
  // or answers once and closes the connection.
  void read(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    qsizetype length = 0;
    // Splitting at the line feed leaves a carriage return at each end, which trimmed() removes.
    // The header name with its colon has 15 characters, so "Content-Length: 30" gives 30; without
    // such a header the length stays 0.
    for (const QByteArray& line : buffer.left(headerEnd).split('\n')) {
      if (line.toLower().startsWith("content-length:"))
        length = line.mid(15).trimmed().toLongLong();
    }
    // The 4 stands for the blank line's two line ends: a head of 120 bytes and a body of 30 are
    // complete at 154.
    if (buffer.size() < headerEnd + 4 + length) return;
    // Ends the life of the entry that buffer refers to, so buffer must not be used below this
    // line.
    buffers_.remove(socket);
    // With two answers, requests 0, 1 and 2 get answers 0, 1 and 1. An empty list gives index -1,
    // for which value() returns an empty array, so the connection just closes.
    const QByteArray answer = answers_.value(std::min<qsizetype>(requests_, answers_.size() - 1));
    ++requests_;
    socket->write(answer);
    socket->flush();
    // Closes only after the pending bytes are written. For the cut-off answer this close is what
    // ends the body early.
    socket->disconnectFromHost();
  }

  QList<QByteArray> answers_;
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffers_;
  int requests_ = 0;
};

// The request timeout of 5 seconds is well below the 20 that replay() gives the whole push, so one
// stalled request can end by itself first.
BackendConfig configFor(const QUrl& endpoint) {
  BackendConfig config;
  config.endpoint = endpoint;
  config.clientKey = QStringLiteral("client-key");
  config.requestTimeout = std::chrono::seconds(5);
  return config;
}

BusinessMutationOutbox row(const QString& uuid) {
  return BusinessMutationOutbox{.commandUuid = uuid,
                                .ownerUid = QStringLiteral("owner-1"),
                                .actorUid = QStringLiteral("staff-1"),
                                .commandType = QStringLiteral("customer.create"),
                                .createdAt = DateTime::parse("2026-01-01T10:00:00Z").value()};
}

// Copies what the tests need out of the exception, so it can be looked at after the server, client
// and service of replay() are gone.
struct ReplayStop {
  bool refusal = false;
  QString uuid;
  QString reason;
  QStringList synced;
};

// Replays two rows against the answers and reports where and how the replay stopped.
std::optional<ReplayStop> replay(const QList<QByteArray>& answers) {
  // Declared first and therefore destroyed last, so the server outlives the client that talks to
  // it.
  RawAnswerServer server(answers);
  InMemorySecureStore secrets;
  BackendClient backend(configFor(server.endpoint()), secrets);
  FakeSessionView session;
  CloudService cloud(backend, session);
  try {
    runTask(cloud.pushBusinessMutations({row(QStringLiteral("c-1")), row(QStringLiteral("c-2"))}),
            std::chrono::seconds(20));
  } catch (const BusinessMutationReplayException& stop) {
    // Only this exception type becomes a result; any other one leaves replay() and fails the test.
    // A push that ends without stopping gives nullopt instead.
    return ReplayStop{stop.isRefusal(), stop.commandUuid(), stop.reason(),
                      stop.syncedCommandUuids()};
  }
  return std::nullopt;
}

const QByteArray kApplied = httpAnswer(200, R"({"ok": true})");

// The status alone does not decide: 400 with 40P01 or 57014 is no refusal, 400 with 22023 is one,
// and so is a 200 whose body says ok is false. An empty reason in the table means that the text is
// not compared for that case.
TEST(UnansweredMutations, OnlyADefiniteRefusalStopsTheReplayAsARefusal) {
  const struct {
    const char* name;
    QByteArray answer;
    bool refusal;
    QString reason;
  } cases[] = {
      {"cut-off body", cutOffAnswer(), false, {}},
      {"database shutting down",
       httpAnswer(503, R"({"code":"57P01","message":"terminating connection due to )"
                       R"(administrator command"})"),
       false, "terminating connection due to administrator command"},
      {"gateway busy", httpAnswer(503, R"({"code":"QV130","message":"Too many connections"})"),
       false, "Too many connections"},
      {"out of connections",
       httpAnswer(500, R"({"code":"53300","message":"sorry, too many clients already"})"), false,
       "sorry, too many clients already"},
      {"deadlock, as a gateway that ran it once answers it",
       httpAnswer(400, R"({"code":"40P01","message":"deadlock detected"})"), false,
       "deadlock detected"},
      {"records busy after the gateway's own retries",
       httpAnswer(503, R"({"code":"QV132","message":"The cloud was busy with other changes to )"
                       R"(the same records. Try again shortly."})"),
       false, {}},
      {"statement cut off at the cloud's time-out",
       httpAnswer(503, R"({"code":"QV133","message":"The cloud took too long to answer this )"
                       R"(request. Try again shortly."})"),
       false, {}},
      {"statement time-out, as a gateway that passed it on answers it",
       httpAnswer(400, R"({"code":"57014","message":"canceling statement due to statement )"
                       R"(timeout"})"),
       false, "canceling statement due to statement timeout"},
      {"empty body", httpAnswer(200, ""), false, "invalid response"},
      {"not a map", httpAnswer(200, "[1]"), false, "invalid response"},
      {"refused with a reason", httpAnswer(200, R"({"ok": false, "reason": "forbidden"})"), true,
       "forbidden"},
      {"definite 4xx", httpAnswer(400, R"({"code":"22023","message":"bad payload"})"), true,
       "bad payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first row gets the applied answer, the second the one under test. Since the last answer
    // repeats, the case's answer also meets any further request.
    const std::optional<ReplayStop> stop = replay({kApplied, c.answer});
    // Must hold before stop is dereferenced below; nullopt would mean that both rows went through.
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->refusal, c.refusal);
    EXPECT_EQ(stop->uuid, QStringLiteral("c-2"));
    if (!c.reason.isEmpty()) {
      EXPECT_EQ(stop->reason, c.reason);
    }
    // The row before it was applied, and says so either way.
    EXPECT_EQ(stop->synced, QStringList{QStringLiteral("c-1")});
  }
}

// Separates the two layers: the transport raises when an answer is incomplete, but hands over a
// complete one whatever its status, so judging error codes is left to the code above it.
TEST(UnansweredMutations, TheTransportRaisesOnACutOffBodyButReturnsWholeErrorAnswers) {
  RawAnswerServer cut({cutOffAnswer()});
  HttpTransport transport(std::chrono::seconds(5));
  const QUrl cutUrl = cut.endpoint().resolved(QUrl(QStringLiteral("/api/rpc/x")));
  EXPECT_THROW(runTask(transport.send(HttpRequest{"POST", cutUrl, {}, "{}"})),
               BackendNetworkError);

  for (int status : {400, 403, 404, 409, 500, 503}) {
    // A new server for each status, so that each request is the first one its server sees.
    RawAnswerServer whole({httpAnswer(status, R"({"code":"X"})")});
    const QUrl url = whole.endpoint().resolved(QUrl(QStringLiteral("/api/rpc/x")));
    const HttpResponse response = runTask(transport.send(HttpRequest{"POST", url, {}, "{}"}));
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, QByteArray(R"({"code":"X"})"));
  }
}

// Here there is only the stored text to go by, with neither status nor code, so messages of the
// database and the gateway must be recognised by their wording. The short words in the second list
// are reasons given with a refusal and must not match; a newly added transient message belongs in
// the first.
TEST(UnansweredMutations, StoredReasonsOfUnansweredRowsAreToldFromRefusals) {
  for (const char* reason :
       {"invalid response", "terminating connection due to administrator command",
        "the database system is starting up", "Too many connections",
        "sorry, too many clients already",
        "connection to server at \"127.0.0.1\", port 5432 failed: Connection refused",
        "The cloud database cannot be reached right now. Try again shortly.",
        "deadlock detected",
        "could not serialize access due to concurrent update",
        "canceling statement due to statement timeout",
        "The cloud took too long to answer this request. Try again shortly."}) {
    EXPECT_TRUE(TransientFailure::isTransientText(QString::fromUtf8(reason))) << reason;
  }
  for (const char* reason : {"forbidden", "permission_denied", "unknown", "stale_revision"}) {
    EXPECT_FALSE(TransientFailure::isTransientText(QString::fromUtf8(reason))) << reason;
  }
}

}  // namespace
