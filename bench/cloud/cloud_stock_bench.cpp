// What a write that touches stock costs in the database, on a book of 1,000 and of 100,000 sales:
// one staff sale of three lines ("sale.save"), and an owner device's upserts (the statement the
// gateway runs) of 500 sales naming batches, of 500 items and of 500 batches. Each runs for an
// owner whose 500 batches the cloud has taken stock from
// ("Tracked") and for the same book with no batch taken ("Plain"). Prints the ratios between
// the large and the small book and between tracked and plain.
//
// Then one product bought 2,000 times, one unit each (a daily purchase over a few years), sold by
// a cashier in sales of 500 lines of one unit: each sale empties 500 more batches, so the last
// sale passes 1,500 emptied ones. Its time should not grow from sale to sale ("last/first").
//
// The cases run in a random order (each repetition of each case placed at random among the
// others), so a busy spell of the machine falls on no one case; --benchmark_repetitions=N gives
// each ratio the median of N interleaved runs, and --benchmark_enable_random_interleaving=false
// runs them in turn.
//
// The backend comes from the dev-up script of QUORVANE_CLOUD_SCRIPTS (built in; the
// environment variable of the same name points at another tree's scripts, to measure its SQL);
// QUORVANE_BENCH_BOOKS lists the book sizes (default "1000,100000").
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "catalogue.h"
#include "pg_connection.h"
#include "rest_query.h"
#include "support/backend_stop_guard.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kProducts = 500;

struct Book {
  int sales = 0;
  bool tracked = false;
  QString owner;
  QString token;
  int round = 0;
};

struct Env {
  std::unique_ptr<QTemporaryDir> dir;
  QString scripts;
  std::unique_ptr<cloud::PgConnection> admin;
  std::unique_ptr<cloud::PgConnection> gateway;
  cloud::Catalogue catalogue;
  std::vector<std::unique_ptr<Book>> books;
};

Env& env() {
  static Env e;
  return e;
}

bool must(const cloud::PgResult& r, const char* what) {
  if (!r.ok) std::fprintf(stderr, "%s: %s\n", what, qPrintable(r.message));
  return r.ok;
}

bool startBackend() {
  Env& e = env();
  e.scripts =
      qEnvironmentVariable("QUORVANE_CLOUD_SCRIPTS", QStringLiteral(QUORVANE_CLOUD_SCRIPTS));
  e.dir = std::make_unique<QTemporaryDir>("/tmp/quorvane-stock-bench-XXXXXX");
  benchbackend::stopOnEveryExit(e.scripts + "/dev-down", e.dir->path());
  QProcess up;
  QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
  pe.insert("QUORVANE_CLOUD_BIN", QStringLiteral(QUORVANE_CLOUD_BIN));
  up.setProcessEnvironment(pe);
  up.start(e.scripts + "/dev-up", {e.dir->path()});
  up.waitForFinished(180000);
  QString settings;
  for (const QString& line : QString::fromUtf8(up.readAllStandardOutput()).split('\n')) {
    if (line.startsWith("SETTINGS=")) settings = line.mid(9);
  }
  if (settings.isEmpty()) return false;
  QSettings s(settings, QSettings::IniFormat);
  const auto conninfo = [&](bool admin) {
    return QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5 options='-c TimeZone=UTC'")
        .arg(s.value("database/host").toString(), s.value("database/port").toString(),
             s.value("database/name").toString(),
             s.value(admin ? "database/admin_user" : "database/user").toString(),
             s.value(admin ? "database/admin_password" : "database/password").toString())
        .toUtf8();
  };
  e.admin = std::make_unique<cloud::PgConnection>(conninfo(true));
  e.gateway = std::make_unique<cloud::PgConnection>(conninfo(false));
  // The older code can take minutes per call on the large book: no time-out while measuring it.
  return must(e.gateway->exec("SET statement_timeout = 0"), "gateway connection") &&
         cloud::loadCatalogue(*e.gateway, e.catalogue).isEmpty();
}

