// While the database cannot be reached, devices get the gateway's own 503 and plain message; the
// database's text (hosts, ports, the server's words) stays in the gateway's log.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSettings>
#include <QStringList>

#include "api.h"
#include "cloud_test_env.h"
#include "cuttable_link.h"
#include "raw_connection.h"

using namespace cloudtest;

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

QStringList capturedWarnings;

void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtWarningMsg) capturedWarnings << message;
}

QJsonObject bodyOf(const cloud::HttpReply& reply) {
  return QJsonDocument::fromJson(reply.body).object();
}

// The JSON body of a raw HTTP answer.
QJsonObject bodyOf(const QByteArray& answer) {
  return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
}

const QString kRefused =
    QStringLiteral("connection to server at \"127.0.0.1\", port 54321 failed: Connection refused");

}  // namespace

TEST(DatabaseUnavailable, UnreachableStatesAnswerTheGatewaysOwnCodeAndLogTheDatabaseText) {
  struct Case {
    QByteArray sqlState;
    QString message;
  };
  const Case cases[] = {
      {"08006", kRefused},
      {"08001", QStringLiteral("could not connect to server")},
      {"57P01", QStringLiteral("terminating connection due to administrator command")},
      {"57P03", QStringLiteral("the database system is starting up")},
      {"53300", QStringLiteral("sorry, too many clients already")},
      {"53100", QStringLiteral("could not extend file \"base/16384/2619\": No space left on device")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sqlState.constData());
    capturedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    cloud::PgResult result;
    result.sqlState = c.sqlState;
    result.message = c.message;
    const cloud::HttpReply reply = cloud::pgErrorReply(result, cloud::Caller{});
    qInstallMessageHandler(previous);

    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(bodyOf(reply).value("code").toString(), QString(cloud::codes::kUnavailable));
    EXPECT_EQ(bodyOf(reply).value("message").toString(),
              QString(cloud::kDatabaseUnavailableMessage));
    EXPECT_FALSE(QString::fromUtf8(reply.body).contains(c.message));
    ASSERT_EQ(capturedWarnings.size(), 1);
    EXPECT_TRUE(capturedWarnings.first().contains(c.message))
        << capturedWarnings.first().toStdString();
  }

  // The database's own internal fault: 500, the gateway's code and words; its text to the log.
  capturedWarnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
  cloud::PgResult fault;
  fault.sqlState = "XX001";
  fault.message = QStringLiteral("invalid page in block 7 of relation base/16384/2619");
  const cloud::HttpReply internal = cloud::pgErrorReply(fault, cloud::Caller{});
  qInstallMessageHandler(previous);
  EXPECT_EQ(internal.status, 500);
  EXPECT_EQ(bodyOf(internal).value("code").toString(), QString(cloud::codes::kInternal));
  EXPECT_EQ(bodyOf(internal).value("message").toString(), QString(cloud::kDatabaseFaultMessage));
  EXPECT_FALSE(QString::fromUtf8(internal.body).contains(fault.message));
  ASSERT_EQ(capturedWarnings.size(), 1);
  EXPECT_TRUE(capturedWarnings.first().contains(fault.message));

  // A transaction that met another on the same rows: 503, to be sent again; no database text.
  for (const char* state : {"40P01", "40001", "55P03"}) {
    SCOPED_TRACE(state);
    cloud::PgResult conflict;
    conflict.sqlState = state;
    conflict.message = QStringLiteral("deadlock detected");
    conflict.detail = QStringLiteral("Process 4242 waits for ShareLock on transaction 77");
    const cloud::HttpReply busy = cloud::pgErrorReply(conflict, cloud::Caller{});
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(bodyOf(busy).value("code").toString(), QString(cloud::codes::kBusyRecords));
    EXPECT_FALSE(busy.body.contains("Process 4242"));
  }

  // A statement the database cancelled at the gateway's time-out: 503, to be sent again later;
  // nothing of the request was stored, so it is no refusal of the request itself.
  cloud::PgResult cancelled;
  cancelled.sqlState = "57014";
  cancelled.message = QStringLiteral("canceling statement due to statement timeout");
  cancelled.hint = QStringLiteral("while updating tuple (0,7) in relation \"stock_batches\"");
  const cloud::HttpReply tooLong = cloud::pgErrorReply(cancelled, cloud::Caller{});
  EXPECT_EQ(tooLong.status, 503);
  EXPECT_EQ(bodyOf(tooLong).value("code").toString(), QString(cloud::codes::kTimedOut));
  EXPECT_EQ(bodyOf(tooLong).value("message").toString(), QString(cloud::kTimedOutMessage));
  EXPECT_FALSE(tooLong.body.contains("stock_batches"));

  // Refusals of the database about the request itself keep their code, as before.
  cloud::PgResult duplicate;
  duplicate.sqlState = "23505";
  duplicate.message = QStringLiteral("duplicate key value violates unique constraint");
  const cloud::HttpReply conflict = cloud::pgErrorReply(duplicate, cloud::Caller{});
  EXPECT_EQ(conflict.status, 409);
  EXPECT_EQ(bodyOf(conflict).value("code").toString(), QStringLiteral("23505"));
}

