// The gateway against the same statements sent straight over libpq, in one run:
// a pull of 100,000 sales rows of one owner, an upsert of 10,000 rows, and 20 devices syncing
// at once. Prints the gateway/libpq ratios at the end.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>

#include "catalogue.h"
#include "pg_connection.h"
#include "rest_query.h"
#include "support/backend_stop_guard.h"

namespace {

// Brings up a throwaway backend, signs one owner in and seeds that owner's sales, then times the
// same work over HTTP and over a direct database connection. Setup fills one shared Env in a fixed
// order, because each step needs what the one before it left there: the address, then the token
// and owner id, then the database connection and catalogue. The benchmarks read that state, and
// the reporter collects their times so that main can divide them once all have run. Everything
// runs on one thread, so HTTP answers arrive only while an event loop is running.
struct Env {
  std::unique_ptr<QTemporaryDir> dir;
  QString url;
  QByteArray clientKey;
  QString settings;
  QString ownerUid;
  QByteArray accessToken;
  QByteArray claims;
  // Logs in with the ordinary database account, not the admin one used for seeding; runDirect
  // switches role on it for each transaction.
  std::unique_ptr<cloud::PgConnection> direct;
  cloud::Catalogue catalogue;
  std::unique_ptr<QNetworkAccessManager> nam;
  // Shared by both upsert benchmarks and never reset, so the second one carries on with later
  // timestamps than the first.
  int upsertRound = 0;
};

// Built on first use and destroyed after main returns, which is later than the QCoreApplication;
// stopBackend therefore releases the network manager and the connection early.
Env& env() {
  static Env e;
  return e;
}

QString script(const char* name) { return QStringLiteral(QUORVANE_CLOUD_SCRIPTS "/") + name; }

struct HttpResult {
  int status = 0;
  QByteArray body;
};

// Returns at once with the request under way; the caller must release the reply with deleteLater.
// The caller picks the manager, so that each simulated device can use its own.
QNetworkReply* send(QNetworkAccessManager& nam, const QByteArray& method, const QString& path,
                    const QByteArray& body,
                    const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
  QNetworkRequest req(QUrl(env().url + path));
  req.setRawHeader("X-Quorvane-Client-Key", env().clientKey);
  // The token is still empty during the sign-in request itself, as it is only known from that
  // answer.
  req.setRawHeader("Authorization", "Bearer " + env().accessToken);
  req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  // Applied last, so a header given here replaces one of the same name set above.
  for (const auto& [k, v] : headers) req.setRawHeader(k, v);
  return nam.sendCustomRequest(req, method, body);
}

// Makes the asynchronous call blocking by running a local event loop until the reply finishes. The
// finished signal also comes on failure; with no HTTP answer the status is 0, which fails the
// callers' checks for 200 or 201.
HttpResult http(const QByteArray& method, const QString& path, const QByteArray& body = {},
                const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
  QNetworkReply* reply = send(*env().nam, method, path, body, headers);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  HttpResult r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
               reply->readAll()};
  reply->deleteLater();
  return r;
}