void stopBackend() {
  Env& e = env();
  e.admin.reset();
  e.gateway.reset();
  benchbackend::stopNow();
}

// Runs the statements in turn, each with the parameters it names of (owner, count).
template <size_t N>
bool runSteps(const char* const (&steps)[N], const QByteArray& o, const QByteArray& n) {
  cloud::PgConnection& a = *env().admin;
  for (const char* step : steps) {
    const bool twoParams = QByteArray(step).contains("$2");
    const bool oneParam = QByteArray(step).contains("$1");
    if (!must(a.exec(step, twoParams  ? std::vector<cloud::PgParam>{o, n}
                           : oneParam ? std::vector<cloud::PgParam>{o}
                                      : std::vector<cloud::PgParam>{}),
              step)) {
      return false;
    }
  }
  return true;
}

// A cashier (sales.create) of the owner with a session on a bound device ("TOKEN-<owner>").
bool addCashier(const QByteArray& o) {
  const char* steps[] = {
      "INSERT INTO public.roles (id, owner_uid, name, created_at, updated_at) "
      "VALUES ('cashier', $1, 'Cashier', now(), now())",
      "INSERT INTO public.role_permissions (id, owner_uid, role_id, permission_id, "
      "permission_name, updated_at) VALUES ($1 || '-rp', $1, 'cashier', 'sales.create', "
      "'sales.create', now())",
      "INSERT INTO public.app_users (user_id, owner_uid, name, role_id, is_active, created_at, "
      "updated_at) VALUES ($1 || '-staff', $1, 'Cashier', 'cashier', true, now(), now())",
      "INSERT INTO internal.staff_sessions (token_hash, owner_uid, user_id, device_id) "
      "VALUES (internal.token_hash('TOKEN-' || $1), $1, $1 || '-staff', 'till')",
  };
  return runSteps(steps, o, {});
}

