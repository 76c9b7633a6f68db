// Start-up of the desktop program on an offline book of 100,000 sales (3 lines each), their
// 1,000 customers and 1,000 items, timed from process start to exit with
// "--quit-when-home-shown", against a bare program that shows a window, waits for its first
// paint and reads every column of every row of the same "Sale" table. Runs of the two alternate
// (random interleaving); the medians and their ratio are printed, then the program's own
// start-up steps from one more run.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kSales = 100000;
constexpr int kLinesPerSale = 3;
constexpr int kCustomers = 1000;
constexpr int kItems = 1000;
constexpr int kRepetitions = 7;

struct Book {
  QTemporaryDir home;
  QString databasePath;

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
  }

  Book() {
    // The program's own names, so that its data folder is the one seeded here.
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("quorvane"));
    for (const char* name : {"data", "config", "cache"}) QDir(home.path()).mkpath(name);
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());

    // "Use Offline App": the guest owner whose book the program opens at its next start.
    LocalStorageService& store = LocalStorageService::instance();
    store.init();
    AppState::instance().enableOfflineMode();

    const DateTime at = DateTime::local(2026, 1, 1, 9, 0);
    for (int c = 0; c < kCustomers; ++c) {
      Customer customer{.customerId = QStringLiteral("customer-%1").arg(c),
                        .name = QStringLiteral("Customer %1").arg(c),
                        .phone = QStringLiteral("0300%1").arg(c, 7, 10, QLatin1Char('0'))};
      store.upsertCustomer(customer);
    }
    QList<Item> items;
    for (int i = 0; i < kItems; ++i) {
      items.append(Item{.itemId = QStringLiteral("item-%1").arg(i),
                        .name = QStringLiteral("Item %1").arg(i),
                        .category = QStringLiteral("General"),
                        .quantity = 1000,
                        .price = 150});
    }
    store.saveItems(items);
    QList<Sale> sales;
    for (int s = 0; s < kSales; ++s) {
      QList<SaleLine> lines;
      for (int l = 0; l < kLinesPerSale; ++l) {
        const int k = s * kLinesPerSale + l;
        lines.append(SaleLine{.itemName = QStringLiteral("Item %1").arg(k % kItems),
                              .category = QStringLiteral("General"),
                              .quantity = 2,
                              .rate = 150.5,
                              .isSaved = true,
                              .dateTime = at.addSeconds(s),
                              .itemId = QStringLiteral("item-%1").arg(k % kItems)});
      }
      sales.append(Sale{.saleId = QStringLiteral("sale-%1").arg(s),
                        .receiptNo = s + 1,
                        .date = at.addSeconds(s),
                        .customerName = QStringLiteral("Customer %1").arg(s % kCustomers),
                        .customerId = QStringLiteral("customer-%1").arg(s % kCustomers),
                        .lines = lines});
    }
    store.upsertSales(sales);
    db::Database& database = LocalDatabaseService::instance().open().database();
    database.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    databasePath = database.path();
  }
};

Book& book() {
  static Book instance;
  return instance;
}

// Runs one process to its end; the wall time from start to exit, or a failure text.
std::optional<double> runOnce(const QString& program, const QStringList& arguments,
                              QString* failure, QByteArray* errorOutput = nullptr) {
  QProcess process;
  process.setProcessEnvironment(book().environment());
  QElapsedTimer timer;
  timer.start();
  process.start(program, arguments);
  if (!process.waitForFinished(10 * 60 * 1000)) {
    *failure = program + QStringLiteral(" did not finish: ") + process.errorString();
    process.kill();
    return std::nullopt;
  }
  const double seconds = timer.nsecsElapsed() / 1e9;
  if (errorOutput) *errorOutput = process.readAllStandardError();
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    *failure = program + QStringLiteral(" failed: ") +
               QString::fromUtf8(process.readAllStandardError().right(400));
    return std::nullopt;
  }
  return seconds;
}

void timeProcess(benchmark::State& state, const QString& program, const QStringList& arguments) {
  book();
  for (auto _ : state) {
    QString failure;
    const std::optional<double> seconds = runOnce(program, arguments, &failure);
    if (!seconds) {
      state.SkipWithError(failure.toUtf8().constData());
      return;
    }
    state.SetIterationTime(*seconds);
  }
}

void BM_Program_Startup_100kSales_3Lines(benchmark::State& state) {
  timeProcess(state, QStringLiteral(QUORVANE_PROGRAM), {QStringLiteral("--quit-when-home-shown")});
}

void BM_Bare_WindowAndSaleScan_100kSales_3Lines(benchmark::State& state) {
  timeProcess(state, QStringLiteral(QUORVANE_BARE_WINDOW), {book().databasePath});
}

BENCHMARK(BM_Program_Startup_100kSales_3Lines)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Bare_WindowAndSaleScan_100kSales_3Lines)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

// The program's start-up steps (its "quorvane.startup" debug lines) from one more run.
void printStartupSteps() {
  QString failure;
  QByteArray log;
  qputenv("QT_LOGGING_RULES", "quorvane.startup.debug=true");
  const std::optional<double> seconds = runOnce(
      QStringLiteral(QUORVANE_PROGRAM), {QStringLiteral("--quit-when-home-shown")}, &failure, &log);
  qunsetenv("QT_LOGGING_RULES");
  QTextStream out(stdout);
  if (!seconds) {
    out << "start-up steps: " << failure << "\n";
    return;
  }
  out << "start-up steps of one run (" << QString::number(*seconds * 1000, 'f', 0) << " ms):\n";
  for (const QByteArray& line : log.split('\n')) {
    if (line.contains("step ")) out << "  " << QString::fromUtf8(line.trimmed()) << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<char*> arguments(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  arguments.push_back(interleave);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  const std::string repeats = "/iterations:1/repeats:" + std::to_string(kRepetitions);
  RatioReporter reporter(
      {{"BM_Program_Startup_100kSales_3Lines" + repeats + "/manual_time_median",
        "BM_Bare_WindowAndSaleScan_100kSales_3Lines" + repeats + "/manual_time_median"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printStartupSteps();
  benchmark::Shutdown();
  return 0;
}
