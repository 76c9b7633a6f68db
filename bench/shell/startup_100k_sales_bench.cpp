// Start-up of the desktop program on an offline book of 100,000 sales (3 lines each, each line
// drawing on its item's batch with a stock movement), their 1,000 customers, 1,000 items and
// batches and 2,000 customer payments, timed from process start to exit with
// "--quit-when-home-shown", against a bare program that shows a window, waits for its first
// paint and decodes every row of every table the start-up load reads into plain structs, on as
// many threads. Each is timed cold (its first run after the book was written) and warm (the
// median of later runs); the peak memory of each process is reported, and the program's per
// held sale. Then the program's own start-up steps from one more run.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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
constexpr int kCustomerPayments = 2000;
constexpr double kLineQuantity = 2;
constexpr double kLeft = 40;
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
    QList<double> soldOfItem(kItems, 0);
    QList<Sale> sales;
    QList<StockMovement> movements;
    for (int s = 0; s < kSales; ++s) {
      QList<SaleLine> lines;
      for (int l = 0; l < kLinesPerSale; ++l) {
        const int k = s * kLinesPerSale + l;
        const int item = k % kItems;
        soldOfItem[item] += kLineQuantity;
        const QString movementId = QStringLiteral("move-%1").arg(k);
        lines.append(SaleLine{.itemName = QStringLiteral("Item %1").arg(item),
                              .category = QStringLiteral("General"),
                              .quantity = kLineQuantity,
                              .rate = 150.5,
                              .isSaved = true,
                              .dateTime = at.addSeconds(s),
                              .itemId = QStringLiteral("item-%1").arg(item),
                              .stockBatchAllocations = {StockBatchAllocation{
                                  .movementId = movementId,
                                  .batchId = QStringLiteral("batch-%1").arg(item),
                                  .quantity = kLineQuantity,
                                  .costPrice = 100}}});
        movements.append(StockMovement{.movementId = movementId,
                                       .itemId = QStringLiteral("item-%1").arg(item),
                                       .productName = QStringLiteral("Item %1").arg(item),
                                       .category = QStringLiteral("General"),
                                       .type = StockMovementType::stockOut,
                                       .sourceType = StockMovementSourceType::sale,
                                       .sourceId = QStringLiteral("sale-%1").arg(s),
                                       .relatedBatchId = QStringLiteral("batch-%1").arg(item),
                                       .quantity = kLineQuantity,
                                       .unitCost = 100,
                                       .occurredAt = at.addSeconds(s),
                                       .createdAt = at.addSeconds(s),
                                       .updatedAt = at.addSeconds(s)});
      }
      sales.append(Sale{.saleId = QStringLiteral("sale-%1").arg(s),
                        .receiptNo = s + 1,
                        .date = at.addSeconds(s),
                        .customerName = QStringLiteral("Customer %1").arg(s % kCustomers),
                        .customerId = QStringLiteral("customer-%1").arg(s % kCustomers),
                        .lines = lines,
                        .stockApplied = true,
                        .createdAt = at.addSeconds(s),
                        .updatedAt = at.addSeconds(s)});
    }
    // One batch per item keeps 40 over what its lines took, and the item holds those 40, so
    // the start-up's remainder check finds nothing to repair.
    QList<Item> items;
    QList<StockBatch> batches;
    for (int i = 0; i < kItems; ++i) {
      items.append(Item{.itemId = QStringLiteral("item-%1").arg(i),
                        .name = QStringLiteral("Item %1").arg(i),
                        .category = QStringLiteral("General"),
                        .quantity = kLeft,
                        .price = 150,
                        .createdAt = at,
                        .updatedAt = at});
      batches.append(StockBatch{.batchId = QStringLiteral("batch-%1").arg(i),
                                .productName = QStringLiteral("Item %1").arg(i),
                                .category = QStringLiteral("General"),
                                .totalQuantity = soldOfItem[i] + kLeft,
                                .remainingQuantity = kLeft,
                                .sourceId = QStringLiteral("purchase-%1::line-0").arg(i),
                                .costPrice = 100,
                                .createdAt = at.addSeconds(-3600),
                                .updatedAt = at});
    }
    store.saveItems(items, true);
    store.upsertStockBatches(batches);
    store.upsertSales(sales);
    store.upsertStockMovements(movements);
    QList<CustomerPayment> payments;
    for (int p = 0; p < kCustomerPayments; ++p) {
      payments.append(
          CustomerPayment{.customerName = QStringLiteral("Customer %1").arg(p % kCustomers),
                          .customerId = QStringLiteral("customer-%1").arg(p % kCustomers),
                          .date = at.addSeconds(p * 10),
                          .amount = 100,
                          .method = QStringLiteral("cash"),
                          .paymentId = QStringLiteral("payment-%1").arg(p),
                          .createdAt = at,
                          .updatedAt = at});
    }
    store.saveCustomerPayments(payments);
    db::Database& database = LocalDatabaseService::instance().open().database();
    database.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    databasePath = database.path();
  }
};

