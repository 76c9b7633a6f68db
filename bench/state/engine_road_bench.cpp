// Writes through the mutation engine as the program makes them (the real engine behind AppState,
// the outbox's count changes told to AppState as start-up wires them), beside the same writes
// made directly (AppState with no engine). On books of 1,000 and 100,000 sales: a staff sale and
// an owner's 3-line purchase, the rows of each write marked sent before the next (as a sync run
// would). On the small book: a 1,000-line purchase, a customer rename that rewrites 20,000 of its
// sales, a staff sale with 30 and with 10,030 open rows in the outbox, and the first command of
// a fresh engine with 30 and with 20,030 sent rows in the outbox.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <functional>
#include <memory>

#include "bench_purchases.h"
#include "engine_road.h"
#include "services/local_storage_service.h"
#include "state_bench_book.h"
#include "support/ratio_reporter.h"

namespace {

using state_bench::benchId;
using state_bench::Book;
using state_bench::kOwner;
using state_bench::kStaff;
using state_bench::openRoad;
using state_bench::Road;
using state_bench::road;

int made = 0;

Sale staffSale(const Book& b) {
  return b.threeLineSale(made++, AppState::instance().nextSaleNumber(), true);
}

Purchase purchaseOf(const Book& b, int lines) { return benchPurchase(made++, b.items, lines); }

// What a sync run does to the outbox once the cloud took every open row.
void sendOpenRows() {
  LocalStorageService& store = LocalStorageService::instance();
  QStringList uuids;
  for (const BusinessMutationOutbox& row : store.loadOpenBusinessMutations()) {
    uuids << row.commandUuid;
  }
  store.markBusinessMutationsSynced(uuids);
}

// The same for the newest row alone, leaving the others open.
void sendNewestRow() {
  const std::optional<BusinessMutationOutbox> newest =
      LocalDatabaseService::instance()
          .open()
          .businessMutationOutboxs()
          .filter()
          .ownerUidEqualTo(kOwner)
          .equalTo(QStringLiteral("status"), qint64(BusinessMutationStatus::pending))
          .sortBy(QStringLiteral("createdAt"), true)
          .findFirst();
  if (newest) LocalStorageService::instance().markBusinessMutationsSynced({newest->commandUuid});
}

void staffSaleRun(benchmark::State& run, int sales, bool throughEngine) {
  Road& r = road(sales, true);
  r.use(throughEngine);
  Book& b = *state_bench::openBook();
  AppState& state = AppState::instance();
  state.addSale(staffSale(b));
  for (auto _ : run) {
    run.PauseTiming();
    sendOpenRows();
    Sale sale = staffSale(b);
    run.ResumeTiming();
    state.addSale(std::move(sale));
  }
  r.use(true);
}

void purchaseRun(benchmark::State& run, int sales, int lines, bool throughEngine) {
  Road& r = road(sales, false);
  r.use(throughEngine);
  Book& b = *state_bench::openBook();
  const QString supplier = supplierId();
  // One purchase first, so that what the first one after a load builds once is not counted.
  Purchase first = purchaseOf(b, lines);
  first.partyId = supplier;
  savePurchase(first);
  for (auto _ : run) {
    run.PauseTiming();
    sendOpenRows();
    Purchase purchase = purchaseOf(b, lines);
    purchase.partyId = supplier;
    run.ResumeTiming();
    savePurchase(purchase);
  }
  r.use(true);
}

void BM_StaffSaleThroughEngine_Book1kSales(benchmark::State& run) { staffSaleRun(run, 1000, true); }
void BM_StaffSaleDirect_Book1kSales(benchmark::State& run) { staffSaleRun(run, 1000, false); }
void BM_StaffSaleThroughEngine_Book100kSales(benchmark::State& run) {
  staffSaleRun(run, 100000, true);
}
void BM_StaffSaleDirect_Book100kSales(benchmark::State& run) { staffSaleRun(run, 100000, false); }
void BM_Purchase3LinesThroughEngine_Book1kSales(benchmark::State& run) {
  purchaseRun(run, 1000, 3, true);
}
void BM_Purchase3LinesDirect_Book1kSales(benchmark::State& run) {
  purchaseRun(run, 1000, 3, false);
}
void BM_Purchase3LinesThroughEngine_Book100kSales(benchmark::State& run) {
  purchaseRun(run, 100000, 3, true);
}
void BM_Purchase3LinesDirect_Book100kSales(benchmark::State& run) {
  purchaseRun(run, 100000, 3, false);
}
void BM_Purchase1000LinesThroughEngine_Book1kSales(benchmark::State& run) {
  purchaseRun(run, 1000, 1000, true);
}
void BM_Purchase1000LinesDirect_Book1kSales(benchmark::State& run) {
  purchaseRun(run, 1000, 1000, false);
}

// --- a customer whose rename rewrites 20,000 sales
const QString kCascadeCustomer = benchId(QStringLiteral("cascade-customer"));

void addCascadeCustomer(int sales) {
  for (const Customer& c : AppState::instance().customers()) {
    if (c.customerId == kCascadeCustomer) return;
  }
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(kOwner);
  const DateTime when = DateTime::local(2026, 2, 1, 9, 0);
  QList<Customer> customer{Customer{.customerId = kCascadeCustomer,
                                    .ownerUid = kOwner,
                                    .name = QStringLiteral("Cascade A"),
                                    .createdAt = when,
                                    .updatedAt = when}};
  store.saveCustomers(customer);
  QList<Sale> rows;
  for (int s = 0; s < sales; ++s) {
    Sale sale{.saleId = QStringLiteral("cascade-%1").arg(s),
              .ownerUid = kOwner,
              .receiptNo = 500000 + s,
              .date = when,
              .customerName = QStringLiteral("Cascade A"),
              .customerId = kCascadeCustomer,
              .stockApplied = true,
              .createdAt = when,
              .updatedAt = when};
    sale.lines.append(SaleLine{.itemName = Book::itemName(0),
                               .category = QStringLiteral("General"),
                               .quantity = 1,
                               .rate = 150,
                               .isSaved = true,
                               .dateTime = when});
    rows.append(sale);
  }
  store.upsertSales(rows);
  AppState::instance().refreshLocalState();
}

void cascadeRun(benchmark::State& run, bool throughEngine) {
  Road& r = road(1000, false);
  addCascadeCustomer(20000);
  r.use(throughEngine);
  AppState& state = AppState::instance();
  int n = 0;
  for (auto _ : run) {
    run.PauseTiming();
    sendOpenRows();
    run.ResumeTiming();
    const QString name =
        QStringLiteral("Cascade %1").arg(++n % 2 ? QStringLiteral("B") : QStringLiteral("A"));
    state.updateCustomer(kCascadeCustomer, name, QString(), std::nullopt);
  }
  r.use(true);
}

void BM_CustomerRename20kSalesThroughEngine_Book1kSales(benchmark::State& run) {
  cascadeRun(run, true);
}
void BM_CustomerRename20kSalesDirect_Book1kSales(benchmark::State& run) { cascadeRun(run, false); }

// --- a full outbox: copies of a real staff sale's row, each for a sale of its own
qint64 openRows() {
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(kOwner);
  return store.countBusinessMutations(BusinessMutationStatus::pending);
}

qint64 allRows() {
  return LocalDatabaseService::instance().open().businessMutationOutboxs().count();
}

// Adds copies of the newest open row with `status` until `held()` reaches `rows`.
void fillOutbox(qint64 rows, BusinessMutationStatus status, const std::function<qint64()>& held) {
  const qint64 before = held();
  if (before >= rows) return;
  QList<BusinessMutationOutbox> open = LocalStorageService::instance().loadOpenBusinessMutations();
  if (open.isEmpty()) return;
  const BusinessMutationOutbox model = open.last();
  QList<BusinessMutationOutbox> copies;
  for (qint64 i = before; i < rows; ++i) {
    BusinessMutationOutbox copy = model;
    copy.id = db::kAutoIncrement;
    copy.commandUuid = newId();
    copy.status = status;
    copy.createdAt = model.createdAt.addMicroseconds(-1 - i);
    copy.touchedEntitiesJson = QStringLiteral("[\"sale:filler-%1\"]").arg(i);
    copies.append(copy);
  }
  LocalDatabaseService::instance().open().businessMutationOutboxs().putAllByKey(copies);
}

void openRowsRun(benchmark::State& run, qint64 rows) {
  road(1000, true);
  Book& b = *state_bench::openBook();
  AppState& state = AppState::instance();
  state.addSale(staffSale(b));
  fillOutbox(rows, BusinessMutationStatus::pending, openRows);
  run.counters["open_rows"] = static_cast<double>(openRows());
  for (auto _ : run) {
    run.PauseTiming();
    Sale sale = staffSale(b);
    run.ResumeTiming();
    state.addSale(std::move(sale));
    run.PauseTiming();
    sendNewestRow();
    run.ResumeTiming();
  }
}

void BM_StaffSaleThroughEngine_Outbox30OpenRows(benchmark::State& run) { openRowsRun(run, 30); }
void BM_StaffSaleThroughEngine_Outbox10030OpenRows(benchmark::State& run) {
  openRowsRun(run, 10030);
}

// The first command of a fresh engine (as after a start), owner bound, on an outbox of `rows`
// sent rows (copies of a staff sale's). Runs first, on the book's empty outbox.
void firstCommandRun(benchmark::State& run, qint64 rows) {
  if (allRows() == 0) {
    road(1000, true);
    AppState::instance().addSale(staffSale(*state_bench::openBook()));
  }
  Road& r = road(1000, false);
  fillOutbox(rows, BusinessMutationStatus::synced, allRows);
  sendOpenRows();
  run.counters["rows"] = static_cast<double>(allRows());
  int n = 0;
  for (auto _ : run) {
    run.PauseTiming();
    auto engine = std::make_unique<BusinessMutationEngine>(
        LocalStorageService::instance(), r.session, r.slot, r.identity, r.trigger);
    const BusinessMutationCommand command{
        .commandType = QStringLiteral("party.update"),
        .touchedEntities = {QStringLiteral("party:first-%1").arg(++n)},
        .ownerUid = kOwner,
        .applyLocal = [](const BusinessMutationContext&) {}};
    run.ResumeTiming();
    engine->submit(command);
  }
}

void BM_FirstEngineCommand_Outbox30Rows(benchmark::State& run) { firstCommandRun(run, 30); }
void BM_FirstEngineCommand_Outbox20030Rows(benchmark::State& run) { firstCommandRun(run, 20030); }

}  // namespace

