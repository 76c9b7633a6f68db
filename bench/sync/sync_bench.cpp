// The sync run's two heavy exchanges against bare clients doing the same work, in one run on its
// own backend: pulling 100,000 sales rows (3 lines and a payment each) page by page from the
// gateway and merging each page into an empty store, and pushing 10,000 changed rows of five
// tables in chunks.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_config.h"
#include "services/cloud/cloud_service.h"
#include "services/cloud/session_view.h"
#include "services/local_storage_service.h"
#include "services/sync/sync_service.h"
#include "support/backend_stop_guard.h"
#include "support/ratio_reporter.h"

namespace {

// The insert in seedSales spells this count out as a literal 100000. The two must change together,
// or each pull benchmark ends with "not every row came".
constexpr int kPulledSales = 100000;
constexpr int kPushedPerTable = 2000;  // five tables: 10,000 rows

// Runs a coroutine to its end from ordinary blocking code by spinning a nested event loop, and
// hands back its value or rethrows its exception. Other tasks already started on this thread also
// move forward while the loop spins.
template <class T>
T await(QCoro::Task<T> task) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  QEventLoop loop;
  // The coroutine reaches the locals through the lambda's captures, so the lambda must outlive it.
  // Keeping it in the named variable `run`, rather than calling a temporary, ensures that.
  auto run = [&]() -> QCoro::Task<> {
    try {
      result.emplace(co_await std::move(task));
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = run();
  // A task that finishes without suspending has already called quit() on a loop that was not
  // running. Entering exec() then would wait forever, hence the check of `done`.
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

// Answers as a signed-in owner with no QR session. CloudService is built on a reference to the
// instance in Env, so `owner` is filled in after sign-in and before the service is made.
struct OwnerSessionView : SessionView {
  QString owner;
  bool isQRUser() const override { return false; }
  std::optional<QString> syncOwnerUid() const override { return owner; }
  std::optional<QString> currentUserId() const override { return owner; }
  std::optional<QString> qrOwnerUid() const override { return std::nullopt; }
  std::optional<QString> qrToken() const override { return std::nullopt; }
  std::optional<QString> qrTokenUserId() const override { return std::nullopt; }
};

// State shared by all the benchmarks: filled once by startBackend and taken down by stopBackend.
// `cloud` is built on `*client` and `session`, so it is declared after them and has to go first.
// `admin` is a raw connection that stopBackend closes.
struct Env {
  QTemporaryDir backendDir{QStringLiteral("/tmp/quorvane-sync-bench-XXXXXX")};
  QString settings;
  BackendConfig config;
  InMemorySecureStore secrets;
  OwnerSessionView session;
  std::unique_ptr<BackendClient> client;
  std::unique_ptr<CloudService> cloud;
  QByteArray accessToken;
  PGconn* admin = nullptr;
};

Env& env() {
  static Env e;
  return e;
}

QString script(const char* name) { return QStringLiteral(QUORVANE_CLOUD_SCRIPTS "/") + name; }

// Sends the parameters as zero-terminated text and lets the server infer their types, which is why
// the SQL casts JSON with $1::jsonb. The result also comes back as text, and the caller must
// PQclear it. Needs env().admin to be connected.
PGresult* exec(const QByteArray& sql, const QList<QByteArray>& params = {}) {
  std::vector<const char*> values;
  for (const QByteArray& p : params) values.push_back(p.constData());
  return PQexecParams(env().admin, sql.constData(), int(values.size()), nullptr, values.data(),
                      nullptr, nullptr, 0);
}

bool execOk(const QByteArray& sql, const QList<QByteArray>& params = {}) {
  PGresult* r = exec(sql, params);
  // A statement that returns no rows, such as INSERT or ANALYZE, reports COMMAND_OK, and a query
  // reports TUPLES_OK even with zero rows. Both count as success.
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) std::fprintf(stderr, "%s\n", PQresultErrorMessage(r));
  PQclear(r);
  return ok;
}

// Turns a JSON value into the text bound to a jsonb parameter. Anything that is neither an array
// nor an object comes out as "{}", because toObject() gives an empty object for it.
QByteArray compact(const QJsonValue& value) {
  return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                         : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Fills the pulled table in one server-side statement, so no rows travel from here. Ids are padded
// to six digits (42 becomes sale-000042, the last is sale-100000), so their text order is also
// their number order. The signed-in owner's id and the admin connection must be there first.
// ANALYZE then gives the planner statistics for the freshly filled table.
bool seedSales() {
  QJsonArray lines;
  for (const char* name : {"Item A", "Item B", "Item C"}) {
    lines.append(CloudService::_saleLineToMap(SaleLine{
        .itemName = QString::fromLatin1(name), .quantity = 2, .rate = 10.5, .isSaved = true}));
  }
  const QJsonArray payments{
      CloudService::_customerPaymentToMap(CustomerPayment{.customerId = "RETAIL", .amount = 21})};
  return execOk(
             "INSERT INTO public.sales (sale_id, owner_uid, customer_id, receipt_no, date, "
             "customer_name, "
             "phone, lines, payments, pending_balance, created_at, updated_at, deleted) "
             "SELECT 'sale-' || lpad(g::text, 6, '0'), $1, 'RETAIL', g, now(), 'Walk-in', '', "
             "$2::jsonb, "
             "$3::jsonb, 0, now(), now(), false FROM generate_series(1, 100000) g",
             {env().session.owner.toUtf8(), compact(lines), compact(payments)}) &&
         execOk("ANALYZE public.sales");
}

// Brings up the backend, adds a user, signs in as that user, and only then opens the admin
// connection and seeds, since the seeded rows carry the signed-in user's id. It can return false
// with only some of Env filled, so the caller runs stopBackend in that case too.
bool startBackend() {
  Env& e = env();
  benchbackend::stopOnEveryExit(script("dev-down"), e.backendDir.path());
  QProcess up;
  QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
  pe.insert("QUORVANE_CLOUD_BIN", QStringLiteral(QUORVANE_CLOUD_BIN));
  up.setProcessEnvironment(pe);
  up.start(script("dev-up"), {e.backendDir.path()});
  up.waitForFinished(120000);
  QString url, clientKey;
  // dev-up reports its results as KEY=value lines on standard output, and each mid() skips exactly
  // the key and its equals sign, such as 4 characters for "URL=". Without a URL line the start
  // counts as failed.
  for (const QString& line : QString::fromUtf8(up.readAllStandardOutput()).split('\n')) {
    if (line.startsWith("URL=")) url = line.mid(4);
    if (line.startsWith("CLIENT_KEY=")) clientKey = line.mid(11);
    if (line.startsWith("SETTINGS=")) e.settings = line.mid(9);
  }
  if (url.isEmpty()) return false;
  QProcess add;
  add.start(QStringLiteral(QUORVANE_CLOUD_BIN),
            {"user", "add", "--settings", e.settings, "--email", "sync-bench@example.com",
             "--password", "bench password"});
  add.waitForFinished(30000);
  e.config.endpoint = QUrl(url);
  e.config.clientKey = clientKey;
  e.config.requestTimeout = std::chrono::minutes(5);
  e.client = std::make_unique<BackendClient>(e.config, e.secrets);
  const BackendAuthResponse signedIn =
      await(e.client->auth().signInWithPassword("sync-bench@example.com", "bench password"));
  if (!signedIn.user || !signedIn.session) return false;
  e.session.owner = signedIn.user->id;
  // The bare HTTP benchmark sends this token itself, so it asks the gateway as the same user as
  // the product's client.
  e.accessToken = signedIn.session->accessToken.toUtf8();
  e.cloud = std::make_unique<CloudService>(*e.client, e.session);

  QSettings s(e.settings, QSettings::IniFormat);
  // The five-argument arg() fills all places in one pass, so a value that happens to contain "%1"
  // is not substituted again. The TimeZone option makes this connection give its timestamps as UTC
  // text.
  const QByteArray conninfo =
      QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 options='-c TimeZone=UTC'")
          .arg(s.value("database/host").toString(), s.value("database/port").toString(),
               s.value("database/name").toString(), s.value("database/admin_user").toString(),
               s.value("database/admin_password").toString())
          .toUtf8();
  // PQconnectdb gives back an object to be released with PQfinish even when connecting failed.
  // stopBackend does that for both outcomes.
  e.admin = PQconnectdb(conninfo.constData());
  return PQstatus(e.admin) == CONNECTION_OK && seedSales();
}

// Copes with a start that stopped halfway, as each piece may still be null. The cloud service goes
// before the client it refers to, and the client shuts down while the backend is still there.
void stopBackend() {
  Env& e = env();
  if (e.admin) PQfinish(e.admin);
  e.cloud.reset();
  if (e.client) e.client->shutdown();
  e.client.reset();
  benchbackend::stopNow();
}

// Called after the loop, when iterations() is final. The library divides the total by the timed
// seconds: 3 iterations of 100,000 rows in 6 seconds read as 50,000 rows/s.
void rowsPerSecond(benchmark::State& state, int rowsPerIteration) {
  state.counters["rows/s"] = benchmark::Counter(double(rowsPerIteration) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}

// Resident memory in kB from /proc/self/status ("VmRSS", or the peak "VmHWM").
long statusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string name;
  long value = 0;
  while (status >> name) {
    // The labels in the file end with a colon, so the whole word is compared with, for example,
    // "VmRSS:". When no line matches, the result is 0.
    if (name == std::string(field) + ":") {
      status >> value;
      return value;
    }
    // Drops the rest of the line, so that the next word read is a label again and not a value or a
    // unit.
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// Starts a new peak at the resident size of now.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// What the pull needed above what the process held before it, in MB, the largest of the
// iterations: a paged merge keeps this near a page's worth whatever the table's size.
struct PeakAboveHeld {
  long worstKb = 0;
  long heldKb = 0;
  // Must run right before the measured work. The held size is taken first, and the kernel's peak
  // mark is then lowered to about the same size, so an earlier, larger peak does not count.
  void start() {
    heldKb = statusKb("VmRSS");
    resetPeakMemory();
  }
  // The peak is that of the whole process, worker threads and network buffers included. Held
  // 200,000 kB with a peak of 230,720 kB gives 30,720 kB, reported as 30 MB. A smaller later
  // iteration leaves the worst figure alone.
  void stop() { worstKb = std::max(worstKb, statusKb("VmHWM") - heldKb); }
  void report(benchmark::State& state) const {
    state.counters["peak MB"] = double(worstKb) / 1024.0;
  }
};

// Steps 7 and 8 of a run for one table: the paged pull from the epoch, each page merged into the
// store as it comes, as the run does it (a page's rows are parsed and made records on a worker
// thread while the page before is merged).
void BM_PullMerge_100000(benchmark::State& state) {
  PeakAboveHeld peak;
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir folder;
    InMemorySecureStore secrets;
    // Each iteration gets a new folder and store, so every page is merged into a store that began
    // empty.
    auto store = std::make_unique<LocalStorageService>(folder.path(), secrets);
    store->setScope(env().session.owner);
    store->loadAllSalesForSync(DateTime());  // opens the file before the clock runs
    peak.start();
    state.ResumeTiming();
    qsizetype merged = 0;
    PullPages<Sale> pages;
    // The callback holds references to `merged` and `store`. Both outlive it because await() below
    // blocks until the whole pull has ended.
    pages.onPage = [&](QList<Sale>& records, const PulledPageEnd&) {
      merged += records.size();
      store->saveSales(records);
    };
    await(
        env().cloud->pullPaged<Sale>(env().session.owner, SyncService::_epoch(), std::move(pages)));
    state.PauseTiming();
    peak.stop();
    // Closes the store while the clock is stopped, so the close is not counted as merge time.
    store.reset();
    // A skipped run may not touch the clock again.
    if (merged != kPulledSales) {
      state.SkipWithError("not every row came");
      break;
    }
    state.ResumeTiming();
  }
  peak.report(state);
  rowsPerSecond(state, kPulledSales);
}

// The bare pull's table: the columns and indexes of the store's own sale table, read from a
// store file, so that both write the same rows into the same shape.
struct BareTable {
  QStringList schema;   // CREATE TABLE and CREATE INDEX statements
  QStringList columns;  // column names in order
  QString key;
};

BareTable storeSaleTable() {
  QTemporaryDir folder;
  InMemorySecureStore secrets;
  {
    // This store exists only to create the file with its tables. The inner scope closes it before
    // the file is opened directly below.
    LocalStorageService store(folder.path(), secrets);
    store.setScope(env().session.owner);
    store.loadAllSalesForSync(DateTime());
  }
  BareTable table;
  sqlite3* db = nullptr;
  for (const QString& name : QDir(folder.path()).entryList({"*.sqlite", "*.db"}, QDir::Files)) {
    sqlite3_open(folder.filePath(name).toUtf8().constData(), &db);
  }
  // With no store file found, the table comes back without columns, and the benchmark skips itself
  // on that.
  if (!db) return table;
  sqlite3_stmt* read = nullptr;
  // Descending type order puts "table" before "index", so replaying the statements in turn creates
  // the table before its indexes. Indexes that SQLite makes itself for a key or unique constraint
  // have no SQL text and are left out, as creating the table makes them again.
  sqlite3_prepare_v2(db,
                     "SELECT sql FROM sqlite_master WHERE tbl_name = 'Sale' AND sql IS NOT NULL "
                     "ORDER BY type DESC",
                     -1, &read, nullptr);
  while (sqlite3_step(read) == SQLITE_ROW) {
    table.schema << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)));
  }
  sqlite3_finalize(read);
  sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('Sale')", -1, &read, nullptr);
  while (sqlite3_step(read) == SQLITE_ROW) {
    table.columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(read, 0)));
  }
  sqlite3_finalize(read);
  sqlite3_close(db);
  table.key = QStringLiteral("saleId");
  return table;
}

