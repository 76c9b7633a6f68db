// Planning and applying one sale line's stock, over one item's batches and over a whole book,
// beside a bare scan of the same batches. The bare does less than the plan (no sort of the
// product's batches by age, nothing lowered), as its name says; the printed ratios are the
// plan's cost over one pass of the list.
#include <benchmark/benchmark.h>

#include <QList>
#include <QString>

#include "core/id.h"
#include "services/stock_allocation_service.h"
#include "support/ratio_reporter.h"

namespace {

// `items` products with `batchesPerItem` batches of 1 unit each, ages interleaved.
QList<StockBatch> book(int items, int batchesPerItem) {
  QList<StockBatch> batches;
  batches.reserve(static_cast<qsizetype>(items) * batchesPerItem);
  const DateTime start = DateTime::local(2026, 1, 1);
  for (int b = 0; b < batchesPerItem; ++b) {
    for (int i = 0; i < items; ++i) {
      batches.append(
          StockBatch{.batchId = newId(),
                     .ownerUid = "owner",
                     .productName = QStringLiteral("Item %1").arg(i, 5, 10, QLatin1Char('0')),
                     .category = "General",
                     .totalQuantity = 1,
                     .remainingQuantity = 1,
                     .sourceType = StockSourceType::purchase,
                     .sourceId = "P",
                     .costPrice = 2,
                     // Newest first in the list, so the planner's sort has work to do.
                     .createdAt = start.addSeconds(-static_cast<qint64>(b) * 60)});
    }
  }
  return batches;
}

// Plans and applies `quantity` of one product, then puts the stock back untimed.
void allocateAndApply(benchmark::State& state, int items, int batchesPerItem) {
  QList<StockBatch> batches = book(items, batchesPerItem);
  const double quantity = static_cast<double>(state.range(0));
  const QString product = QStringLiteral("item 00000 ");
  const auto& service = StockAllocationService::instance();
  for (auto _ : state) {
    const StockAllocationResult plan = service.allocateFifo(batches, product, quantity);
    if (!plan.success) {
      state.SkipWithError("plan failed");
      break;
    }
    service.applyAllocationsToBatches(plan.allocations, batches);
    benchmark::DoNotOptimize(batches.constData());
    state.PauseTiming();
    service.revertAllocationsFromBatches(plan.allocations, batches);
    state.ResumeTiming();
  }
  state.counters["batches"] = static_cast<double>(batches.size());
}

// The floor: one pass over the same batches, summing what the product has on hand.
void bareScanOnly(benchmark::State& state, int items, int batchesPerItem) {
  const QList<StockBatch> batches = book(items, batchesPerItem);
  const QString product = QStringLiteral("Item 00000");
  for (auto _ : state) {
    double onHand = 0;
    for (const StockBatch& b : batches) {
      if (!b.deleted && b.productName == product) onHand += b.remainingQuantity;
    }
    benchmark::DoNotOptimize(onHand);
  }
  state.counters["batches"] = static_cast<double>(batches.size());
}

void BM_AllocateApply_1Item_1000Batches(benchmark::State& state) {
  allocateAndApply(state, 1, 1000);
}
void BM_BareScanOnly_1Item_1000Batches(benchmark::State& state) {
  bareScanOnly(state, 1, 1000);
}
void BM_AllocateApply_10000Items_20Batches(benchmark::State& state) {
  allocateAndApply(state, 10000, 20);
}
void BM_BareScanOnly_10000Items_20Batches(benchmark::State& state) {
  bareScanOnly(state, 10000, 20);
}

}  // namespace

// Argument: the sale line's quantity (each batch holds 1).
BENCHMARK(BM_AllocateApply_1Item_1000Batches)->Arg(5)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareScanOnly_1Item_1000Batches)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllocateApply_10000Items_20Batches)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareScanOnly_10000Items_20Batches)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(
      {{"BM_AllocateApply_1Item_1000Batches/5", "BM_BareScanOnly_1Item_1000Batches"},
       {"BM_AllocateApply_1Item_1000Batches/1000", "BM_BareScanOnly_1Item_1000Batches"},
       {"BM_AllocateApply_10000Items_20Batches/5", "BM_BareScanOnly_10000Items_20Batches"},
       {"BM_AllocateApply_10000Items_20Batches/20", "BM_BareScanOnly_10000Items_20Batches"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