Book& book() {
  static Book instance;
  return instance;
}

struct Finished {
  double seconds = 0;
  long peakKilobytes = 0;
};

// Runs one process to its end: its wall time from start to exit and its peak resident memory,
// or a failure text.
std::optional<Finished> runOnce(const QString& program, const QStringList& arguments,
                                QString* failure, QByteArray* errorOutput = nullptr) {
  QList<QByteArray> argumentBytes{program.toLocal8Bit()};
  for (const QString& argument : arguments) argumentBytes << argument.toLocal8Bit();
  std::vector<char*> argv;
  for (QByteArray& argument : argumentBytes) argv.push_back(argument.data());
  argv.push_back(nullptr);
  QList<QByteArray> environmentBytes;
  for (const QString& entry : book().environment().toStringList()) {
    environmentBytes << entry.toLocal8Bit();
  }
  std::vector<char*> envp;
  for (QByteArray& entry : environmentBytes) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // Standard error goes to a file, read back for the start-up steps and failures.
  QTemporaryDir logs;
  const QByteArray logPath = logs.filePath(QStringLiteral("stderr")).toLocal8Bit();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, logPath.constData(), O_WRONLY | O_CREAT, 0600);
  QElapsedTimer timer;
  timer.start();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    *failure = program + QStringLiteral(" did not start");
    return std::nullopt;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    *failure = program + QStringLiteral(" was lost");
    return std::nullopt;
  }
  const double seconds = timer.nsecsElapsed() / 1e9;
  QFile log(QString::fromLocal8Bit(logPath));
  const QByteArray errors = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
  if (errorOutput) *errorOutput = errors;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *failure = program + QStringLiteral(" failed: ") + QString::fromUtf8(errors.right(400));
    return std::nullopt;
  }
  return Finished{seconds, usage.ru_maxrss};
}

void timeProcess(benchmark::State& state, const QString& program, const QStringList& arguments) {
  book();
  long peak = 0;
  for (auto _ : state) {
    QString failure;
    const std::optional<Finished> run = runOnce(program, arguments, &failure);
    if (!run) {
      state.SkipWithError(failure.toUtf8().constData());
      return;
    }
    state.SetIterationTime(run->seconds);
    peak = std::max(peak, run->peakKilobytes);
  }
  state.counters["peak_MB"] = peak / 1024.0;
  state.counters["peak_KB_per_sale"] = double(peak) / kSales;
}

void BM_Program_Startup_100kSales_3Lines(benchmark::State& state) {
  timeProcess(state, QStringLiteral(QUORVANE_PROGRAM), {QStringLiteral("--quit-when-home-shown")});
}

void BM_Bare_WindowAndFullRead_100kSales_3Lines(benchmark::State& state) {
  timeProcess(state, QStringLiteral(QUORVANE_BARE_WINDOW), {book().databasePath});
}

// Cold runs first, one each; then the warm ones.
void registerRuns() {
  for (const bool cold : {true, false}) {
    const std::string suffix = cold ? "/cold" : "/warm";
    for (const auto& [name, run] :
         {std::pair{"BM_Program_Startup_100kSales_3Lines", &BM_Program_Startup_100kSales_3Lines},
          std::pair{"BM_Bare_WindowAndFullRead_100kSales_3Lines",
                    &BM_Bare_WindowAndFullRead_100kSales_3Lines}}) {
      auto* registered = benchmark::RegisterBenchmark((name + suffix).c_str(), run);
      registered->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
      if (!cold) registered->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
    }
  }
}

// The program's start-up steps (its "quorvane.startup" debug lines) from one more run.
void printStartupSteps() {
  QString failure;
  QByteArray log;
  qputenv("QT_LOGGING_RULES", "quorvane.startup.debug=true");
  const std::optional<Finished> run = runOnce(
      QStringLiteral(QUORVANE_PROGRAM), {QStringLiteral("--quit-when-home-shown")}, &failure, &log);
  qunsetenv("QT_LOGGING_RULES");
  QTextStream out(stdout);
  if (!run) {
    out << "start-up steps: " << failure << "\n";
    return;
  }
  out << "start-up steps of one run (" << QString::number(run->seconds * 1000, 'f', 0)
      << " ms, peak " << run->peakKilobytes / 1024 << " MB):\n";
  for (const QByteArray& line : log.split('\n')) {
    if (line.contains("step ")) out << "  " << QString::fromUtf8(line.trimmed()) << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  registerRuns();
  const std::string warm = "/warm/iterations:1/repeats:" + std::to_string(kRepetitions);
  RatioReporter reporter(
      {{"BM_Program_Startup_100kSales_3Lines/cold",
        "BM_Bare_WindowAndFullRead_100kSales_3Lines/cold"},
       {"BM_Program_Startup_100kSales_3Lines" + warm + "/manual_time_median",
        "BM_Bare_WindowAndFullRead_100kSales_3Lines" + warm + "/manual_time_median"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printStartupSteps();
  benchmark::Shutdown();
  return 0;
}
