// Start-up of the business state against a bare SQLite scan of the same rows: loading a book of
// 100,000 sales (3 lines each), 10,000 items, 200,000 stock batches and 300,000 stock movements
// into the working set (indexes, remembered prices, the remainder check and balances included),
// with the price back-fill already done. The book is consistent: every batch's remainder is
// its total less the sale allocations that name it, so the remainder check finds nothing to
// repair, as on a real device.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCborValue>
#include <QCoreApplication>
#include <QTemporaryDir>

#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"

namespace {

constexpr int kSales = 100000;
constexpr int kLinesPerSale = 3;
// Must divide kBatches evenly: the item of line k is k mod 10,000, and the item of its batch is (k
// mod 200,000) mod 10,000. The two agree only because 200,000 is a multiple of 10,000.
constexpr int kItems = 10000;
constexpr int kBatches = 200000;
// One movement for each sale line, so 300,000, and the same k numbers both.
constexpr int kMovements = kSales * kLinesPerSale;
// Has to cover the most that is drawn from one batch: 300,000 lines over 200,000 batches reach a
// batch at most twice, so 2 * 2 = 4 of the 10.
constexpr double kBatchTotal = 10;
constexpr double kLineQuantity = 2;
// The one key for the store's scope, the saved setting, the bound user and the bare queries; if
// they differed, the bare scan would select other rows than the state loads.
const QString kOwner = QStringLiteral("owner-bench");

// Sale line k (0 .. 299,999) takes its stock from batch k mod 200,000, which holds item
// k mod 10,000; its movement is "move-k".
QString itemName(int k) { return QStringLiteral("Item %1").arg(k % kItems); }
QString batchId(int k) { return QStringLiteral("batch-%1").arg(k % kBatches); }

Sale makeSale(int i, const DateTime& at) {
  QList<SaleLine> lines;
  for (int l = 0; l < kLinesPerSale; ++l) {
    const int k = i * kLinesPerSale + l;
    lines.append(SaleLine{.itemName = itemName(k),
                          .category = QStringLiteral("General"),
                          .quantity = kLineQuantity,
                          .rate = 150.5,
                          .isSaved = true,
                          .dateTime = at,
                          .itemId = QStringLiteral("item-%1").arg(k % kItems),
                          .stockBatchAllocations = {
                              StockBatchAllocation{.movementId = QStringLiteral("move-%1").arg(k),
                                                   .batchId = batchId(k),
                                                   .quantity = kLineQuantity,
                                                   .costPrice = 100}}});
  }
  // Name and id share the remainder, so the 500 customers keep one name each and get 200 sales
  // apiece.
  return Sale{.saleId = QStringLiteral("sale-%1").arg(i),
              .receiptNo = i + 1,
              .date = at,
              .customerName = QStringLiteral("Customer %1").arg(i % 500),
              .customerId = QStringLiteral("customer-%1").arg(i % 500),
              .lines = lines,
              .createdAt = at,
              .updatedAt = at};
}

struct Book {
  QTemporaryDir dir;
  // Fills the store first and binds the state last. The folder is set before init() so that the
  // store's data lands in the temporary directory, and the scope before the writes, since no
  // record built here names its owner.
  Book() {
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    LocalStorageService& store = LocalStorageService::instance();
    store.init();
    store.setScope(kOwner);
    const DateTime at = DateTime::local(2026, 1, 1, 9, 0);

    QList<Sale> sales;
    for (int i = 0; i < kSales; ++i) sales.append(makeSale(i, at));
    store.upsertSales(sales);

    QHash<int, int> takenFrom;  // batch number to the lines that take from it
    // Batches 0 to 99,999 are counted twice and the rest once, the same wrap that batchId applies
    // to the sale lines.
    for (int k = 0; k < kMovements; ++k) ++takenFrom[k % kBatches];
    QList<StockBatch> batches;
    QHash<int, double> remainingOfItem;
    for (int b = 0; b < kBatches; ++b) {
      // Gives 10 - 2 * 2 = 6 for the first 100,000 batches and 10 - 2 * 1 = 8 for the others.
      const double remaining = kBatchTotal - kLineQuantity * takenFrom.value(b);
      remainingOfItem[b % kItems] += remaining;
      batches.append(StockBatch{.batchId = batchId(b),
                                .productName = itemName(b),
                                .category = QStringLiteral("General"),
                                .totalQuantity = kBatchTotal,
                                .remainingQuantity = remaining,
                                .sourceId = QStringLiteral("purchase-%1::line").arg(b),
                                .costPrice = 100,
                                .createdAt = at,
                                .updatedAt = at});
    }
    store.upsertStockBatches(batches);

    QList<Item> items;
    for (int i = 0; i < kItems; ++i) {
      // Needs the finished batch loop: an item's quantity is the sum over its 20 batches, ten with
      // 6 left and ten with 8, so 140.
      items.append(Item{.itemId = QStringLiteral("item-%1").arg(i),
                        .name = itemName(i),
                        .category = QStringLiteral("General"),
                        .quantity = remainingOfItem.value(i),
                        .price = 150,
                        .createdAt = at,
                        .updatedAt = at});
    }
    store.saveItems(items);

    QList<StockMovement> movements;
    for (int k = 0; k < kMovements; ++k) {
      // Integer division leads line k back to its sale: k = 200,001 belongs to sale 66,667, batch
      // 1 and item 1, as makeSale wrote them.
      movements.append(StockMovement{.movementId = QStringLiteral("move-%1").arg(k),
                                     .itemId = QStringLiteral("item-%1").arg(k % kItems),
                                     .productName = itemName(k),
                                     .category = QStringLiteral("General"),
                                     .type = StockMovementType::stockOut,
                                     .sourceType = StockMovementSourceType::sale,
                                     .sourceId = QStringLiteral("sale-%1").arg(k / kLinesPerSale),
                                     .relatedBatchId = batchId(k),
                                     .quantity = kLineQuantity,
                                     .unitCost = 100,
                                     .occurredAt = at,
                                     .createdAt = at,
                                     .updatedAt = at});
    }
    store.upsertStockMovements(movements);
    store.saveUserSetting(kOwner, QStringLiteral("customer_item_prices_backfilled"),
                          QStringLiteral("true"));
    // Bound without a session: the owner's own book, no sync.
    AppState::instance().bindUser(kOwner, false);
  }
  sqlite3* handle() { return LocalDatabaseService::instance().open().database().handle(); }
};

// Built on the first call and shared by both benchmarks, so they read the same rows and the costly
// fill happens once.
Book& book() {
  static Book instance;
  return instance;
}

// Steps every row of the statement and turns each column into a Qt value.
qint64 readBare(sqlite3_stmt* s) {
  qint64 values = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    const int columns = sqlite3_column_count(s);
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(s, c)) {
        case SQLITE_INTEGER:
          benchmark::DoNotOptimize(sqlite3_column_int64(s, c));
          break;
        case SQLITE_FLOAT:
          benchmark::DoNotOptimize(sqlite3_column_double(s, c));
          break;
        case SQLITE_TEXT: {
          const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
          // The bytes are counted after the text is fetched, so the length belongs to the UTF-8
          // form just returned.
          benchmark::DoNotOptimize(QString::fromUtf8(text, sqlite3_column_bytes(s, c)).size());
          break;
        }
        case SQLITE_BLOB: {
          const char* bytes = static_cast<const char*>(sqlite3_column_blob(s, c));
          // Wraps SQLite's own buffer without a copy. It holds only until the next step, so it is
          // decoded at once.
          const QByteArray blob = QByteArray::fromRawData(bytes, sqlite3_column_bytes(s, c));
          benchmark::DoNotOptimize(QCborValue::fromCbor(blob).toArray().size());
          break;
        }
        default:
          break;
      }
      // NULL columns count too, as the default case also ends here.
      ++values;
    }
  }
  // A statement that has been stepped must be reset before it can be bound again, which the next
  // iteration does.
  sqlite3_reset(s);
  return values;
}

