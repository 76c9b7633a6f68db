// Saving a new 3-line sale through AppState (first-in-first-out over items with 20 batches
// each, a third of the sales "RETAIL") on a book of 1,000 and of 100,000 sales, beside a bare
// transaction on the same file that writes the rows such a save writes: the sale, three
// batches, three movements, three items and three remembered prices. The first save after a
// load is timed on its own, the book loaded again (untimed) before each.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCborArray>
#include <QCborValue>
#include <QCoreApplication>
#include <QThreadPool>

#include "db/key_bytes.h"
#include "state_bench_book.h"
#include "support/ratio_reporter.h"

namespace {

using state_bench::Book;

int saved = 0;

Sale nextSale(AppState& state, const Book& b) {
  return b.threeLineSale(saved++, state.nextSaleNumber(), true);
}

void saleSave(benchmark::State& run, int sales) {
  Book& b = state_bench::book(sales);
  AppState& state = AppState::instance();
  // One save first, so that what the first save after a load builds once is not counted.
  state.addSale(nextSale(state, b));
  for (auto _ : run) {
    run.PauseTiming();
    Sale sale = nextSale(state, b);
    run.ResumeTiming();
    state.addSale(std::move(sale));
  }
  run.counters["held_sales"] = static_cast<double>(state.sales().size());
  run.counters["held_batches"] = static_cast<double>(state.stockBatches().size());
}

void BM_SaleSave_Book1kSales(benchmark::State& run) { saleSave(run, 1000); }
void BM_SaleSave_Book100kSales(benchmark::State& run) { saleSave(run, 100000); }

// The first save after the book was loaded again, when every held list is fresh from the store.
void firstSaleSaveAfterLoad(benchmark::State& run, int sales) {
  Book& b = state_bench::book(sales);
  AppState& state = AppState::instance();
  for (auto _ : run) {
    run.PauseTiming();
    state.refreshLocalState();
    // The replaced working set is freed on the pool; not while the save is timed.
    QThreadPool::globalInstance()->waitForDone();
    Sale sale = nextSale(state, b);
    run.ResumeTiming();
    state.addSale(std::move(sale));
  }
}

void BM_FirstSaleSaveAfterLoad_Book1kSales(benchmark::State& run) {
  firstSaleSaveAfterLoad(run, 1000);
}
void BM_FirstSaleSaveAfterLoad_Book100kSales(benchmark::State& run) {
  firstSaleSaveAfterLoad(run, 100000);
}

sqlite3_stmt* prepare(sqlite3* h, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(h, sql, -1, &s, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(h));
  }
  return s;
}