// The small book's benchmarks run before the large one replaces it; the first commands run on
// its empty outbox.
BENCHMARK(BM_FirstEngineCommand_Outbox30Rows)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_FirstEngineCommand_Outbox20030Rows)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_StaffSaleThroughEngine_Book1kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_StaffSaleDirect_Book1kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Purchase3LinesThroughEngine_Book1kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Purchase3LinesDirect_Book1kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Purchase1000LinesThroughEngine_Book1kSales)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Purchase1000LinesDirect_Book1kSales)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CustomerRename20kSalesThroughEngine_Book1kSales)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_CustomerRename20kSalesDirect_Book1kSales)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_StaffSaleThroughEngine_Outbox30OpenRows)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);
BENCHMARK(BM_StaffSaleThroughEngine_Outbox10030OpenRows)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50);
BENCHMARK(BM_StaffSaleThroughEngine_Book100kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_StaffSaleDirect_Book100kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Purchase3LinesThroughEngine_Book100kSales)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);
BENCHMARK(BM_Purchase3LinesDirect_Book100kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorvane-bench"));
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(
      {{"BM_StaffSaleThroughEngine_Book1kSales", "BM_StaffSaleDirect_Book1kSales"},
       {"BM_StaffSaleThroughEngine_Book100kSales", "BM_StaffSaleDirect_Book100kSales"},
       {"BM_Purchase3LinesThroughEngine_Book1kSales", "BM_Purchase3LinesDirect_Book1kSales"},
       {"BM_Purchase3LinesThroughEngine_Book100kSales", "BM_Purchase3LinesDirect_Book100kSales"},
       {"BM_Purchase1000LinesThroughEngine_Book1kSales", "BM_Purchase1000LinesDirect_Book1kSales"},
       {"BM_CustomerRename20kSalesThroughEngine_Book1kSales",
        "BM_CustomerRename20kSalesDirect_Book1kSales"},
       {"BM_StaffSaleThroughEngine_Outbox10030OpenRows",
        "BM_StaffSaleThroughEngine_Outbox30OpenRows"},
       {"BM_FirstEngineCommand_Outbox20030Rows", "BM_FirstEngineCommand_Outbox30Rows"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  openRoad().reset();
  state_bench::closeBook();
  return 0;
}
