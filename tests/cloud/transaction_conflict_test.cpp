// A request whose transaction deadlocks with another is run again by the gateway instead of
// being answered as a refusal: a device would take a refusal for good.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <future>
#include <thread>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

QJsonObject party(const Owner& o, const QString& id, const QString& name, int updatedOffset) {
  return QJsonObject{{"party_id", id},          {"owner_uid", o.uid},
                     {"name", name},            {"created_at", nowIso(-3600)},
                     {"updated_at", nowIso(updatedOffset)}, {"deleted", false}};
}

bool exec(PGconn* conn, const QString& sql) {
  PGresult* res = PQexec(conn, sql.toUtf8().constData());
  const bool ok =
      PQresultStatus(res) == PGRES_TUPLES_OK || PQresultStatus(res) == PGRES_COMMAND_OK;
  if (!ok) ADD_FAILURE() << PQresultErrorMessage(res);
  PQclear(res);
  return ok;
}

}  // namespace

TEST(TransactionConflict, ADeadlockedWriteIsRunAgainAndStored) {
  const Owner o = Backend::newOwner("deadlock");
  const QString first = uniqueId("party");
  const QString second = uniqueId("party");
  ASSERT_EQ(Backend::upsert(o, "parties",
                            {party(o, first, "First", -60), party(o, second, "Second", -60)},
                            "party_id"),
            201);

  // Another transaction holds the second row, and once the write holds the first and waits for
  // the second, asks for the first: a deadlock, which the write's backend finds (this side waits
  // far longer before it looks).
  std::promise<void> holdsSecond;
  std::future<void> holding = holdsSecond.get_future();
  std::thread other([&] {
    PGconn* conn = PQconnectdb(Backend::adminConnInfo().constData());
    exec(conn, "SET deadlock_timeout = '30s'");
    exec(conn, "BEGIN");
    exec(conn, "SELECT 1 FROM public.parties WHERE party_id = '" + second + "' FOR UPDATE");
    holdsSecond.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    exec(conn, "SELECT 1 FROM public.parties WHERE party_id = '" + first + "' FOR UPDATE");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    exec(conn, "COMMIT");
    PQfinish(conn);
  });
  holding.wait();
  const Response r = Backend::request(
      "POST", "/api/tables/parties?upsert=update&conflict=party_id",
      QJsonDocument(QJsonArray{party(o, first, "First renamed", 0),
                               party(o, second, "Second renamed", 0)})
          .toJson(QJsonDocument::Compact),
      o.accessToken);
  other.join();

  EXPECT_EQ(r.status, 201) << r.body.constData();
  EXPECT_EQ(Backend::select(o, "parties", "party_id=eq." + first).at(0).toObject().value("name"),
            "First renamed");
  EXPECT_EQ(Backend::select(o, "parties", "party_id=eq." + second).at(0).toObject().value("name"),
            "Second renamed");
}