void BM_State_Startup_100kSales_10kItems_200kBatches_300kMovements(benchmark::State& state) {
  // Called for its effect: the book is filled and bound before the timed loop.
  book();
  AppState& appState = AppState::instance();
  for (auto _ : state) {
    appState.initializeFromStorage();
    benchmark::DoNotOptimize(appState.sales().size());
  }
  if (appState.startupError()) state.SkipWithError(appState.startupError()->toUtf8().constData());
  // A load that stopped short would otherwise show up as a good time.
  if (appState.sales().size() != kSales || appState.stockBatches().size() != kBatches ||
      appState.stockMovements().size() != kMovements) {
    state.SkipWithError("the working set does not hold the whole book");
  }
  qint64 rewritten = 0;
  for (const StockBatch& batch : appState.stockBatches()) {
    // Must repeat the date the Book constructor stamps on its batches; with another one all
    // 200,000 would count as rewritten.
    if (batch.updatedAt != DateTime::local(2026, 1, 1, 9, 0)) ++rewritten;
  }
  if (rewritten > 0)
    state.SkipWithError("the remainder check rewrote batches of a consistent book");
}

void BM_Bare_Startup_100kSales_10kItems_200kBatches_300kMovements(benchmark::State& state) {
  sqlite3* h = book().handle();
  // Each statement takes the owner as ?1, so one bind call serves all four.
  const QList<const char*> tables = {
      "SELECT * FROM Sale WHERE ownerUid = ?1 AND deleted = 0 ORDER BY id",
      "SELECT * FROM Item WHERE ownerUid = ?1 AND deleted = 0 ORDER BY id",
      "SELECT * FROM StockBatch WHERE ownerUid = ?1 AND deleted = 0 ORDER BY id",
      "SELECT * FROM StockMovement WHERE ownerUid = ?1 ORDER BY id"};
  QList<sqlite3_stmt*> statements;
  for (const char* sql : tables) {
    sqlite3_stmt* s = nullptr;
    // Prepared once outside the loop, so the timing covers binding, stepping and converting but
    // not parsing the SQL.
    sqlite3_prepare_v2(h, sql, -1, &s, nullptr);
    statements << s;
  }
  const QByteArray owner = kOwner.toUtf8();
  for (auto _ : state) {
    for (int i = 0; i < tables.size(); ++i) {
      // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so owner has to outlive
      // the steps.
      sqlite3_bind_text(statements[i], 1, owner.constData(), owner.size(), SQLITE_STATIC);
      benchmark::DoNotOptimize(readBare(statements[i]));
    }
  }
  for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
}

}  // namespace

// Registered first, so it runs first and its untimed setup builds the book. The count is fixed at
// three because each iteration reads the whole book.
BENCHMARK(BM_Bare_Startup_100kSales_10kItems_200kBatches_300kMovements)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_State_Startup_100kSales_10kItems_200kBatches_300kMovements)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