// "receiptNo" -> "receipt_no": the cloud row's name of a store column.
QString cloudName(const QString& column) {
  QString name;
  for (const QChar c : column) {
    // Every capital gets its own underscore, so "ownerUid" becomes "owner_uid", while a run of
    // capitals such as "ID" would become "_i_d".
    if (c.isUpper())
      name += QLatin1Char('_') + c.toLower();
    else
      name += c;
  }
  return name;
}

// The same pages from the same gateway over HTTP (same page size, same filters and order), each
// parsed and upserted, a page per transaction, into a table with the store's columns and indexes;
// one thread, a later change wins as in the store's merge. It builds no records; the product
// parses pages and builds records on a second thread.
void BM_BareHttpPullUpsert_100000(benchmark::State& state) {
  const BareTable table = storeSaleTable();
  if (table.columns.isEmpty()) {
    state.SkipWithError("no store table to copy");
    return;
  }
  // Filled in one pass over the columns, so position c in jsonKeys is column c of the INSERT and
  // its placeholder c + 1. The binding loop below relies on that.
  QStringList jsonKeys, placeholders, updates;
  for (const QString& column : table.columns) {
    jsonKeys << cloudName(column);
    placeholders << QStringLiteral("?");
    if (column != table.key) updates << column + QStringLiteral(" = excluded.") + column;
  }
  const QByteArray upsertSql =
      QStringLiteral(
          "INSERT INTO Sale (%1) VALUES (%2) ON CONFLICT(%3) DO UPDATE SET %4 WHERE "
          "excluded.updatedAt > Sale.updatedAt")
          .arg(table.columns.join(','), placeholders.join(','), table.key, updates.join(','))
          .toUtf8();
  const int pageSize = env().config.pullPageSize;
  QNetworkAccessManager network;
  // Asks for one page by key rather than by offset: the rows after the last sale_id seen, in
  // sale_id order. The strict "gt" keeps that row from coming twice, and an empty `after` asks for
  // the first page.
  const auto fetch = [&](const QString& after) {
    QUrl url = env().config.endpoint.resolved(QUrl(QStringLiteral("/api/tables/sales")));
    QUrlQuery query;
    query.addQueryItem("select", "*");
    query.addQueryItem("owner_uid", "eq." + env().session.owner);
    query.addQueryItem("server_changed_at", "gte." + SyncService::_epoch().toCloudText());
    if (!after.isEmpty()) query.addQueryItem("sale_id", "gt." + after);
    query.addQueryItem("order", "sale_id.asc");
    query.addQueryItem("limit", QString::number(pageSize));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader(BackendConfig::kClientKeyHeader, env().config.clientKey.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + env().accessToken);
    request.setRawHeader("Accept", "application/json");
    return network.get(request);
  };
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir folder;
    sqlite3* db = nullptr;
    sqlite3_open(folder.filePath("bare.sqlite").toUtf8().constData(), &db);
    for (const QString& statement : table.schema) {
      sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    sqlite3_stmt* upsert = nullptr;
    // Comes after the schema statements, because SQLite looks up the table and its unique key
    // while preparing.
    sqlite3_prepare_v2(db, upsertSql.constData(), -1, &upsert, nullptr);
    state.ResumeTiming();
    int count = 0;
    QNetworkReply* reply = fetch({});
    while (reply) {
      QEventLoop wait;
      QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
      // A reply that has already finished does not emit its signal again, so waiting for it would
      // never end.
      if (!reply->isFinished()) wait.exec();
      // A failed or unreadable reply parses to an empty array. That ends the paging as a short
      // page does, and the count check after the loop then reports the missing rows.
      const QJsonArray rows = QJsonDocument::fromJson(reply->readAll()).array();
      reply->deleteLater();
      // The next page is asked for while this one is written, as the product does.
      reply = rows.size() >= pageSize
                  ? fetch(rows.last().toObject().value(QLatin1String("sale_id")).toString())
                  : nullptr;
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        for (int c = 0; c < jsonKeys.size(); ++c) {
          // A store column that the cloud row lacks gives an undefined value, which falls to the
          // default case and is bound as NULL.
          const QJsonValue field = row.value(jsonKeys[c]);
          QByteArray text;
          switch (field.type()) {
            case QJsonValue::String:
              text = field.toString().toUtf8();
              // `text` dies before the statement is stepped, so SQLite has to take its own copy.
              sqlite3_bind_text(upsert, c + 1, text.constData(), int(text.size()),
                                SQLITE_TRANSIENT);
              break;
            case QJsonValue::Double:
              sqlite3_bind_double(upsert, c + 1, field.toDouble());
              break;
            case QJsonValue::Bool:
              sqlite3_bind_int(upsert, c + 1, field.toBool() ? 1 : 0);
              break;
            case QJsonValue::Array:
            case QJsonValue::Object:
              text = field.isArray()
                         ? QJsonDocument(field.toArray()).toJson(QJsonDocument::Compact)
                         : QJsonDocument(field.toObject()).toJson(QJsonDocument::Compact);
              sqlite3_bind_blob(upsert, c + 1, text.constData(), int(text.size()),
                                SQLITE_TRANSIENT);
              break;
            default:
              sqlite3_bind_null(upsert, c + 1);
          }
        }
        // A row that meets a stored one that is not older changes nothing but still ends in
        // SQLITE_DONE. The count is therefore of rows handled, not of rows changed.
        if (sqlite3_step(upsert) == SQLITE_DONE) ++count;
        // A stepped statement must be reset before it can be bound again. Old bindings survive the
        // reset, but every placeholder is bound anew for each row.
        sqlite3_reset(upsert);
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.PauseTiming();
    // sqlite3_close refuses to close a connection that still has an open statement, so the
    // statement goes first.
    sqlite3_finalize(upsert);
    sqlite3_close(db);
    if (count != kPulledSales) {
      state.SkipWithError("not every row came");
      break;
    }
    state.ResumeTiming();
  }
  rowsPerSecond(state, kPulledSales);
}

// The same rows over bare libpq in one query, upserted into SQLite with one prepared statement in
// one transaction: the floor without the gateway, HTTP or paging, and without the store's columns.
void BM_BareLibpqPullUpsertFewerColumns_100000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir folder;
    sqlite3* db = nullptr;
    sqlite3_open(folder.filePath("bare.sqlite").toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE sales (sale_id TEXT PRIMARY KEY, owner_uid TEXT, receipt_no INTEGER,"
                 " customer_id TEXT, customer_name TEXT, phone TEXT, date TEXT, lines TEXT,"
                 " payments TEXT, created_at TEXT, updated_at TEXT, deleted INTEGER)",
                 nullptr, nullptr, nullptr);
    state.ResumeTiming();
    // The call returns only when the whole result is in memory, so all rows are held at once here,
    // unlike in the paged pulls.
    PGresult* rows = exec(
        "SELECT sale_id, owner_uid, receipt_no, customer_id, customer_name, phone, date, "
        "lines::text, payments::text, created_at, updated_at, deleted::int FROM public.sales "
        "WHERE owner_uid = $1 ORDER BY sale_id",
        {env().session.owner.toUtf8()});
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO sales VALUES (?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(sale_id) DO "
                       "UPDATE SET lines = excluded.lines, payments = excluded.payments, "
                       "updated_at = excluded.updated_at, deleted = excluded.deleted",
                       -1, &insert, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const int count = PQntuples(rows);
    for (int r = 0; r < count; ++r) {
      // The 12 stands for the select list, the table's columns and the placeholders alike; all
      // must keep the same number and order.
      for (int c = 0; c < 12; ++c) {
        // No copy is needed: the values belong to `rows`, which is cleared only after the
        // statement is finalized.
        sqlite3_bind_text(insert, c + 1, PQgetvalue(rows, r, c), -1, SQLITE_STATIC);
      }
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    PQclear(rows);
    state.PauseTiming();
    sqlite3_close(db);
    if (count != kPulledSales) {
      state.SkipWithError("not every row came");
      break;
    }
    state.ResumeTiming();
  }
  rowsPerSecond(state, kPulledSales);
}

// 2,000 rows of each pushed table, written again with a newer time before each round so that
// every row really changes in the cloud.
struct PushRows {
  QList<Party> parties;
  QList<Customer> customers;
  QList<Item> items;
  QList<Sale> sales;
  QList<StockMovement> movements;

  void stamp(DateTime at) {
    for (auto& r : parties) r.updatedAt = at;
    for (auto& r : customers) r.updatedAt = at;
    for (auto& r : items) r.updatedAt = at;
    for (auto& r : sales) r.updatedAt = at;
    for (auto& r : movements) r.updatedAt = at;
  }
};

// The ids depend only on the index, so each call makes the same rows (push-sale-0 to
// push-sale-1999). Both push benchmarks therefore write over the same cloud rows, and repeated
// rounds add none.
PushRows makePushRows() {
  PushRows rows;
  const QString owner = env().session.owner;
  for (int i = 0; i < kPushedPerTable; ++i) {
    const QString n = QString::number(i);
    rows.parties << Party{.partyId = "push-party-" + n, .ownerUid = owner, .name = "Party " + n};
    rows.customers << Customer{
        .customerId = "push-customer-" + n, .ownerUid = owner, .name = "Customer " + n};
    rows.items << Item{
        .itemId = "push-item-" + n, .ownerUid = owner, .name = "Item " + n, .quantity = 10};
    Sale sale{.saleId = "push-sale-" + n, .ownerUid = owner, .receiptNo = i};
    sale.customerId = QStringLiteral("RETAIL");
    sale.lines = {SaleLine{.itemName = "Item " + n, .quantity = 1, .rate = 4, .isSaved = true}};
    rows.sales << sale;
    StockMovement movement;
    movement.movementId = "push-movement-" + n;
    movement.ownerUid = owner;
    movement.productName = "Item " + n;
    movement.quantity = 1;
    rows.movements << movement;
  }
  return rows;
}

void BM_OwnerPush_10000(benchmark::State& state) {
  QTemporaryDir folder;
  InMemorySecureStore secrets;
  LocalStorageService store(folder.path(), secrets);
  store.setScope(env().session.owner);
  PushRows rows = makePushRows();
  for (auto _ : state) {
    state.PauseTiming();
    rows.stamp(DateTime::now());
    store.saveParties(rows.parties);
    store.saveCustomers(rows.customers);
    store.saveItems(rows.items);
    store.saveSales(rows.sales);
    store.saveStockMovements(rows.movements);
    // The rows were stamped before the five saves, so the margin of 60 seconds must be longer than
    // those saves take. Otherwise the stamps would lie before the cutoff.
    const DateTime cutoff = DateTime::now().addSeconds(-60);
    state.ResumeTiming();
    CloudService& cloud = *env().cloud;
    // These four pushes are all started before the first one is awaited, so their requests can
    // overlap. Reading the changed rows from the store is part of the timed work.
    auto parties = cloud.pushParties(store.loadAllPartiesForSync(cutoff));
    auto customers = cloud.pushCustomers(store.loadAllCustomersForSync(cutoff));
    auto sales = cloud.pushSales(store.loadAllSalesForSync(cutoff));
    auto movements = cloud.pushStockMovements(store.loadAllStockMovementsForSync(cutoff));
    int sent = await(std::move(parties)).sentRows + await(std::move(customers)).sentRows +
               await(std::move(sales)).sentRows + await(std::move(movements)).sentRows;
    // The items push starts only once the other four have finished. The total must then be 5 *
    // 2,000 = 10,000.
    sent += await(cloud.pushItems(store.loadAllItemsForSync(cutoff))).sentRows;
    if (sent != 5 * kPushedPerTable) {
      state.SkipWithError("not every row went");
      break;
    }
  }
  rowsPerSecond(state, 5 * kPushedPerTable);
}

// The same rows upserted over bare libpq, one statement per table, on each table's key (the owner
// and the row's id).
void BM_BareOwnerPush_10000(benchmark::State& state) {
  PushRows rows = makePushRows();
  // Sends all rows of a table as one JSON array, which the server unpacks into the table's row
  // type by column name. The column list comes from the first row alone, so the array must not be
  // empty and its rows must share the same keys. The two conflict columns are left out of the SET
  // list.
  const auto upsert = [](const char* table, const char* key, const QJsonArray& maps) {
    QStringList columns = maps.first().toObject().keys();
    QStringList sets;
    for (const QString& c : columns) {
      if (c != QLatin1String(key) && c != QLatin1String("owner_uid"))
        sets << c + " = EXCLUDED." + c;
    }
    const QString cols = columns.join(", ");
    const QString sql =
        QStringLiteral(
            "INSERT INTO public.%1 (%2) SELECT %2 FROM "
            "jsonb_populate_recordset(NULL::public.%1, $1::jsonb) ON CONFLICT (owner_uid, %3) "
            "DO UPDATE SET %4")
            .arg(QLatin1String(table), cols, QLatin1String(key), sets.join(", "));
    return execOk(sql.toUtf8(), {compact(maps)});
  };
  for (auto _ : state) {
    state.PauseTiming();
    rows.stamp(DateTime::now());
    // The rows are turned into JSON values before the clock runs, so the timed part holds only
    // their conversion to text and the upserts.
    QJsonArray parties, customers, items, sales, movements;
    for (const auto& r : rows.parties) parties.append(CloudService::_partyToMap(r));
    for (const auto& r : rows.customers) customers.append(CloudService::_customerToMap(r));
    for (const auto& r : rows.items) items.append(CloudService::_itemToMap(r));
    for (const auto& r : rows.sales) sales.append(CloudService::_saleToMap(r));
    for (const auto& r : rows.movements) movements.append(CloudService::_stockMovementToMap(r));
    state.ResumeTiming();
    // The tables go one after another over the single admin connection, and the first failure
    // stops the rest.
    const bool ok = upsert("parties", "party_id", parties) &&
                    upsert("customers", "customer_id", customers) &&
                    upsert("items", "item_id", items) && upsert("sales", "sale_id", sales) &&
                    upsert("stock_movements", "movement_id", movements);
    if (!ok) {
      state.SkipWithError("bare upsert failed");
      break;
    }
  }
  rowsPerSecond(state, 5 * kPushedPerTable);
}

// The pulls are registered before the pushes and need to run first. A push adds 2,000 sales for
// the same owner, after which a pull would find 102,000 rows and skip itself. Real time is used
// because much of the work happens in the backend and on other threads, which this thread's CPU
// time would miss.
BENCHMARK(BM_PullMerge_100000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareHttpPullUpsert_100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_BareLibpqPullUpsertFewerColumns_100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_OwnerPush_10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareOwnerPush_10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The event loops, network access and child processes used from startBackend on need an
  // application object to exist.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (!startBackend()) {
    std::fprintf(stderr, "sync_bench: backend did not start\n");
    stopBackend();
    return 1;
  }
  // The names are prefixes because the library appends settings such as "/iterations:3/real_time"
  // to them. Each pair prints product time over bare time, so 3,000 ms against 2,000 ms reads 1.5.
  RatioReporter reporter({{"BM_PullMerge_100000", "BM_BareHttpPullUpsert_100000"},
                          {"BM_PullMerge_100000", "BM_BareLibpqPullUpsertFewerColumns_100000"},
                          {"BM_OwnerPush_10000", "BM_BareOwnerPush_10000"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Stops the backend before main returns, since its folder is a QTemporaryDir inside the static
  // Env and is removed when the process exits.
  stopBackend();
  return 0;
}