void bindText(sqlite3_stmt* s, int at, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  sqlite3_bind_text(s, at, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

// A UUID key is stored as its 16 bytes, any other key as text, as the program stores them.
void bindKey(sqlite3_stmt* s, int at, const QString& key) {
  const std::optional<QByteArray> bytes = db::keyBytes(key);
  if (!bytes) return bindText(s, at, key);
  sqlite3_bind_blob(s, at, bytes->constData(), static_cast<int>(bytes->size()), SQLITE_TRANSIENT);
}

void stepAndReset(sqlite3_stmt* s) {
  sqlite3_step(s);
  sqlite3_reset(s);
}

// The rows a save writes, each with the columns that carry its content and keys stored as the
// program stores them, in one transaction.
void bareSaveRows(benchmark::State& run, int sales) {
  Book& b = state_bench::book(sales);
  sqlite3* h = b.handle();
  sqlite3_stmt* sale = prepare(
      h,
      "INSERT INTO Sale(saleId, ownerUid, receiptNo, date, customerName, customerId, lines, "
      "payments, stockApplied, cloudStockApplied, pendingBalance, createdAt, updatedAt, "
      "deleted, total, totalCogs, totalWithTax, grossProfit) "
      "VALUES(?1, ?2, ?3, ?4, 'Customer', ?5, ?6, ?7, 1, 0, 120.5, ?4, ?4, 0, 960, 600, 960, "
      "360)");
  sqlite3_stmt* batch =
      prepare(h,
              "UPDATE StockBatch SET remainingQuantity = remainingQuantity - 2, updatedAt = ?1 "
              "WHERE batchId = ?2");
  sqlite3_stmt* movement = prepare(
      h,
      "INSERT INTO StockMovement(movementId, ownerUid, itemId, productName, category, type, "
      "sourceType, sourceId, sourceLineId, reversesMovementId, relatedBatchId, commandUuid, "
      "quantity, unitCost, unitSalePrice, note, occurredAt, createdAt, updatedAt) "
      "VALUES(?1, ?2, '', ?3, 'General', 1, 1, ?4, ?5, '', ?6, '', 2, 100, 160, '', ?7, ?7, ?7)");
  sqlite3_stmt* item =
      prepare(h, "UPDATE Item SET quantity = quantity - 2, updatedAt = ?1 WHERE itemId = ?2");
  sqlite3_stmt* priceUpdate =
      prepare(h, "UPDATE CustomerItemPrice SET price = 160, updatedAt = ?1 WHERE priceId = ?2");
  sqlite3_stmt* priceInsert =
      prepare(h,
              "INSERT INTO CustomerItemPrice(priceId, ownerUid, customerKey, itemId, itemKey, "
              "itemName, price, createdAt, updatedAt, deleted) "
              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, 160, ?7, ?7, 0)");
  const QString owner = state_bench::kOwner;
  int n = 0;
  for (auto _ : run) {
    run.PauseTiming();
    const Sale made = nextSale(AppState::instance(), b);
    QCborArray lines;
    for (SaleLine line : made.lines) {
      line.stockBatchAllocations = {StockBatchAllocation{.movementId = newId(),
                                                         .batchId = QStringLiteral("batch-x"),
                                                         .quantity = 2,
                                                         .costPrice = 100}};
      lines.append(SaleLine::schema().toCborArray(line));
    }
    const QByteArray linesBlob = QCborValue(lines).toCbor();
    const QByteArray noPayments = QCborValue(QCborArray()).toCbor();
    const qint64 at = DateTime::now().microsecondsSinceEpoch();
    const QString saleKey = newId();
    run.ResumeTiming();

    sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    bindKey(sale, 1, saleKey);
    bindKey(sale, 2, owner);
    sqlite3_bind_int64(sale, 3, made.receiptNo);
    sqlite3_bind_int64(sale, 4, at);
    bindKey(sale, 5, made.customerId.value_or(QString()));
    sqlite3_bind_blob(sale, 6, linesBlob.constData(), static_cast<int>(linesBlob.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_blob(sale, 7, noPayments.constData(), static_cast<int>(noPayments.size()),
                      SQLITE_TRANSIENT);
    stepAndReset(sale);
    for (int l = 0; l < 3; ++l) {
      const int itemIndex = (n * 13 + l * 5) % b.items;
      sqlite3_bind_int64(batch, 1, at);
      bindKey(batch, 2, Book::batchId(itemIndex, 0));
      stepAndReset(batch);
      bindKey(movement, 1, newId());
      bindKey(movement, 2, owner);
      bindText(movement, 3, Book::itemName(itemIndex));
      bindKey(movement, 4, saleKey);
      // A sale line's source is stored in four bytes: its time as seconds from the movement's.
      const QByteArray line = QByteArray::fromHex("01000000");
      sqlite3_bind_blob(movement, 5, line.constData(), 4, SQLITE_TRANSIENT);
      bindKey(movement, 6, Book::batchId(itemIndex, 0));
      sqlite3_bind_int64(movement, 7, at);
      stepAndReset(movement);
      sqlite3_bind_int64(item, 1, at);
      bindText(item, 2, Book::itemId(itemIndex));
      stepAndReset(item);
      const QString priceId =
          QStringLiteral("bare-price-%1-%2")
              .arg(made.customerId.value_or(QString()), Book::itemId(itemIndex));
      sqlite3_bind_int64(priceUpdate, 1, at);
      bindText(priceUpdate, 2, priceId);
      stepAndReset(priceUpdate);
      if (sqlite3_changes(h) == 0) {
        bindText(priceInsert, 1, priceId);
        bindText(priceInsert, 2, owner);
        bindText(priceInsert, 3, made.customerId.value_or(QString()));
        bindText(priceInsert, 4, Book::itemId(itemIndex));
        bindText(priceInsert, 5, QStringLiteral("item%1").arg(itemIndex));
        bindText(priceInsert, 6, Book::itemName(itemIndex));
        sqlite3_bind_int64(priceInsert, 7, at);
        stepAndReset(priceInsert);
      }
    }
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    ++n;
  }
  for (sqlite3_stmt* s : {sale, batch, movement, item, priceUpdate, priceInsert}) {
    sqlite3_finalize(s);
  }
}

void BM_BareSaveRows_Book1kSales(benchmark::State& run) { bareSaveRows(run, 1000); }
void BM_BareSaveRows_Book100kSales(benchmark::State& run) { bareSaveRows(run, 100000); }

}  // namespace

// The small book's benchmarks run before the large one replaces it.
BENCHMARK(BM_SaleSave_Book1kSales)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_BareSaveRows_Book1kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_FirstSaleSaveAfterLoad_Book1kSales)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_SaleSave_Book100kSales)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_FirstSaleSaveAfterLoad_Book100kSales)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_BareSaveRows_Book100kSales)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorvane-bench"));
  benchmark::Initialize(&argc, argv);
  // The same rows written bare are the save's baseline at each size; the bare's own growth
  // from one size to the other is what SQLite adds as the book grows.
  RatioReporter reporter(
      {{"BM_SaleSave_Book1kSales", "BM_BareSaveRows_Book1kSales"},
       {"BM_SaleSave_Book100kSales", "BM_BareSaveRows_Book100kSales"},
       {"BM_SaleSave_Book100kSales", "BM_SaleSave_Book1kSales"},
       {"BM_BareSaveRows_Book100kSales", "BM_BareSaveRows_Book1kSales"},
       {"BM_FirstSaleSaveAfterLoad_Book100kSales", "BM_FirstSaleSaveAfterLoad_Book1kSales"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  state_bench::closeBook();
  return 0;
}
