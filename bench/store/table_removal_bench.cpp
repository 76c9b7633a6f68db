// Emptying a list a narrower sign-in may no longer read: the store's removal of one owner's sales
// against a bare DELETE of the same rows, at 25,000, 50,000 and 100,000 sales (3 lines each).
// Besides the removed sales, the table holds one in a hundred changed after the cut-off (kept)
// and another owner's 1,000. Rows per second that stay level across the sizes mean the cost grows
// linearly; the ratios at the end compare each size with its bare counterpart.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "support/ratio_reporter.h"

namespace {

const QString kOwner = QStringLiteral("owner-bench");
const QString kOtherOwner = QStringLiteral("owner-other");
constexpr int kOtherOwnersSales = 1000;
// The cut-off is inclusive in the bare DELETE. storeSales() keeps its rows an hour away on either
// side, so none falls on the boundary.
const DateTime kSentUpTo = DateTime::local(2026, 1, 1, 12, 0);

// Only the id and the time differ between sales, so rows have nearly the same size whatever the
// table's length.
Sale makeSale(const QString& id, const DateTime& updatedAt) {
  QList<SaleLine> lines;
  for (int l = 0; l < 3; ++l) {
    lines.append(SaleLine{.itemName = QStringLiteral("Item %1").arg(l),
                          .category = QStringLiteral("General"),
                          .quantity = 2,
                          .rate = 150.5,
                          .isSaved = true,
                          .dateTime = updatedAt,
                          .itemId = QStringLiteral("item-%1").arg(l)});
  }
  return Sale{.saleId = id,
              .date = updatedAt,
              .customerName = QStringLiteral("Customer"),
              .customerId = QStringLiteral("customer-1"),
              .lines = lines,
              .createdAt = updatedAt,
              .updatedAt = updatedAt};
}

// Stores `count` sales from an hour before the cut-off, and beside each keptEvery-th one an extra
// sale from an hour after it. With 25,000 and 100 that makes 25,250 rows, of which 250 must
// survive. keptEvery must not be zero, as it is a divisor.
void storeSales(const QString& owner, int count, int keptEvery) {
  LocalStorageService& store = LocalStorageService::instance();
  // The scope stays on this owner after the call. fillTable() stores kOwner's sales last, so the
  // removal starts with that owner in scope.
  store.setScope(owner);
  const DateTime sent = kSentUpTo.addSeconds(-3600);
  const DateTime changedLater = kSentUpTo.addSeconds(3600);
  QList<Sale> sales;
  // Exact when keptEvery divides count. Otherwise it is one short, as for 250 and 100, where sales
  // 0, 100 and 200 bring 3 extras, and the list simply grows.
  sales.reserve(count + count / keptEvery);
  for (int i = 0; i < count; ++i) {
    sales.append(makeSale(QStringLiteral("%1-sale-%2").arg(owner).arg(i), sent));
    if (i % keptEvery == 0) {
      sales.append(makeSale(QStringLiteral("%1-changed-%2").arg(owner).arg(i), changedLater));
    }
  }
  store.upsertSales(sales);
}

struct Folder {
  QTemporaryDir dir;
  Folder() { qputenv("XDG_DATA_HOME", dir.path().toUtf8()); }
  sqlite3* handle() { return LocalDatabaseService::instance().open().database().handle(); }
};

// Created on first use and kept for the whole run, so the benchmarks of each size work on the same
// database.
Folder& folder() {
  static Folder instance;
  return instance;
}

// A fresh table of `removed` sales to go, the ones changed later and the other owner's.
void fillTable(int removed) {
  // Clears both owners' rows, including those that survived the previous iteration, so each
  // iteration starts from the same table. Going through folder() also sets the data path before
  // the store writes.
  sqlite3_exec(folder().handle(), "DELETE FROM Sale", nullptr, nullptr, nullptr);
  // With count and keptEvery both 1,000, only sale 0 brings an extra, so the other owner has 1,001
  // rows.
  storeSales(kOtherOwner, kOtherOwnersSales, kOtherOwnersSales);
  storeSales(kOwner, removed, 100);
}

void BM_Store_RemoveClosedSales(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  LocalStorageService& store = LocalStorageService::instance();
  folder();
  for (auto _ : state) {
    state.PauseTiming();
    fillTable(rows);
    state.ResumeTiming();
    const LocalStorageService::TableRowsRemoval removal =
        store.removeOwnerRowsOfTables(kOwner, {QStringLiteral("sales")}, kSentUpTo);
    // Checks the exact count, so removing too much also fails the run: with 25,000 rows, a removal
    // that ignored the cut-off would report 25,250.
    if (removal.removed != rows) state.SkipWithError("not every old sale was removed");
  }
  // Counts removed rows over the iterations, 75,000 for three rounds at the smallest size, which
  // the library turns into rows per second.
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_Bare_DeleteSales(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  sqlite3* h = folder().handle();
  sqlite3_stmt* remove = nullptr;
  // Prepared once, outside the timed part. The statement stays usable although fillTable() empties
  // and refills the table between its runs.
  sqlite3_prepare_v2(h, "DELETE FROM Sale WHERE ownerUid = ?1 AND updatedAt <= ?2", -1, &remove,
                     nullptr);
  const QByteArray owner = kOwner.toUtf8();
  for (auto _ : state) {
    state.PauseTiming();
    fillTable(rows);
    state.ResumeTiming();
    sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_text(remove, 1, owner.constData(), owner.size(), SQLITE_STATIC);
    sqlite3_bind_int64(remove, 2, kSentUpTo.microsecondsSinceEpoch());
    sqlite3_step(remove);
    sqlite3_reset(remove);
    // Holds the count of the latest finished DELETE, so it has to be read before another statement
    // changes rows.
    const int removed = sqlite3_changes(h);
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    if (removed != rows) state.SkipWithError("not every old sale was removed");
  }
  sqlite3_finalize(remove);
  state.SetItemsProcessed(state.iterations() * rows);
}

}  // namespace

BENCHMARK(BM_Store_RemoveClosedSales)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Bare_DeleteSales)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorvane-bench"));
  benchmark::Initialize(&argc, argv);
  // The library appends the argument to a benchmark's name, so a size added to the registrations
  // needs its own pair here.
  RatioReporter reporter({{"BM_Store_RemoveClosedSales/25000", "BM_Bare_DeleteSales/25000"},
                          {"BM_Store_RemoveClosedSales/50000", "BM_Bare_DeleteSales/50000"},
                          {"BM_Store_RemoveClosedSales/100000", "BM_Bare_DeleteSales/100000"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
