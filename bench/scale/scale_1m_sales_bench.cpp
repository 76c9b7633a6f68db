// A book of 1,000,000 sales against one of 100,000 built the same way: the program's start-up
// (cold and warm, with its peak memory), one sale saved through the business state, the
// dashboard's figures after a change, and the file's size. Each 1,000,000-sale figure is
// printed as a ratio to its 100,000-sale one (goal: within 11x, the file under 1 GiB).
// The books are written on the first run into the build tree and used again by later runs;
// writing the large one takes minutes. Books are written, and the business state is measured,
// in child processes of this program, so each size's memory is its own. Not run by ctest: run
// it by hand. "--loop-overview SALES COUNT" runs only the overview on a written book, for a
// profiler.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "core/id.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "support/child_process.h"
#include "support/offline_sales_book.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kSmall = 100000;
constexpr int kLarge = 1000000;
constexpr int kWarmStarts = 2;
// The 1,000,000-sale book is larger than the program's 1 GiB ceiling, so the children that
// write and measure books open their stores with this one; the program keeps its own.
constexpr qint64 kBookCeilingBytes = qint64(8) * 1024 * 1024 * 1024;

// Figures that are not times, by name, for the closing ratios.
std::map<std::string, double>& figures() {
  static std::map<std::string, double> held;
  return held;
}

std::string sized(const char* name, int sales) {
  return std::string(name) + "_" + std::to_string(sales) + "Sales";
}

QString self() { return QCoreApplication::applicationFilePath(); }

// The books, found once per size and written by a child process when missing.
OfflineSalesBook& book(int sales) {
  static std::map<int, std::unique_ptr<OfflineSalesBook>> books;
  auto& held = books[sales];
  if (!held) {
    held = std::make_unique<OfflineSalesBook>(sales, QStringLiteral(QUORVANE_SCALE_CACHE));
    held->writeInChildUnlessComplete();
    const QFileInfo file(held->databasePath());
    const QFileInfo wal(held->databasePath() + QStringLiteral("-wal"));
    figures()[sized("FileBytes", sales)] =
        static_cast<double>(file.size() + (wal.exists() ? wal.size() : 0));
  }
  return *held;
}

struct Permissions : StatePermissions {
  bool isAuthenticated() const override { return true; }
  bool hasPermission(const QString&) const override { return true; }
  bool isTenantOwner() const override { return true; }
  void initializeGuestOfflineSession(const QString&) override {}
  void clear() override {}
};

