// Procedure and table bodies are judged in the gateway before the database parses them: a few
// KiB for an anonymous caller and for procedures of a few arguments, rows per call for the bulk
// ones, and bounded JSON values and nesting for all. A database backend that took a large body
// is replaced afterwards, so none keeps the memory it grew to.
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QThread>

#include "cloud_test_env.h"
#include "raw_connection.h"

using namespace cloudtest;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The largest private memory any of the gateway's database backends holds (the memory a backend
// grows to and keeps; shared buffers are not in it).
qint64 largestBackendMemory() {
  const QStringList pids = Backend::adminScalar(
                               "SELECT string_agg(pid::text, ',') FROM pg_stat_activity "
                               "WHERE application_name = 'quorvane-cloud'")
                               .split(',', Qt::SkipEmptyParts);
  qint64 largest = 0;
  for (const QString& pid : pids) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("RssAnon:")) {
        largest = qMax(largest, line.mid(8).trimmed().split(' ').value(0).toLongLong() * 1024);
      }
    }
  }
  return largest;
}

QSet<QString> gatewayBackends() {
  const QStringList pids = Backend::adminScalar(
                               "SELECT string_agg(pid::text, ',') FROM pg_stat_activity "
                               "WHERE application_name = 'quorvane-cloud'")
                               .split(',', Qt::SkipEmptyParts);
  return QSet<QString>(pids.begin(), pids.end());
}

// The status of a procedure call sent to another gateway as a staff device sends it.
int rpcThrough(const ExtraGateway& gateway, const QString& procedure, const QByteArray& body) {
  RawConnection connection(gateway.port());
  connection.send("POST /api/rpc/" + procedure.toUtf8() +
                  " HTTP/1.1\r\nHost: g\r\nX-Quorvane-Client-Key: " + Backend::clientKey() +
                  "\r\nAuthorization: Bearer " + Backend::clientKey() +
                  "\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  const QByteArray answer =
      connection.readUntil([](const QByteArray& data) { return data.contains("\r\n\r\n"); }, 60000);
  return answer.left(answer.indexOf("\r\n")).split(' ').value(1).toInt();
}

Response callRaw(const QString& procedure, const QByteArray& body, const QString& token = {}) {
  return Backend::request("POST", "/api/rpc/" + procedure, body, token);
}

QByteArray repeated(const QByteArray& head, const QByteArray& item, qint64 count,
                    const QByteArray& tail) {
  QByteArray out = head;
  out.reserve(head.size() + item.size() * count + tail.size());
  for (qint64 i = 0; i < count; ++i) {
    if (i) out += ',';
    out += item;
  }
  return out + tail;
}

QJsonArray parties(int count, const QString& prefix) {
  QJsonArray rows;
  for (int i = 0; i < count; ++i) {
    rows.append(QJsonObject{{"party_id", prefix + QString::number(i)},
                            {"name", "Party " + QString::number(i)},
                            {"phone", "0300 1234567"},
                            {"created_at", nowIso()},
                            {"updated_at", nowIso()}});
  }
  return rows;
}

int partyCount(const QString& owner, const QString& prefix) {
  return Backend::adminScalar("SELECT count(*) FROM public.parties WHERE owner_uid = '" + owner +
                              "' AND party_id LIKE '" + prefix + "%'")
      .toInt();
}

}  // namespace