// An owner with 500 products (an item and a batch each), `sales` owner sales of one line each
// allocated on its product's batch with its stock-out movement, and a cashier's session on a
// bound device. Written with triggers off, as a restored book would be, then the cloud's own
// bookkeeping of it is filled as a load of the SQL files fills it.
bool buildBook(Book& book) {
  cloud::PgConnection& a = *env().admin;
  const QByteArray email = QStringLiteral("bench-%1-%2@example.com")
                               .arg(book.sales)
                               .arg(book.tracked ? "tracked" : "plain")
                               .toUtf8();
  const cloud::PgResult added = a.exec("SELECT auth.admin_add_user($1, 'bench password')", {email});
  if (!must(added, "owner")) return false;
  book.owner = QString::fromUtf8(*added.scalar());
  book.token = "TOKEN-" + book.owner;
  const QByteArray o = book.owner.toUtf8();
  const QByteArray n = QByteArray::number(book.sales);
  const char* steps[] = {
      "SET session_replication_role = replica",
      "INSERT INTO public.items (item_id, owner_uid, name, category, quantity, price, created_at, "
      "updated_at, deleted) SELECT $1 || '-item-' || g, $1, 'Product ' || g, 'General', 1e9, 20, "
      "now() - interval '30 days', now() - interval '30 days', false "
      "FROM generate_series(1, 500) g",
      "INSERT INTO public.stock_batches (batch_id, owner_uid, product_name, category, "
      "total_quantity, remaining_quantity, cost_price, source_type, source_id, created_at, "
      "updated_at, deleted) SELECT $1 || '-batch-' || g, $1, 'Product ' || g, 'General', 1e9, "
      "1e9, 10, 'purchase', 'p-' || g, now() - interval '30 days' + g * interval '1 second', "
      "now() - interval '30 days', false FROM generate_series(1, 500) g",
      "INSERT INTO public.sales (sale_id, owner_uid, customer_id, receipt_no, date, customer_name, "
      "lines, payments, stock_applied, created_at, updated_at, deleted) "
      "SELECT $1 || '-sale-' || g, $1, 'RETAIL', g, now(), 'Walk-in', "
      "jsonb_build_array(jsonb_build_object('item_name', 'Product ' || (g % 500 + 1), "
      "'quantity', 1, 'rate', 20, 'is_saved', true, 'stock_batch_allocations', "
      "jsonb_build_array(jsonb_build_object('movement_id', $1 || '-out-' || g, 'batch_id', "
      "$1 || '-batch-' || (g % 500 + 1), 'quantity', 1, 'cost_price', 10)))), '[]'::jsonb, true, "
      "now() - interval '20 days', now() - interval '20 days', false "
      "FROM generate_series(1, $2::int) g",
      "INSERT INTO public.stock_movements (movement_id, owner_uid, product_name, category, "
      "movement_type, source_type, source_id, related_batch_id, quantity, unit_cost, occurred_at, "
      "created_at, updated_at) SELECT $1 || '-out-' || g, $1, 'Product ' || (g % 500 + 1), "
      "'General', 'stockOut', 'sale', $1 || '-sale-' || g, $1 || '-batch-' || (g % 500 + 1), 1, "
      "10, now(), now(), now() FROM generate_series(1, $2::int) g",
      "SET session_replication_role = origin",
  };
  if (!runSteps(steps, o, n) || !addCashier(o)) return false;
  if (book.tracked &&
      !must(a.exec("INSERT INTO internal.cloud_stock_batches (owner_uid, batch_id) "
                   "SELECT owner_uid, batch_id FROM public.stock_batches WHERE owner_uid = $1",
                   {o}),
            "tracked batches")) {
    return false;
  }
  // The kept allocations, where this tree's SQL keeps them.
  const cloud::PgResult kept =
      a.exec("SELECT to_regclass('internal.sale_stock_allocations') IS NOT NULL");
  if (kept.scalar() == QByteArray("t") &&
      !(must(a.exec("INSERT INTO internal.sale_stock_allocations (owner_uid, sale_id, batch_id, "
                    "quantity) SELECT s.owner_uid, s.sale_id, x.batch_id, sum(x.quantity) "
                    "FROM public.sales s, internal.sale_allocations(to_jsonb(s)) x "
                    "WHERE s.owner_uid = $1 GROUP BY 1, 2, 3",
                    {o}),
             "kept allocations") &&
        must(a.exec("INSERT INTO internal.batch_sale_consumption (owner_uid, batch_id, quantity) "
                    "SELECT owner_uid, batch_id, sum(quantity) FROM "
                    "internal.sale_stock_allocations WHERE owner_uid = $1 GROUP BY 1, 2",
                    {o}),
             "kept consumption"))) {
    return false;
  }
  return must(a.exec("ANALYZE"), "analyze");
}

constexpr int kDailyBatches = 2000;
constexpr int kDailySaleLines = 500;

// An owner whose one product was bought 2,000 times, one unit each, older first, and a cashier;
// a new one for each run of the case.
bool buildDailyBook(Book& book, int run) {
  cloud::PgConnection& a = *env().admin;
  const QByteArray email = QByteArray("bench-daily-") + QByteArray::number(run) + "@example.com";
  const cloud::PgResult added = a.exec("SELECT auth.admin_add_user($1, 'bench password')", {email});
  if (!must(added, "owner")) return false;
  book.owner = QString::fromUtf8(*added.scalar());
  book.token = "TOKEN-" + book.owner;
  const char* steps[] = {
      "INSERT INTO public.items (item_id, owner_uid, name, category, quantity, price, created_at, "
      "updated_at, deleted) VALUES ($1 || '-item', $1, 'Daily product', 'General', $2::int, 20, "
      "now() - interval '2000 days', now() - interval '2000 days', false)",
      "INSERT INTO public.stock_batches (batch_id, owner_uid, product_name, category, "
      "total_quantity, remaining_quantity, cost_price, source_type, source_id, created_at, "
      "updated_at, deleted) SELECT $1 || '-batch-' || lpad(g::text, 5, '0'), $1, "
      "'Daily product', 'General', 1, 1, 10, 'purchase', 'p-' || g, "
      "now() - interval '2000 days' + g * interval '1 day', now() - interval '2000 days', false "
      "FROM generate_series(1, $2::int) g",
  };
  return runSteps(steps, book.owner.toUtf8(), QByteArray::number(kDailyBatches)) &&
         addCashier(book.owner.toUtf8()) && must(a.exec("ANALYZE"), "analyze");
}