double median(QList<double> values) {
  std::sort(values.begin(), values.end());
  return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

Sale newSale(AppState& state, int n) {
  Sale sale{.receiptNo = state.nextSaleNumber(),
            .date = DateTime::local(2026, 3, 1, 10, 0),
            .customerName = QStringLiteral("Customer 7"),
            .customerId = QStringLiteral("RETAIL")};
  for (int l = 0; l < 3; ++l) {
    sale.lines.append(SaleLine{.itemName = QStringLiteral("Item %1").arg((n * 13 + l * 5) % 500),
                               .category = QStringLiteral("General"),
                               .quantity = 1,
                               .rate = 160,
                               .isSaved = true});
  }
  return sale;
}

constexpr int kSaves = 9;
constexpr int kOverviews = 5;

// The book loaded into this process's business state as the program holds it.
AppState& loadedState(const OfflineSalesBook& b) {
  b.useHere();
  static Permissions permissions;
  LocalStorageService::instance().init();
  AppState& state = AppState::instance();
  state.configure({.permissions = &permissions});
  state.initOfflineMode();
  return state;
}

// Seconds for the dashboard's "this_month" figures after a sales change.
double overviewAfterASalesChange(AppState& state) {
  state.salesVersion.raise();
  QElapsedTimer timer;
  timer.start();
  benchmark::DoNotOptimize(state.buildOverviewSnapshot(QStringLiteral("this_month")));
  return timer.nsecsElapsed() / 1e9;
}

// In a child process: the book loaded into the business state as the program holds it, then
// one 3-line sale saved through it (each adds a sale to the book) and the dashboard's
// "this_month" figures after a sales change, each the median of several, written to standard
// error as "save_s=" and "overview_s=".
int measureHere(int sales) {
  const OfflineSalesBook b(sales, QStringLiteral(QUORVANE_SCALE_CACHE));
  AppState& state = loadedState(b);
  if (state.sales().size() < sales) {
    std::fprintf(stderr, "the %d-sale book did not load (%lld sales)\n", sales,
                 static_cast<long long>(state.sales().size()));
    return 1;
  }
  QList<double> saves;
  for (int n = 0; n < kSaves; ++n) {
    Sale sale = newSale(state, n);
    QElapsedTimer timer;
    timer.start();
    state.addSale(sale);
    saves << timer.nsecsElapsed() / 1e9;
  }
  QList<double> overviews;
  for (int n = 0; n < kOverviews; ++n) overviews << overviewAfterASalesChange(state);
  std::fprintf(stderr, "save_s=%.9f\noverview_s=%.9f\n", median(saves), median(overviews));
  return 0;
}

// For profiling by hand: the book loaded as in measureHere, then "ready" on standard error and
// `count` overviews after a sales change, with their shortest and median times.
int loopOverviewHere(int sales, int count) {
  const OfflineSalesBook b(sales, QStringLiteral(QUORVANE_SCALE_CACHE));
  AppState& state = loadedState(b);
  std::fprintf(stderr, "ready: %lld sales held\n", static_cast<long long>(state.sales().size()));
  QList<double> overviews;
  for (int n = 0; n < count; ++n) overviews << overviewAfterASalesChange(state);
  std::fprintf(stderr, "overviews=%d shortest_s=%.6f median_s=%.6f\n", count,
               *std::min_element(overviews.begin(), overviews.end()), median(overviews));
  return 0;
}

// The child's figures for a size, measured once.
std::map<std::string, double>& measured(int sales) {
  static std::map<int, std::map<std::string, double>> bySize;
  auto& figures = bySize[sales];
  if (figures.empty()) {
    book(sales);
    QString failure;
    QByteArray output;
    const auto run = runToExit(self(), {QStringLiteral("--measure"), QString::number(sales)},
                               QProcessEnvironment::systemEnvironment(), &failure, &output);
    if (!run) qFatal("measuring the %d-sale book failed: %s", sales, qPrintable(failure));
    for (const QByteArray& line : output.split('\n')) {
      const qsizetype eq = line.indexOf('=');
      if (eq > 0) figures[line.left(eq).toStdString()] = line.mid(eq + 1).toDouble();
    }
  }
  return figures;
}

void startup(benchmark::State& run, int sales) {
  const OfflineSalesBook& b = book(sales);
  long peak = 0;
  for (auto _ : run) {
    QString failure;
    const auto finished =
        runToExit(QStringLiteral(QUORVANE_PROGRAM), {QStringLiteral("--quit-when-home-shown")},
                  b.environment(), &failure);
    if (!finished) {
      run.SkipWithError(failure.toUtf8().constData());
      return;
    }
    run.SetIterationTime(finished->seconds);
    peak = std::max(peak, finished->peakKilobytes);
  }
  run.counters["peak_MB"] = peak / 1024.0;
  run.counters["peak_KB_per_sale"] = static_cast<double>(peak) / sales;
  double& held = figures()[sized("StartupPeakKB", sales)];
  held = std::max(held, static_cast<double>(peak));
}

// One 3-line sale saved through the business state on the loaded book (median of 9).
void saleSave(benchmark::State& run, int sales) {
  const double seconds = measured(sales)["save_s"];
  for (auto _ : run) run.SetIterationTime(seconds);
}

// The dashboard's figures for "this_month" after the sales changed (median of 5).
void overview(benchmark::State& run, int sales) {
  const double seconds = measured(sales)["overview_s"];
  for (auto _ : run) run.SetIterationTime(seconds);
}

void registerRuns() {
  for (const int sales : {kSmall, kLarge}) {
    const auto add = [&](const std::string& name, void (*fn)(benchmark::State&, int), int reps) {
      auto* b = benchmark::RegisterBenchmark(name.c_str(), fn, sales);
      b->UseManualTime()->Unit(benchmark::kMillisecond);
      if (reps > 1) {
        b->Iterations(1)->Repetitions(reps)->ReportAggregatesOnly(true);
      } else {
        b->Iterations(1);
      }
    };
    add(sized("BM_Scale_Startup", sales) + "/cold", startup, 1);
    add(sized("BM_Scale_Startup", sales) + "/warm", startup, kWarmStarts);
    add(sized("BM_Scale_SaleSave", sales), saleSave, 1);
    add(sized("BM_Scale_OverviewAfterChange", sales), overview, 1);
  }
}

void printFigureRatios() {
  std::printf("\nfigures of the %d-sale book against the %d-sale book (goal: within 11x)\n", kLarge,
              kSmall);
  for (const char* name : {"StartupPeakKB", "FileBytes"}) {
    const double small = figures()[sized(name, kSmall)];
    const double large = figures()[sized(name, kLarge)];
    if (small > 0) {
      std::printf("ratio %s: %.0f / %.0f = %.2f\n", name, large, small, large / small);
    }
  }
  const double fileBytes = figures()[sized("FileBytes", kLarge)];
  std::printf("file of the %d-sale book: %.3f GiB (goal: under 1 GiB), %.0f B per sale\n", kLarge,
              fileBytes / (1024.0 * 1024 * 1024), fileBytes / kLarge);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The child processes: one writes a book, one measures the loaded business state.
  LocalDatabaseService::setMaxSizeBytesForBenchmarks(kBookCeilingBytes);
  if (OfflineSalesBook::writeIfAsked(argc, argv)) return 0;
  if (argc == 3 && std::string(argv[1]) == "--measure") return measureHere(std::atoi(argv[2]));
  if (argc == 4 && std::string(argv[1]) == "--loop-overview") {
    return loopOverviewHere(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  benchmark::Initialize(&argc, argv);
  registerRuns();
  const auto pair = [](const char* name, const char* suffix) {
    return std::pair{sized(name, kLarge) + suffix, sized(name, kSmall) + suffix};
  };
  RatioReporter reporter({pair("BM_Scale_Startup", "/cold"), pair("BM_Scale_Startup", "/warm"),
                          pair("BM_Scale_SaleSave", ""), pair("BM_Scale_OverviewAfterChange", "")});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printFigureRatios();
  benchmark::Shutdown();
  return 0;
}
