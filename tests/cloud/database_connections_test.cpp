// The gateway's database connections: slow table work must not hold up sign-in, and a database
// that dropped the gateway's connections (a restart) must not show as errors.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <QThread>
#include <memory>
#include <vector>

#include "cloud_test_env.h"
#include "raw_connection.h"

using namespace cloudtest;

namespace {

// A superuser session that holds a lock until it ends.
class AdminSession {
 public:
  // PQconnectdb hands back a connection object even when connecting fails, so a failed login first
  // shows as run() returning false.
  AdminSession() : conn_(PQconnectdb(Backend::adminConnInfo().constData())) {}
  // Ending the session makes the server roll back an open transaction, so the lock is released
  // even when a failed ASSERT leaves the test early.
  ~AdminSession() { PQfinish(conn_); }
  bool run(const char* sql) {
    PGresult* r = PQexec(conn_, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    return ok;
  }

 private:
  PGconn* conn_;
};

// Checks every 100 ms and once more after the last sleep: with ms = 250 it checks at about 0, 100,
// 200 and 300. Time spent inside the condition is not counted.
bool waitUntil(const std::function<bool()>& condition, int ms) {
  for (int waited = 0; waited < ms; waited += 100) {
    if (condition()) return true;
    QThread::msleep(100);
  }
  return condition();
}

QByteArray refreshBody(const Owner& owner) {
  return QJsonDocument(
             QJsonObject{{"grant_type", "refresh_token"}, {"refresh_token", owner.refreshToken}})
      .toJson(QJsonDocument::Compact);
}

}  // namespace

TEST(DatabaseConnections, SlowTableReadsDoNotHoldUpTokenRefreshes) {
  ExtraGateway gateway({{"pool_size", 2}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("slowpull");

  AdminSession locker;
  ASSERT_TRUE(locker.run("BEGIN"));
  // This mode conflicts even with the lock a plain SELECT takes, so reads of the table wait until
  // the COMMIT below.
  ASSERT_TRUE(locker.run("LOCK TABLE public.parties IN ACCESS EXCLUSIVE MODE"));
  std::vector<std::unique_ptr<RawConnection>> pulls;
  // Four reads against a pool size of two, so there are more reads than table connections to serve
  // them.
  for (int i = 0; i < 4; ++i) {
    pulls.push_back(std::make_unique<RawConnection>(gateway.port()));
    pulls.back()->send(httpRequest("GET", "/api/tables/parties?select=*", owner.accessToken));
  }
  // Every table connection of the gateway now waits for the lock.
  ASSERT_TRUE(waitUntil(
      [] {
        return Backend::adminScalar(
                   "SELECT count(*) FROM pg_stat_activity WHERE "
                   "wait_event_type = 'Lock' AND usename = 'quorvane_gateway'")
                   .toInt() >= 2;
      },
      10000));

  // Sent while the lock is still held: a 200 here means the refresh did not have to wait for the
  // blocked reads.
  RawConnection refresh(gateway.port());
  refresh.send(httpRequest("POST", "/api/auth/token", {}, refreshBody(owner)));
  const QByteArray refreshed = refresh.readUntilContains("access_token", 10000);
  EXPECT_TRUE(refreshed.startsWith("HTTP/1.1 200")) << refreshed.constData();

  ASSERT_TRUE(locker.run("COMMIT"));
  for (const auto& pull : pulls) {
    EXPECT_TRUE(pull->readUntilContains("[", 10000).startsWith("HTTP/1.1 200"));
  }
}

TEST(DatabaseConnections, ConnectionsDroppedByTheDatabaseAreReplacedWithoutAnError) {
  const Owner owner = Backend::newOwner("dropped");
  // Every pool of the gateway has used its connections once.
  ASSERT_EQ(Backend::request("GET", "/health").status, 200);
  ASSERT_EQ(Backend::request("GET", "/api/tables/parties?select=*", {}, owner.accessToken).status,
            200);
  ASSERT_EQ(Backend::request("GET", "/api/auth/account", {}, owner.accessToken).status, 200);

  // The WHERE clause does the killing: it signals each listed session and keeps the pids that were
  // signalled, giving text such as "101,102" that fits the IN list below.
  const QString killed = Backend::adminScalar(
      "WITH gateway AS MATERIALIZED (SELECT pid FROM pg_stat_activity WHERE usename = "
      "'quorvane_gateway') SELECT string_agg(pid::text, ',') FROM gateway "
      "WHERE pg_terminate_backend(pid)");
  ASSERT_FALSE(killed.isEmpty());
  // pg_terminate_backend only sends a signal, so the sessions must be seen gone before the next
  // requests can meet dropped connections.
  ASSERT_TRUE(waitUntil(
      [&] {
        return Backend::adminScalar("SELECT count(*) FROM pg_stat_activity WHERE pid IN (" +
                                    killed + ")")
                   .toInt() == 0;
      },
      10000));

  // Each path is asked once, with no retry here, so even the first request after the drop must
  // succeed.
  EXPECT_EQ(Backend::request("GET", "/health").status, 200);
  EXPECT_EQ(Backend::request("GET", "/api/tables/parties?select=*", {}, owner.accessToken).status,
            200);
  EXPECT_EQ(Backend::request("GET", "/api/auth/account", {}, owner.accessToken).status, 200);
}
