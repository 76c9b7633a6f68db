// The writes that take stock out of the book or put it back, on books of 1,000 and 100,000
// sales, each as its screen makes it: an item deleted on the items screen (its batches, and the
// lines of the sales that sold it), an item's quantity lowered by hand, a purchase deleted, and a
// purchase row edited (opened, then saved with another quantity) or deleted on the purchase
// form. Direct writes (no engine). Each touches one item's batches and the few sales of one item,
// alike on both books: a write that walks or copies the book grows with it, one that goes
// through the held indexes does not. The iterations are fixed, so that the records each write
// leaves behind (deleted items, purchases, their movements) are alike on both books.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "bench_purchases.h"
#include "state_bench_book.h"
#include "support/ratio_reporter.h"

namespace {

using state_bench::Book;

int made = 0;

// Purchases stock the first half of the items; the third quarter has its quantity lowered by
// hand and the last quarter is deleted, an item each time.
int purchasedItems(const Book& b) { return std::max(1, b.items / 2); }
int loweredItems(const Book& b) { return std::max(1, b.items / 4); }
int firstDeletedItem(const Book& b) { return purchasedItems(b) + loweredItems(b); }

constexpr int kItemDeletes = 20;
constexpr int kWrites = 30;

const Item& heldItem(const QString& itemId) {
  AppState& state = AppState::instance();
  return state.items().at(state.workingSet().itemById.value(itemId));
}

// A saved 3-line purchase, as its form leaves it.
Purchase savedPurchase(const Book& b) {
  static QString supplier;
  if (supplier.isEmpty()) supplier = supplierId();
  const Purchase purchase = benchPurchase(made++, purchasedItems(b), 3, supplier);
  savePurchase(purchase);
  return purchase;
}

// A saved row's stock taken out, as the form does before it opens or deletes the row.
void takeOutRowStock(const Purchase& purchase, const PurchaseLine& line) {
  AppState& state = AppState::instance();
  if (state.checkCanDeletePurchaseRow(line.lineId, line.product, purchase.purchaseId)) {
    throw std::runtime_error("the bench's purchase row is refused");
  }
  state.deleteBatchesForPurchaseRow(line.lineId, line.product, purchase.purchaseId);
  state.subtractOrRemoveItemFromPurchase(line.product, purchase.purchaseId, line.lineId,
                                         line.quantity);
}

void itemDelete(benchmark::State& run, int sales) {
  Book& b = state_bench::book(sales);
  AppState& state = AppState::instance();
  int next = firstDeletedItem(b);
  for (auto _ : run) {
    run.PauseTiming();
    const QString itemId = Book::itemId(next++);
    run.ResumeTiming();
    state.deleteItem(itemId);
  }
}

void itemQuantityLowered(benchmark::State& run, int sales) {
  Book& b = state_bench::book(sales);
  AppState& state = AppState::instance();
  for (auto _ : run) {
    run.PauseTiming();
    Item item = heldItem(Book::itemId(purchasedItems(b) + made++ % loweredItems(b)));
    item.quantity -= 1;
    run.ResumeTiming();
    state.updateManualItem(std::move(item));
  }
}

void purchaseDelete(benchmark::State& run, int sales) {
  Book& b = state_bench::book(sales);
  AppState& state = AppState::instance();
  for (auto _ : run) {
    run.PauseTiming();
    const Purchase purchase = savedPurchase(b);
    run.ResumeTiming();
    if (state.checkCanDeletePurchase(purchase.purchaseId)) {
      run.SkipWithError("the bench's purchase is refused");
      return;
    }
    state.softDeletePurchase(purchase.purchaseId);
  }
}

void purchaseRowEdit(benchmark::State& run, int sales) {
  Book& b = state_bench::book(sales);
  AppState& state = AppState::instance();
  for (auto _ : run) {
    run.PauseTiming();
    Purchase purchase = savedPurchase(b);
    PurchaseLine& row = purchase.lines[1];
    run.ResumeTiming();
    takeOutRowStock(purchase, row);
    row.isSaved = false;
    state.addPurchase(purchase);
    row.isSaved = true;
    row.quantity = 7;
    state.addPurchase(purchase);
    state.addOrUpdateItemFromPurchase(row.category, row.dateTime, row.lineId, row.product,
                                      row.price, purchase.purchaseId, row.quantity, std::nullopt);
  }
}

void purchaseRowDelete(benchmark::State& run, int sales) {
  Book& b = state_bench::book(sales);
  AppState& state = AppState::instance();
  for (auto _ : run) {
    run.PauseTiming();
    Purchase purchase = savedPurchase(b);
    const PurchaseLine row = purchase.lines[1];
    run.ResumeTiming();
    takeOutRowStock(purchase, row);
    state.deleteExpenseLinesForPurchaseRow(purchase.purchaseId, row.lineId);
    purchase.lines.removeAt(1);
    state.addPurchase(purchase);
  }
}

void BM_ItemDelete_Book1kSales(benchmark::State& run) { itemDelete(run, 1000); }
void BM_ItemQuantityLowered_Book1kSales(benchmark::State& run) { itemQuantityLowered(run, 1000); }
void BM_PurchaseDelete_Book1kSales(benchmark::State& run) { purchaseDelete(run, 1000); }
void BM_PurchaseRowEdit_Book1kSales(benchmark::State& run) { purchaseRowEdit(run, 1000); }
void BM_PurchaseRowDelete_Book1kSales(benchmark::State& run) { purchaseRowDelete(run, 1000); }
void BM_ItemDelete_Book100kSales(benchmark::State& run) { itemDelete(run, 100000); }
void BM_ItemQuantityLowered_Book100kSales(benchmark::State& run) {
  itemQuantityLowered(run, 100000);
}
void BM_PurchaseDelete_Book100kSales(benchmark::State& run) { purchaseDelete(run, 100000); }
void BM_PurchaseRowEdit_Book100kSales(benchmark::State& run) { purchaseRowEdit(run, 100000); }
void BM_PurchaseRowDelete_Book100kSales(benchmark::State& run) { purchaseRowDelete(run, 100000); }

}  // namespace