// An owner device's upsert of rows, as the gateway runs it: the owner's role and claims.
bool upsert(const Book& book, const QString& table, const QString& conflict,
            const QJsonArray& rows) {
  const cloud::Built built =
      cloud::buildUpsert(*env().catalogue.table(table), {{"conflict", conflict}}, rows,
                         cloud::Resolution::UpdateOnConflict, false);
  cloud::PgConnection& c = *env().gateway;
  c.exec("BEGIN");
  c.exec("SET LOCAL ROLE quorvane_user");
  c.exec("SELECT set_config('quorvane.caller_claims', $1, true)",
         {QJsonDocument(QJsonObject{{"sub", book.owner}, {"role", "quorvane_user"}})
              .toJson(QJsonDocument::Compact)});
  const cloud::PgResult r = c.exec(built.statement.sql.constData(), built.statement.params);
  const cloud::PgResult done = c.exec("COMMIT");
  if (!r.ok || !done.ok) {
    std::fprintf(stderr, "upsert %s: %s %s\n", qPrintable(table), qPrintable(r.message),
                 qPrintable(done.message));
    return false;
  }
  return true;
}

// One procedure call as the gateway makes it: the request role, the caller's claims.
bool call(const Book& book, bool asStaff, const char* procedure, const QJsonObject& args) {
  cloud::PgConnection& c = *env().gateway;
  c.exec("BEGIN");
  c.exec(asStaff ? "SET LOCAL ROLE quorvane_anonymous" : "SET LOCAL ROLE quorvane_user");
  const QByteArray claims =
      asStaff ? QByteArray("{}")
              : QJsonDocument(QJsonObject{{"sub", book.owner}, {"role", "quorvane_user"}})
                    .toJson(QJsonDocument::Compact);
  c.exec("SELECT set_config('quorvane.caller_claims', $1, true)", {claims});
  const cloud::PgResult r =
      c.exec((QByteArray("SELECT public.") + procedure + "($1::jsonb)").constData(),
             {QJsonDocument(args).toJson(QJsonDocument::Compact)});
  c.exec("COMMIT");
  const QJsonObject reply = QJsonDocument::fromJson(r.scalar().value_or(QByteArray())).object();
  if (!r.ok || !reply.value("ok").toBool()) {
    std::fprintf(stderr, "%s: %s %s\n", procedure, qPrintable(r.message),
                 r.scalar().value_or(QByteArray()).constData());
    return false;
  }
  return true;
}

QString stamp(int round) {
  return QDateTime::currentDateTimeUtc().addSecs(round).toString(Qt::ISODateWithMs);
}

// A plain book stays plain: what a staff sale tracked is forgotten between rounds.
void untrack(const Book& book) {
  if (!book.tracked) {
    env().admin->exec("DELETE FROM internal.cloud_stock_batches WHERE owner_uid = $1",
                      {book.owner.toUtf8()});
  }
}

// One staff sale of the given lines, as the device sends it.
bool sellAsStaff(Book& book, const QJsonArray& lines) {
  const int round = ++book.round;
  const QJsonObject sale{{"sale_id", QString("staff-%1").arg(round)},
                         {"customer_id", "RETAIL"},
                         {"lines", lines},
                         {"payments", QJsonArray{}},
                         {"created_at", stamp(0)},
                         {"updated_at", stamp(0)},
                         {"deleted", false}};
  return call(book, true, "apply_mutation",
              {{"p_uuid", QString("cmd-%1").arg(round)},
               {"p_owner", book.owner},
               {"p_actor_user_id", book.owner + "-staff"},
               {"p_kind", "sale.save"},
               {"p_payload", QJsonObject{{"qr_token", book.token},
                                         {"device", QJsonObject{{"id", "till"}, {"name", "Till"}}},
                                         {"sale", sale}}}});
}

