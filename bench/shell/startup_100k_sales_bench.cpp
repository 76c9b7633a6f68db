// Start-up of the desktop program on an offline book of 100,000 sales (3 lines each, each line
// drawing on its item's batch with a stock movement), their 1,000 customers, 1,000 items and
// batches and 2,000 customer payments, timed from process start to exit with
// "--quit-when-home-shown", against a bare program that shows a window, waits for its first
// paint and decodes every row of every table the start-up load reads into plain structs, on as
// many threads. Each is timed cold (its first run in this benchmark) and warm (the median of
// later runs); the peak memory of each process is reported, and the program's per held sale.
// Then the program's own start-up steps from one more run. The book is written by a child
// process into the build tree on the first run and used again by later ones, so no process
// measured here starts from a parent that held it.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTextStream>
#include <optional>

#include "support/child_process.h"
#include "support/offline_sales_book.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kSales = 100000;
constexpr int kRepetitions = 7;

const OfflineSalesBook& book() {
  static const OfflineSalesBook written = [] {
    OfflineSalesBook b(kSales, QStringLiteral(QUORVANE_BOOK_CACHE));
    b.writeInChildUnlessComplete();
    return b;
  }();
  return written;
}

void timeProcess(benchmark::State& state, const QString& program, const QStringList& arguments) {
  const QProcessEnvironment environment = book().environment();
  long peak = 0;
  for (auto _ : state) {
    QString failure;
    const std::optional<FinishedProcess> run =
        runToExit(program, arguments, environment, &failure);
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
  timeProcess(state, QStringLiteral(QUORVANE_BARE_WINDOW), {book().databasePath()});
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
  QProcessEnvironment environment = book().environment();
  environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                     QStringLiteral("quorvane.startup.debug=true"));
  QString failure;
  QByteArray log;
  const std::optional<FinishedProcess> run =
      runToExit(QStringLiteral(QUORVANE_PROGRAM), {QStringLiteral("--quit-when-home-shown")},
                environment, &failure, &log);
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
  if (OfflineSalesBook::writeIfAsked(argc, argv)) return 0;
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
