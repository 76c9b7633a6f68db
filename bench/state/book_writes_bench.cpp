// The everyday writes of an owner on books of 1,000, 10,000 and 100,000 sales, each beside the
// owner's 3-line sale save on the same book: a 3-line purchase as its form saves it (the
// document, then each row's stock) and an item's price edit on the items screen. Direct writes
// (no engine); a write that copies the book grows with it, one that touches only its records
// does not. Beside them, a purchase of 100 and of 1,000 rows on the small book: a purchase costs
// what its rows do, so ten times the rows cost about ten times as much.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "bench_purchases.h"
#include "state_bench_book.h"
#include "support/ratio_reporter.h"

namespace {

using state_bench::Book;

int made = 0;

Sale ownerSale(AppState& state, const Book& b) {
  return b.threeLineSale(made++, state.nextSaleNumber(), true);
}

// Purchases stock the first half of the items; the second half stays typed by hand, so that
// the items screen may still edit it.
int purchasedItems(const Book& b) { return std::max(1, b.items / 2); }

Purchase purchaseOf(const Book& b, const QString& supplier) {
  return benchPurchase(made++, purchasedItems(b), 3, supplier);
}

// A hand-typed item with its price moved between 150 and 151.
Item repricedItem(const Book& b) {
  const int n = made++;
  const int span = std::max(1, b.items - purchasedItems(b));
  const QString id = Book::itemId(purchasedItems(b) + n % span);
  AppState& state = AppState::instance();
  for (const Item& item : state.items()) {
    if (item.itemId != id) continue;
    Item edited = item;
    edited.price = item.price == 150 ? 151 : 150;
    return edited;
  }
  return {};
}

void saleSave(benchmark::State& run, int sales) {
  Book& b = state_bench::book(sales);
  AppState& state = AppState::instance();
  // One save first, so that what the first save after a load builds once is not counted.
  state.addSale(ownerSale(state, b));
  for (auto _ : run) {
    run.PauseTiming();
    Sale sale = ownerSale(state, b);
    run.ResumeTiming();
    state.addSale(std::move(sale));
  }
}

void purchase3Lines(benchmark::State& run, int sales) {
  Book& b = state_bench::book(sales);
  const QString supplier = supplierId();
  savePurchase(purchaseOf(b, supplier));
  for (auto _ : run) {
    run.PauseTiming();
    const Purchase purchase = purchaseOf(b, supplier);
    run.ResumeTiming();
    savePurchase(purchase);
  }
  run.counters["held_batches"] = static_cast<double>(AppState::instance().stockBatches().size());
  run.counters["held_movements"] =
      static_cast<double>(AppState::instance().stockMovements().size());
}

void itemPriceEdit(benchmark::State& run, int sales) {
  Book& b = state_bench::book(sales);
  AppState& state = AppState::instance();
  state.updateManualItem(repricedItem(b));
  for (auto _ : run) {
    run.PauseTiming();
    Item item = repricedItem(b);
    run.ResumeTiming();
    state.updateManualItem(std::move(item));
  }
}

// A purchase of `lines` rows over the purchased items, saved as its form saves it.
void longPurchase(benchmark::State& run, int lines) {
  Book& b = state_bench::book(1000);
  const QString supplier = supplierId();
  for (auto _ : run) {
    run.PauseTiming();
    const Purchase purchase = benchPurchase(made++, purchasedItems(b), lines, supplier);
    run.ResumeTiming();
    savePurchase(purchase);
  }
}

void BM_SaleSave_Book1kSales(benchmark::State& run) { saleSave(run, 1000); }
void BM_Purchase100Lines_Book1kSales(benchmark::State& run) { longPurchase(run, 100); }
void BM_Purchase1000Lines_Book1kSales(benchmark::State& run) { longPurchase(run, 1000); }
void BM_Purchase3Lines_Book1kSales(benchmark::State& run) { purchase3Lines(run, 1000); }
void BM_ItemPriceEdit_Book1kSales(benchmark::State& run) { itemPriceEdit(run, 1000); }
void BM_SaleSave_Book10kSales(benchmark::State& run) { saleSave(run, 10000); }
void BM_Purchase3Lines_Book10kSales(benchmark::State& run) { purchase3Lines(run, 10000); }
void BM_ItemPriceEdit_Book10kSales(benchmark::State& run) { itemPriceEdit(run, 10000); }
void BM_SaleSave_Book100kSales(benchmark::State& run) { saleSave(run, 100000); }
void BM_Purchase3Lines_Book100kSales(benchmark::State& run) { purchase3Lines(run, 100000); }
void BM_ItemPriceEdit_Book100kSales(benchmark::State& run) { itemPriceEdit(run, 100000); }

}  // namespace

// Each book's benchmarks run before the next size replaces it.
BENCHMARK(BM_SaleSave_Book1kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Purchase3Lines_Book1kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ItemPriceEdit_Book1kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Purchase100Lines_Book1kSales)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Purchase1000Lines_Book1kSales)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SaleSave_Book10kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Purchase3Lines_Book10kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ItemPriceEdit_Book10kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_SaleSave_Book100kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Purchase3Lines_Book100kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_ItemPriceEdit_Book100kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorvane-bench"));
  benchmark::Initialize(&argc, argv);
  // Each write against the sale save on its own book, and each against itself on the small book.
  RatioReporter reporter({{"BM_Purchase3Lines_Book1kSales", "BM_SaleSave_Book1kSales"},
                          {"BM_Purchase3Lines_Book10kSales", "BM_SaleSave_Book10kSales"},
                          {"BM_Purchase3Lines_Book100kSales", "BM_SaleSave_Book100kSales"},
                          {"BM_ItemPriceEdit_Book1kSales", "BM_SaleSave_Book1kSales"},
                          {"BM_ItemPriceEdit_Book10kSales", "BM_SaleSave_Book10kSales"},
                          {"BM_ItemPriceEdit_Book100kSales", "BM_SaleSave_Book100kSales"},
                          {"BM_Purchase3Lines_Book100kSales", "BM_Purchase3Lines_Book1kSales"},
                          {"BM_ItemPriceEdit_Book100kSales", "BM_ItemPriceEdit_Book1kSales"},
                          {"BM_Purchase1000Lines_Book1kSales", "BM_Purchase100Lines_Book1kSales"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  state_bench::closeBook();
  return 0;
}