// A gateway whose database goes away: it reaches the shared database through a link the test
// cuts, so the shared database stays up for the other tests.
TEST(DatabaseUnavailable, AGatewayThatLostItsDatabaseSaysSoInItsOwnWords) {
  const Owner owner = Backend::newOwner("dbdown");
  const QSettings shared(Backend::settingsPath(), QSettings::IniFormat);
  CuttableLink link(shared.value("database/host").toString(),
                    quint16(shared.value("database/port").toInt()));
  ExtraGateway gateway({}, 0, {{"database/port", link.port()}});
  ASSERT_TRUE(gateway.started());
  {
    RawConnection before(gateway.port());
    before.send(httpRequest("GET", "/api/tables/parties?select=*", owner.accessToken));
    ASSERT_TRUE(before.readUntilContains("[", 10000).startsWith("HTTP/1.1 200"));
  }

  link.cut();

  const QByteArray password = QJsonDocument(QJsonObject{{"grant_type", "password"},
                                                        {"email", owner.email},
                                                        {"password", "not-checked"}})
                                  .toJson(QJsonDocument::Compact);
  const QList<QByteArray> requests = {
      httpRequest("GET", "/api/tables/parties?select=*", owner.accessToken),
      httpRequest("POST", "/api/rpc/get_owner_reset_marker", owner.accessToken, "{}"),
      httpRequest("POST", "/api/auth/token", {}, password),
  };
  for (const QByteArray& request : requests) {
    SCOPED_TRACE(request.left(request.indexOf('\r')).constData());
    RawConnection connection(gateway.port());
    connection.send(request);
    const QByteArray answer = connection.readUntilContains("}", 10000);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 503")) << answer.constData();
    EXPECT_EQ(bodyOf(answer).value("code").toString(), QString(cloud::codes::kUnavailable));
    EXPECT_EQ(bodyOf(answer).value("message").toString(),
              QString(cloud::kDatabaseUnavailableMessage));
    EXPECT_FALSE(answer.contains("127.0.0.1")) << answer.constData();
    EXPECT_FALSE(answer.contains("port")) << answer.constData();
  }
}

// A request whose statement outlives the time-out of the gateway's database role is cut off by
// the database: the device hears 503 in the gateway's words, nothing of the request is stored,
// and the same request is taken once the rows are free. The role's time-out is shortened only
// while a gateway of the test's own makes its first connection (connections take it when they
// open), so the shared gateway's connections keep theirs.
TEST(DatabaseUnavailable, AStatementPastTheTimeOutIsCutOffAndAnsweredAsTryAgain) {
  const Owner owner = Backend::newOwner("timeout");
  const QString party = uniqueId("party");
  const auto partyRow = [&](const QString& name, int offsetSeconds) {
    return QJsonObject{{"party_id", party},
                       {"owner_uid", owner.uid},
                       {"name", name},
                       {"created_at", nowIso(-120)},
                       {"updated_at", nowIso(offsetSeconds)},
                       {"deleted", false}};
  };
  const auto storedName = [&] {
    return Backend::adminScalar("SELECT name FROM public.parties WHERE party_id = '" + party + "'");
  };
  ASSERT_EQ(Backend::upsert(owner, "parties", QJsonArray{partyRow("Before", -60)}, "party_id"),
            201);
  ExtraGateway gateway({});
  ASSERT_TRUE(gateway.started());

  // Another transaction holds the party's row, so the upsert waits on it past the time-out.
  cloud::PgConnection holder(Backend::adminConnInfo());
  ASSERT_TRUE(holder.exec("BEGIN").ok);
  ASSERT_TRUE(
      holder.exec("SELECT 1 FROM public.parties WHERE party_id = $1 FOR UPDATE", {party.toUtf8()})
          .ok);
  const QByteArray upsert = httpRequest(
      "POST", "/api/tables/parties?upsert=update&conflict=party_id", owner.accessToken,
      QJsonDocument(QJsonArray{partyRow("After", 0)}).toJson(QJsonDocument::Compact));
  QByteArray answer;
  {
    const QString kept = Backend::adminScalar(
        "SELECT coalesce((SELECT c FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole,"
        " unnest(s.setconfig) c WHERE r.rolname = 'quorvane_gateway' AND s.setdatabase = "
        "(SELECT oid FROM pg_database WHERE datname = current_database()) "
        "AND c LIKE 'statement_timeout=%'), 'statement_timeout=0')");
    const auto setRoleTimeout = [](const QString& value) {
      Backend::adminScalar(
          "DO $$ BEGIN EXECUTE format('ALTER ROLE quorvane_gateway IN DATABASE %I SET "
          "statement_timeout = %L', current_database(), '" +
          value + "'); END $$");
    };
    setRoleTimeout("1s");
    RawConnection connection(gateway.port());
    connection.send(upsert);
    answer = connection.readUntilContains("}", 20000);
    setRoleTimeout(kept.mid(kept.indexOf('=') + 1));
  }
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 503")) << answer.constData();
  EXPECT_EQ(bodyOf(answer).value("code").toString(), QString(cloud::codes::kTimedOut));
  EXPECT_EQ(bodyOf(answer).value("message").toString(), QString(cloud::kTimedOutMessage));
  EXPECT_FALSE(answer.contains("statement timeout")) << answer.constData();
  holder.exec("ROLLBACK");
  EXPECT_EQ(storedName(), "Before");

  RawConnection again(gateway.port());
  again.send(upsert);
  const QByteArray taken = again.readUntilContains("\r\n\r\n", 20000);
  EXPECT_TRUE(taken.startsWith("HTTP/1.1 201")) << taken.constData();
  EXPECT_EQ(storedName(), "After");
}