bool startBackend() {
  Env& e = env();
  e.dir = std::make_unique<QTemporaryDir>("/tmp/quorvane-cloud-bench-XXXXXX");
  // Registered before the backend is launched, so the stop is already arranged if a later step of
  // the setup fails.
  benchbackend::stopOnEveryExit(script("dev-down"), e.dir->path());
  QProcess up;
  QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
  pe.insert("QUORVANE_CLOUD_BIN", QStringLiteral(QUORVANE_CLOUD_BIN));
  up.setProcessEnvironment(pe);
  up.start(script("dev-up"), {e.dir->path()});
  up.waitForFinished(120000);
  for (const QString& line : QString::fromUtf8(up.readAllStandardOutput()).split('\n')) {
    if (line.startsWith("URL=")) e.url = line.mid(4);
    if (line.startsWith("CLIENT_KEY=")) e.clientKey = line.mid(11).toUtf8();
    if (line.startsWith("SETTINGS=")) e.settings = line.mid(9);
  }
  // A missing URL line is what marks a failed start, whether the script failed or ran past its two
  // minutes.
  if (e.url.isEmpty()) return false;
  e.nam = std::make_unique<QNetworkAccessManager>();
  QProcess add;
  add.start(QStringLiteral(QUORVANE_CLOUD_BIN),
            {"user", "add", "--settings", e.settings, "--email", "bench@example.com", "--password",
             "bench password"});
  add.waitForFinished(30000);
  const HttpResult signIn =
      http("POST", "/api/auth/token",
           R"({"grant_type":"password","email":"bench@example.com","password":"bench password"})");
  const QJsonObject o = QJsonDocument::fromJson(signIn.body).object();
  e.accessToken = o.value("access_token").toString().toUtf8();
  e.ownerUid = o.value("user").toObject().value("id").toString();
  // The caller's identity as runDirect hands it to the database; it can only be built once the
  // sign-in has given the owner id.
  e.claims = QJsonDocument(QJsonObject{{"sub", e.ownerUid}, {"role", "quorvane_user"}})
                 .toJson(QJsonDocument::Compact);

  QSettings s(e.settings, QSettings::IniFormat);
  // The five values go into one arg() call, which fills all places in a single pass, so a "%1"
  // inside a password is not replaced in turn. The options value is quoted because it contains a
  // space.
  const auto conninfo = [&](bool admin) {
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 options='-c TimeZone=UTC'")
        .arg(s.value("database/host").toString(), s.value("database/port").toString(),
             s.value("database/name").toString(),
             s.value(admin ? "database/admin_user" : "database/user").toString(),
             s.value(admin ? "database/admin_password" : "database/password").toString())
        .toUtf8();
  };
  cloud::PgConnection admin(conninfo(true));
  // 100,000 sales rows of one owner, each with two lines, as a device writes them.
  const cloud::PgResult seeded = admin.exec(
      "INSERT INTO public.sales (sale_id, owner_uid, customer_id, receipt_no, date, customer_name, "
      "phone, lines, payments, pending_balance, created_at, updated_at, deleted) "
      "SELECT 'sale-' || g, $1, 'RETAIL', g, now(), 'Walk-in', '', "
      "jsonb_build_array(jsonb_build_object('item_name', 'Item A', 'quantity', 2, 'rate', 10.5, "
      "'is_saved', true), jsonb_build_object('item_name', 'Item B', 'quantity', 1, 'rate', 3)), "
      "'[]'::jsonb, 0, now(), now(), false FROM generate_series(1, 100000) g",
      {e.ownerUid.toUtf8()});
  if (!seeded.ok) {
    std::fprintf(stderr, "seed failed: %s\n", qPrintable(seeded.message));
    return false;
  }
  // Gives the planner statistics for the freshly filled table before anything is timed, so that
  // plans do not rest on guesses about an empty one.
  admin.exec("ANALYZE public.sales");
  e.direct = std::make_unique<cloud::PgConnection>(conninfo(false));
  // loadCatalogue answers with an error text, so an empty one means success.
  return cloud::loadCatalogue(*e.direct, e.catalogue).isEmpty();
}

void stopBackend() {
  Env& e = env();
  e.direct.reset();
  e.nam.reset();
  benchbackend::stopNow();
}

// The statement the gateway runs, sent directly: same role, same claims, same transaction shape.
QByteArray runDirect(const cloud::SqlStatement& statement) {
  cloud::PgConnection& c = *env().direct;
  c.exec("BEGIN");
  // SET LOCAL, like the true passed to set_config below, lasts only until the transaction ends.
  // Both must therefore follow BEGIN, and both are repeated for every statement.
  c.exec("SET LOCAL ROLE quorvane_user");
  c.exec("SELECT set_config('quorvane.caller_claims', $1, true)", {env().claims});
  const cloud::PgResult r = c.exec(statement.sql.constData(), statement.params);
  c.exec("COMMIT");
  return r.scalar().value_or(QByteArray());
}

// The seeded rows are stamped with the current time, so a bound in 2020 lets all 100,000 through
// while the filter is still evaluated.
const QString kPullQuery = "owner_uid=eq.%1&updated_at=gte.2020-01-01T00:00:00.000Z";

void BM_PullSales100k_Gateway(benchmark::State& state) {
  qint64 bytes = 0;
  for (auto _ : state) {
    const HttpResult r = http("GET", "/api/tables/sales?" + kPullQuery.arg(env().ownerUid));
    if (r.status != 200) state.SkipWithError("pull failed");
    bytes += r.body.size();
  }
  state.SetBytesProcessed(bytes);
}

// The SQL is built once, outside the timed loop, so the figure covers the transaction and the
// transfer but not the translation of the query, which the gateway's figure includes.
void BM_PullSales100k_DirectLibpq(benchmark::State& state) {
  const cloud::Built b = cloud::buildSelect(
      *env().catalogue.table("sales"),
      {{"owner_uid", "eq." + env().ownerUid}, {"updated_at", "gte.2020-01-01T00:00:00.000Z"}});
  qint64 bytes = 0;
  for (auto _ : state) bytes += runDirect(b.statement).size();
  state.SetBytesProcessed(bytes);
}

QJsonArray upsertRows() {
  // Each round is newer than the last, so every row is really rewritten.
  const QString time =
      QDateTime::currentDateTimeUtc().addSecs(++env().upsertRound).toString(Qt::ISODateWithMs);
  QJsonArray rows;
  for (int i = 0; i < 10000; ++i) {
    rows.append(
        QJsonObject{{"sale_id", QString("up-%1").arg(i)},
                    {"owner_uid", env().ownerUid},
                    {"customer_id", "RETAIL"},
                    {"receipt_no", i},
                    {"date", time},
                    {"lines", QJsonArray{QJsonObject{{"item_name", "Item A"}, {"quantity", 1}}}},
                    {"payments", QJsonArray{}},
                    {"pending_balance", 0.0},
                    {"created_at", time},
                    {"updated_at", time},
                    {"deleted", false}});
  }
  return rows;
}