// Each book's benchmarks run before the next size replaces it.
BENCHMARK(BM_ItemDelete_Book1kSales)->Unit(benchmark::kMicrosecond)->Iterations(kItemDeletes);
BENCHMARK(BM_ItemQuantityLowered_Book1kSales)->Unit(benchmark::kMicrosecond)->Iterations(kWrites);
BENCHMARK(BM_PurchaseDelete_Book1kSales)->Unit(benchmark::kMicrosecond)->Iterations(kWrites);
BENCHMARK(BM_PurchaseRowEdit_Book1kSales)->Unit(benchmark::kMicrosecond)->Iterations(kWrites);
BENCHMARK(BM_PurchaseRowDelete_Book1kSales)->Unit(benchmark::kMicrosecond)->Iterations(kWrites);
BENCHMARK(BM_ItemDelete_Book100kSales)->Unit(benchmark::kMicrosecond)->Iterations(kItemDeletes);
BENCHMARK(BM_ItemQuantityLowered_Book100kSales)->Unit(benchmark::kMicrosecond)->Iterations(kWrites);
BENCHMARK(BM_PurchaseDelete_Book100kSales)->Unit(benchmark::kMicrosecond)->Iterations(kWrites);
BENCHMARK(BM_PurchaseRowEdit_Book100kSales)->Unit(benchmark::kMicrosecond)->Iterations(kWrites);
BENCHMARK(BM_PurchaseRowDelete_Book100kSales)->Unit(benchmark::kMicrosecond)->Iterations(kWrites);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorvane-bench"));
  benchmark::Initialize(&argc, argv);
  // Each write on the large book against itself on the small one.
  RatioReporter reporter(
      {{"BM_ItemDelete_Book100kSales", "BM_ItemDelete_Book1kSales"},
       {"BM_ItemQuantityLowered_Book100kSales", "BM_ItemQuantityLowered_Book1kSales"},
       {"BM_PurchaseDelete_Book100kSales", "BM_PurchaseDelete_Book1kSales"},
       {"BM_PurchaseRowEdit_Book100kSales", "BM_PurchaseRowEdit_Book1kSales"},
       {"BM_PurchaseRowDelete_Book100kSales", "BM_PurchaseRowDelete_Book1kSales"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  state_bench::closeBook();
  return 0;
}