// One staff sale of three lines, one of each of the first three products.
bool sellThreeProducts(Book& book) {
  QJsonArray lines;
  for (int p = 1; p <= 3; ++p) {
    lines.append(QJsonObject{{"item_name", QString("Product %1").arg(p)},
                             {"quantity", 1},
                             {"rate", 20},
                             {"is_saved", true}});
  }
  return sellAsStaff(book, lines);
}

// One staff sale of 500 lines of one unit of the daily product.
bool sellDailyProduct(Book& book) {
  QJsonArray lines;
  for (int l = 0; l < kDailySaleLines; ++l) {
    lines.append(QJsonObject{
        {"item_name", "Daily product"}, {"quantity", 1}, {"rate", 20}, {"is_saved", true}});
  }
  return sellAsStaff(book, lines);
}

// 500 rows of the kind, one per product, newer than the last round's.
QJsonArray pushRows(Book& book, const QString& kind) {
  const int round = ++book.round;
  const QString at = stamp(round);
  QJsonArray rows;
  for (int p = 1; p <= kProducts; ++p) {
    const QString batch = QString("%1-batch-%2").arg(book.owner).arg(p);
    const QString product = QString("Product %1").arg(p);
    if (kind == "sales") {
      const QString saleId = QString("push-%1-%2").arg(round).arg(p);
      rows.append(QJsonObject{
          {"sale_id", saleId},
          {"owner_uid", book.owner},
          {"customer_id", "RETAIL"},
          {"lines", QJsonArray{QJsonObject{{"item_name", product},
                                           {"quantity", 1},
                                           {"rate", 20},
                                           {"is_saved", true},
                                           {"stock_batch_allocations",
                                            QJsonArray{QJsonObject{{"movement_id", saleId + "-out"},
                                                                   {"batch_id", batch},
                                                                   {"quantity", 1},
                                                                   {"cost_price", 10}}}}}}},
          {"payments", QJsonArray{}},
          {"stock_applied", true},
          {"created_at", at},
          {"updated_at", at},
          {"deleted", false}});
    } else if (kind == "items") {
      rows.append(QJsonObject{{"item_id", QString("%1-item-%2").arg(book.owner).arg(p)},
                              {"owner_uid", book.owner},
                              {"name", product},
                              {"category", "General"},
                              {"quantity", 1e9},
                              {"price", 20 + round},
                              {"updated_at", at},
                              {"deleted", false}});
    } else {
      rows.append(QJsonObject{{"batch_id", batch},
                              {"owner_uid", book.owner},
                              {"product_name", product},
                              {"category", "General"},
                              {"total_quantity", 1e9},
                              {"remaining_quantity", 1e9},
                              {"cost_price", 10 + round},
                              {"updated_at", at},
                              {"deleted", false}});
    }
  }
  return rows;
}

QString conflictOf(const QString& kind) {
  return kind == "sales" ? "sale_id" : kind == "items" ? "item_id" : "batch_id";
}

// Each measure starts after one untimed round, so no figure holds the first call's start-up.
void staffSale(benchmark::State& state, Book* book) {
  if (!sellThreeProducts(*book)) state.SkipWithError("staff sale refused");
  untrack(*book);
  for (auto _ : state) {
    if (!sellThreeProducts(*book)) {
      state.SkipWithError("staff sale refused");
      break;
    }
    state.PauseTiming();
    untrack(*book);
    state.ResumeTiming();
  }
}

