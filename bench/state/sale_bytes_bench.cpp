// File bytes a 3-line sale adds when it is saved through AppState with the program's own UUID
// keys, measured after a checkpoint, in all and per table or index (where SQLite's page
// statistics are built in). One pass: the figure is a size, not a time.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <cstdio>

#include "core/id.h"
#include "state_bench_book.h"

namespace {

using state_bench::Book;

constexpr int kSavedSales = 2000;

qint64 checkpointedFileBytes(sqlite3* h) {
  sqlite3_wal_checkpoint_v2(h, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return QFileInfo(QString::fromUtf8(sqlite3_db_filename(h, "main"))).size();
}

// Bytes in use and bytes of whole pages per table and index; empty when the page statistics
// are not built in.
struct TableBytes {
  qint64 used = 0;
  qint64 pages = 0;
};

QMap<QString, TableBytes> bytesByTable(sqlite3* h) {
  QMap<QString, TableBytes> bytes;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(h,
                         "SELECT name, SUM(pgsize - unused), SUM(pgsize) FROM dbstat GROUP BY name",
                         -1, &s, nullptr) != SQLITE_OK) {
    return bytes;
  }
  while (sqlite3_step(s) == SQLITE_ROW) {
    bytes.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))),
                 TableBytes{sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)});
  }
  sqlite3_finalize(s);
  return bytes;
}

Sale uuidSale(AppState& state, const Book& b, int n) {
  return b.threeLineSale(n, state.nextSaleNumber(), false);
}

void BM_SaleBytes_3LineSale_UuidKeys(benchmark::State& run) {
  Book& b = state_bench::book(1000);
  AppState& state = AppState::instance();
  sqlite3* h = b.handle();
  for (auto _ : run) {
    const qint64 before = checkpointedFileBytes(h);
    const QMap<QString, TableBytes> tablesBefore = bytesByTable(h);
    for (int n = 0; n < kSavedSales; ++n) state.addSale(uuidSale(state, b, n));
    const qint64 after = checkpointedFileBytes(h);
    const QMap<QString, TableBytes> tablesAfter = bytesByTable(h);
    run.counters["file_bytes_per_sale"] =
        static_cast<double>(after - before) / static_cast<double>(kSavedSales);
    const auto perSale = [](qint64 bytes) {
      return static_cast<double>(bytes) / static_cast<double>(kSavedSales);
    };
    std::fprintf(stderr, "  %-48s %14s %14s\n", "table or index", "in use", "in pages");
    for (auto it = tablesAfter.begin(); it != tablesAfter.end(); ++it) {
      const TableBytes was = tablesBefore.value(it.key());
      const double used = perSale(it.value().used - was.used);
      const double pages = perSale(it.value().pages - was.pages);
      if (pages >= 1.0) {
        std::fprintf(stderr, "  %-48s %8.1f B/sale %8.1f B/sale\n", qPrintable(it.key()), used,
                     pages);
      }
    }
  }
}

}  // namespace

BENCHMARK(BM_SaleBytes_3LineSale_UuidKeys)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorvane-bench"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  state_bench::closeBook();
  return 0;
}