TEST(ProcedureBodyLimits, AnonymousAndFewArgumentBodiesAreRefusedBeforeTheDatabase) {
  const Owner owner = Backend::newOwner("bodylimits");
  const qint64 before = largestBackendMemory();
  ASSERT_GT(before, 0);
  // Two MiB of empty objects once grew a backend by hundreds of MB; each is refused here.
  const QByteArray emptyObjects = repeated("{\"p_rows\":[", "{}", 700'000, "]}");
  struct Case {
    const char* what;
    QString procedure;
    QByteArray body;
    QString token;
  };
  const Case cases[] = {
      {"empty objects to a claim", "claim_otp_code", emptyObjects, {}},
      {"rows to a bulk procedure without an open session",
       "push_owner_delta",
       repeated("{\"p_token\":\"nope\",\"p_actor_user_id\":\"x\",\"p_changes\":{\"parties\":[",
                "{\"name\":\"x\"}", 4'000, "]}}"),
       {}},
      {"empty objects to an owner's bulk procedure", "replace_party_balance_entries", emptyObjects,
       owner.accessToken},
      {"values beyond a few arguments in a few KiB", "pull_owner_settings",
       repeated("{\"p_owner_uid\":[", "0", 5'000, "]}"), owner.accessToken},
      {"deep nesting",
       "claim_otp_code",
       QByteArray("{\"p_code\":") + QByteArray(200, '[') + QByteArray(200, ']') + "}",
       {}},
      {"rows beyond the bulk cap", "replace_party_balance_entries",
       repeated("{\"p_rows\":[", "{\"party_id\":\"p\",\"balance\":1}", 10'001, "]}"),
       owner.accessToken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Response r = callRaw(c.procedure, c.body, c.token);
    EXPECT_EQ(r.status, 413) << r.body.left(300).constData();
    EXPECT_EQ(r.object().value("code").toString(), "QV123");
  }
  EXPECT_LT(largestBackendMemory(), before + 32 * kMiB);
  // Ordinary calls go on as before.
  EXPECT_TRUE(Backend::rpc("pull_owner_settings", {{"p_owner_uid", owner.uid}}, owner.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
}

TEST(ProcedureBodyLimits, TheAppsBulkCallsPassAndTheBackendThatTookThemIsReplaced) {
  const Owner owner = Backend::newOwner("bulkcalls");
  const Staff staff = Backend::newStaff(owner, "admin");
  // A staff device pushes every row it changed since its last push in one call.
  const QString prefix = uniqueId("bulk") + "-";
  const QJsonObject push{{"p_owner_uid", staff.ownerUid},
                         {"p_actor_user_id", staff.userId},
                         {"p_token", staff.sessionToken},
                         {"p_changes", QJsonObject{{"parties", parties(5'000, prefix)}}}};
  // Sent through a gateway of one database worker, so the backend that takes it is known.
  ExtraGateway gateway({{"pool_size", 1}});
  ASSERT_TRUE(gateway.started());
  const QString pullSettings = QJsonDocument(QJsonObject{{"p_owner_uid", staff.ownerUid},
                                                         {"p_token_user_id", staff.userId},
                                                         {"p_token", staff.sessionToken}})
                                   .toJson(QJsonDocument::Compact);
  ASSERT_EQ(rpcThrough(gateway, "pull_owner_settings", pullSettings.toUtf8()), 200);
  const QSet<QString> before = gatewayBackends();
  EXPECT_EQ(
      rpcThrough(gateway, "push_owner_delta", QJsonDocument(push).toJson(QJsonDocument::Compact)),
      200);
  EXPECT_EQ(partyCount(owner.uid, prefix), 5'000);
  // The backend that parsed it is let go with what it grew to; the next call gets a new one.
  QSet<QString> gone;
  for (int wait = 0; wait < 50 && gone.isEmpty(); ++wait) {
    gone = QSet<QString>(before).subtract(gatewayBackends());
    if (gone.isEmpty()) QThread::msleep(100);
  }
  EXPECT_FALSE(gone.isEmpty());
  EXPECT_EQ(rpcThrough(gateway, "pull_owner_settings", pullSettings.toUtf8()), 200);

  // One row more than a call may carry is refused whole.
  const QString over = uniqueId("over") + "-";
  QJsonObject tooMany = push;
  tooMany.insert("p_changes", QJsonObject{{"parties", parties(5'001, over)}});
  const Response refused =
      callRaw("push_owner_delta", QJsonDocument(tooMany).toJson(QJsonDocument::Compact));
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(partyCount(owner.uid, over), 0);

  // The owner's table push goes in chunks of 500 rows; twice the chunk is still taken, more not.
  const QString tablePrefix = uniqueId("tbl") + "-";
  QJsonArray rows = parties(1'000, tablePrefix);
  for (auto&& row : rows) {
    QJsonObject o = row.toObject();
    o.insert("owner_uid", owner.uid);
    row = o;
  }
  EXPECT_EQ(Backend::upsert(owner, "parties", rows, "party_id"), 201);
  EXPECT_EQ(partyCount(owner.uid, tablePrefix), 1'000);
  rows.append(rows.last());
  EXPECT_EQ(Backend::request("POST", "/api/tables/parties?upsert=update&conflict=party_id",
                             QJsonDocument(rows).toJson(QJsonDocument::Compact), owner.accessToken)
                .status,
            413);
}