// The daily product's sales in their order on a book of the run's own, so the case holds its
// order wherever it is placed among the others: an untimed first sale empties the oldest 500
// batches, then each timed sale takes the next 500 and passes the ones emptied before it.
void dailySales(benchmark::State& state) {
  static int runs = 0;
  Book daily{.tracked = true};
  if (!buildDailyBook(daily, ++runs) || !sellDailyProduct(daily)) {
    state.SkipWithError("daily book not made");
    return;
  }
  std::vector<double> seconds;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool sold = sellDailyProduct(daily);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!sold) {
      state.SkipWithError("staff sale refused");
      break;
    }
    state.SetIterationTime(took.count());
    seconds.push_back(took.count());
  }
  if (seconds.size() < 2) return;
  state.counters["first_ms"] = seconds.front() * 1e3;
  state.counters["last_ms"] = seconds.back() * 1e3;
  state.counters["last/first"] = seconds.back() / seconds.front();
}

// The arguments with random interleaving on unless they name it.
std::vector<char*> withInterleavingByDefault(int argc, char** argv) {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> args(argv, argv + argc);
  const char* flag = "--benchmark_enable_random_interleaving";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return args;
  }
  args.insert(args.begin() + 1, interleave);
  return args;
}

void ownerPush(benchmark::State& state, Book* book, const char* what) {
  const QString kind = QString::fromLatin1(what);
  if (!upsert(*book, kind, conflictOf(kind), pushRows(*book, kind))) {
    state.SkipWithError("push refused");
  }
  for (auto _ : state) {
    state.PauseTiming();
    const QJsonArray rows = pushRows(*book, kind);
    state.ResumeTiming();
    if (!upsert(*book, kind, conflictOf(kind), rows)) {
      state.SkipWithError("push refused");
      break;
    }
  }
}

QString bookName(const Book& book) {
  return QString("%1_%2").arg(book.sales >= 1000 && book.sales % 1000 == 0
                                  ? QString::number(book.sales / 1000) + "k"
                                  : QString::number(book.sales),
                              book.tracked ? "Tracked" : "Plain");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<char*> args = withInterleavingByDefault(argc, argv);
  int argCount = int(args.size());
  benchmark::Initialize(&argCount, args.data());
  if (!startBackend()) {
    std::fprintf(stderr, "cloud_stock_bench: backend did not start\n");
    stopBackend();
    return 1;
  }
  QList<int> sizes;
  for (const QString& size :
       qEnvironmentVariable("QUORVANE_BENCH_BOOKS", "1000,100000").split(',', Qt::SkipEmptyParts)) {
    sizes << size.trimmed().toInt();
  }
  for (const int size : sizes) {
    for (const bool tracked : {true, false}) {
      auto book = std::make_unique<Book>(Book{.sales = size, .tracked = tracked});
      if (!buildBook(*book)) {
        stopBackend();
        return 1;
      }
      env().books.push_back(std::move(book));
    }
  }
  const char* works[] = {"StaffSale", "PushSales500", "UpsertItems500", "UpsertBatches500"};
  for (const auto& owned : env().books) {
    Book* book = owned.get();
    const std::string suffix = "/" + bookName(*book).toStdString();
    benchmark::RegisterBenchmark((std::string(works[0]) + suffix).c_str(), staffSale, book)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string(works[1]) + suffix).c_str(), ownerPush, book, "sales")
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string(works[2]) + suffix).c_str(), ownerPush, book, "items")
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string(works[3]) + suffix).c_str(), ownerPush, book,
                                 "stock_batches")
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  // All 2,000 daily batches are sold by the last timed sale.
  benchmark::RegisterBenchmark("StaffSale500LinesOf2000OneUnitBatches", dailySales)
      ->Iterations(kDailyBatches / kDailySaleLines - 1)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* work : works) {
    const std::string w = work;
    for (const int size : sizes) {
      const std::string n = bookName(Book{.sales = size}).split('_').first().toStdString();
      pairs.emplace_back(w + "/" + n + "_Tracked", w + "/" + n + "_Plain");
    }
    if (sizes.size() > 1) {
      const auto name = [&](int size) {
        return bookName(Book{.sales = size, .tracked = true}).toStdString();
      };
      pairs.emplace_back(w + "/" + name(sizes.last()), w + "/" + name(sizes.first()));
    }
  }
  RatioReporter reporter(pairs);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  stopBackend();
  return 0;
}