void BM_UpsertSales10k_Gateway(benchmark::State& state) {
  for (auto _ : state) {
    // Building and serialising 10,000 rows is the client's work and is kept out of the measured
    // time.
    state.PauseTiming();
    const QByteArray body = QJsonDocument(upsertRows()).toJson(QJsonDocument::Compact);
    state.ResumeTiming();
    const HttpResult r = http("POST", "/api/tables/sales?upsert=update&conflict=sale_id", body);
    if (r.status != 201) state.SkipWithError("upsert failed");
  }
}

void BM_UpsertSales10k_DirectLibpq(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const QJsonArray rows = upsertRows();
    // Built while the clock is paused, so only the five statements of runDirect are timed.
    const cloud::Built b =
        cloud::buildUpsert(*env().catalogue.table("sales"), {{"conflict", "sale_id"}}, rows,
                           cloud::Resolution::UpdateOnConflict, false);
    state.ResumeTiming();
    runDirect(b.statement);
  }
}

// 20 devices at once, each: pull its changed parties, push 50 parties, read the settings row.
void BM_ConcurrentDevices20_Sync(benchmark::State& state) {
  // One manager per device, since a single one would share its connections and limit how many
  // requests run in parallel to one host.
  std::vector<std::unique_ptr<QNetworkAccessManager>> devices;
  for (int i = 0; i < 20; ++i) devices.push_back(std::make_unique<QNetworkAccessManager>());
  int round = 0;
  for (auto _ : state) {
    ++round;
    QEventLoop loop;
    // Counts devices, not requests: each chain of three requests lowers it once, at its end.
    // Callbacks run one after another on this thread, so a plain int will do.
    int pending = 20;
    for (int d = 0; d < 20; ++d) {
      QNetworkAccessManager* nam = devices[d].get();
      QNetworkReply* pull =
          send(*nam, "GET", "/api/tables/parties?" + kPullQuery.arg(env().ownerUid), {});
      // Variables of the loop body are captured by value because they are gone when the callback
      // runs; loop and pending may be references, as they outlive loop.exec().
      QObject::connect(pull, &QNetworkReply::finished, &loop, [&, nam, pull, d] {
        pull->deleteLater();
        QJsonArray rows;
        const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        for (int i = 0; i < 50; ++i) {
          // Device 3 writes dev3-p0 to dev3-p49, so devices never touch each other's rows, and
          // later rounds update the same 1,000 parties.
          rows.append(QJsonObject{{"party_id", QString("dev%1-p%2").arg(d).arg(i)},
                                  {"owner_uid", env().ownerUid},
                                  {"name", QString("Party %1").arg(i)},
                                  {"created_at", time},
                                  {"updated_at", time},
                                  {"deleted", false}});
        }
        QNetworkReply* push =
            send(*nam, "POST", "/api/tables/parties?upsert=update&conflict=party_id",
                 QJsonDocument(rows).toJson(QJsonDocument::Compact));
        QObject::connect(push, &QNetworkReply::finished, &loop, [&, nam, push] {
          push->deleteLater();
          QNetworkReply* settings =
              send(*nam, "GET", "/api/tables/user_settings?owner_uid=eq." + env().ownerUid, {});
          QObject::connect(settings, &QNetworkReply::finished, &loop, [&, settings] {
            settings->deleteLater();
            // A failed request finishes too, so the count still reaches 0 and the loop ends.
            if (--pending == 0) loop.quit();
          });
        });
      });
    }
    loop.exec();
  }
  state.counters["rounds"] = round;
}

// Benchmarks run in this order by default, so the pulls see the table before the upserts add their
// rows. The fixed iteration count becomes part of the reported name, which main relies on.
BENCHMARK(BM_PullSales100k_Gateway)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PullSales100k_DirectLibpq)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UpsertSales10k_Gateway)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UpsertSales10k_DirectLibpq)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ConcurrentDevices20_Sync)->Unit(benchmark::kMillisecond)->Iterations(10);

// Keeps each benchmark's mean real time so that the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The value is the time per iteration in the benchmark's own unit; both sides of a ratio use
    // milliseconds, so the unit cancels out.
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (!startBackend()) {
    std::fprintf(stderr, "cloud_gateway_bench: backend did not start\n");
    // Works after a partial start as well, since resetting an empty pointer does nothing.
    stopBackend();
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* gateway, const char* direct) {
    // The suffix must match Iterations(5) at registration. A benchmark that was filtered out reads
    // as 0 and its ratio is not printed; 300 ms against 200 ms prints 1.50.
    const double g = reporter.times[std::string(gateway) + "/iterations:5"];
    const double d = reporter.times[std::string(direct) + "/iterations:5"];
    if (g > 0 && d > 0) std::printf("%-28s gateway/libpq = %.2f\n", gateway, g / d);
  };
  ratio("BM_PullSales100k_Gateway", "BM_PullSales100k_DirectLibpq");
  ratio("BM_UpsertSales10k_Gateway", "BM_UpsertSales10k_DirectLibpq");
  stopBackend();
  return 0;
}
