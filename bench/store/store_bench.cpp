// The local store against bare SQLite on the same rows: a full load of a book of 100,000
// sales (3 lines each), 10,000 items, 200,000 stock batches and 300,000 stock movements, and a
// merge of 10,000 incoming sales into it. The bare reads step the same rows and turn every
// column into a Qt value (embedded lists decoded from the same CBOR); the bare merge looks each
// key up and updates the row's changed columns, in one transaction.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCborValue>
#include <QCoreApplication>
#include <QTemporaryDir>

#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kSales = 100000;
constexpr int kItems = 10000;
constexpr int kBatches = 200000;
constexpr int kMovements = 300000;
// Must divide kSales: incomingSales() spaces its sale numbers kSales / kIncomingSales = 10 apart,
// so the merge touches sale-0, sale-10 and so on up to sale-99990.
constexpr int kIncomingSales = 10000;
const QString kOwner = QStringLiteral("owner-bench");

// Builds sale number i with ids that depend only on i, so a second call with a later time gives a
// newer copy of the same stored sale. Item and batch numbers wrap: sale 99999 has lines for items
// 9999, 0 and 1, and for batches 99999, 100000 and 100001.
Sale makeSale(int i, const DateTime& updatedAt) {
  QList<SaleLine> lines;
  for (int l = 0; l < 3; ++l) {
    lines.append(SaleLine{.itemName = QStringLiteral("Item %1").arg((i + l) % kItems),
                          .category = QStringLiteral("General"),
                          .quantity = 2,
                          .rate = 150.5,
                          .isSaved = true,
                          .dateTime = updatedAt,
                          .itemId = QStringLiteral("item-%1").arg((i + l) % kItems),
                          .stockBatchAllocations = {StockBatchAllocation{
                              .movementId = QStringLiteral("m-%1-%2").arg(i).arg(l),
                              .batchId = QStringLiteral("batch-%1").arg((i + l) % kBatches),
                              .quantity = 2,
                              .costPrice = 100}}});
  }
  return Sale{.saleId = QStringLiteral("sale-%1").arg(i),
              .receiptNo = i,
              .date = updatedAt,
              .customerName = QStringLiteral("Customer %1").arg(i % 500),
              .customerId = QStringLiteral("customer-%1").arg(i % 500),
              .lines = lines,
              .createdAt = updatedAt,
              .updatedAt = updatedAt};
}

// Seeds the whole book in its constructor, in a temporary folder that lasts as long as the object.
// The numbering keeps rows consistent across tables: batch-12345 and move-12345 both belong to
// item 2345, because kItems divides kBatches.
struct Book {
  QTemporaryDir dir;
  Book() {
    // Set before the store is first used, so that a data path taken from XDG_DATA_HOME falls in
    // the temporary folder and not in the user's own data.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    LocalStorageService& store = LocalStorageService::instance();
    // The bare queries filter on this same owner, so both sides read the same rows.
    store.setScope(kOwner);
    // Earlier than any time incomingSales() produces, which is what lets the merges count as
    // newer.
    const DateTime when = DateTime::local(2026, 1, 1, 9, 0);
    QList<Sale> sales;
    for (int i = 0; i < kSales; ++i) sales.append(makeSale(i, when));
    store.upsertSales(sales);
    QList<Item> items;
    for (int i = 0; i < kItems; ++i) {
      items.append(Item{.itemId = QStringLiteral("item-%1").arg(i),
                        .name = QStringLiteral("Item %1").arg(i),
                        .category = QStringLiteral("General"),
                        .quantity = 40,
                        .price = 150,
                        .createdAt = when,
                        .updatedAt = when});
    }
    QList<Item> itemRows = items;
    store.saveItems(itemRows);
    QList<StockBatch> batches;
    for (int i = 0; i < kBatches; ++i) {
      batches.append(StockBatch{.batchId = QStringLiteral("batch-%1").arg(i),
                                .productName = QStringLiteral("Item %1").arg(i % kItems),
                                .category = QStringLiteral("General"),
                                .totalQuantity = 10,
                                .remainingQuantity = 4,
                                .sourceId = QStringLiteral("purchase-%1::line").arg(i),
                                .costPrice = 100,
                                .createdAt = when,
                                .updatedAt = when});
    }
    store.upsertStockBatches(batches);
    QList<StockMovement> movements;
    // Sale numbers repeat after kSales, so sale-0 is the source of move-0, move-100000 and
    // move-200000. Batches 0 to 99999 get two movements and the others one.
    for (int i = 0; i < kMovements; ++i) {
      movements.append(StockMovement{.movementId = QStringLiteral("move-%1").arg(i),
                                     .itemId = QStringLiteral("item-%1").arg(i % kItems),
                                     .productName = QStringLiteral("Item %1").arg(i % kItems),
                                     .category = QStringLiteral("General"),
                                     .type = StockMovementType::stockOut,
                                     .sourceType = StockMovementSourceType::sale,
                                     .sourceId = QStringLiteral("sale-%1").arg(i % kSales),
                                     .relatedBatchId = QStringLiteral("batch-%1").arg(i % kBatches),
                                     .quantity = 2,
                                     .unitCost = 100,
                                     .occurredAt = when,
                                     .createdAt = when,
                                     .updatedAt = when});
    }
    store.upsertStockMovements(movements);
  }
  // The raw connection for the bare statements. It belongs to the database service: callers
  // finalize their own statements but do not close the handle.
  sqlite3* handle() { return LocalDatabaseService::instance().open().database().handle(); }
};

// Seeds the book on the first call and hands out the same one afterwards. Each benchmark calls it
// ahead of its timed loop, which keeps the seeding out of the measurements.
Book& book() {
  static Book instance;
  return instance;
}

// Steps every row of the statement and turns each column into a Qt value.
qint64 readBare(sqlite3_stmt* s) {
  // Counts column values, not rows, so a result of 3 rows with 8 columns gives 24. NULL columns
  // count too, although nothing is converted for them.
  qint64 values = 0;
  while (sqlite3_step(s) == SQLITE_ROW) {
    const int columns = sqlite3_column_count(s);
    for (int c = 0; c < columns; ++c) {
      // The type is asked before the value is read, since SQLite leaves it undefined after a
      // conversion. Each branch then reads the value as the type it is stored in.
      switch (sqlite3_column_type(s, c)) {
        case SQLITE_INTEGER:
          benchmark::DoNotOptimize(sqlite3_column_int64(s, c));
          break;
        case SQLITE_FLOAT:
          benchmark::DoNotOptimize(sqlite3_column_double(s, c));
          break;
        case SQLITE_TEXT: {
          const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
          // The byte count is asked after the text pointer, the order SQLite recommends, so that
          // it matches the UTF-8 form just fetched.
          benchmark::DoNotOptimize(QString::fromUtf8(text, sqlite3_column_bytes(s, c)).size());
          break;
        }
        case SQLITE_BLOB: {
          const char* bytes = static_cast<const char*>(sqlite3_column_blob(s, c));
          // Wraps SQLite's own memory without copying. That memory is valid only until the next
          // step or reset, so the blob must not outlive this case.
          const QByteArray blob = QByteArray::fromRawData(bytes, sqlite3_column_bytes(s, c));
          benchmark::DoNotOptimize(QCborValue::fromCbor(blob).toArray().size());
          break;
        }
        default:
          break;
      }
      ++values;
    }
  }
  // Makes the statement ready to be bound and stepped again, and ends its read. The bound owner
  // would survive the reset.
  sqlite3_reset(s);
  return values;
}

// One number from a query of the book's file.
double queryNumber(sqlite3* h, const char* sql) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(h, sql, -1, &s, nullptr);
  // A statement that could not be prepared is null, and stepping it yields no row, so the result
  // is -1. A SUM over no rows still returns one row, whose NULL reads as 0.
  const double value = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_double(s, 0) : -1;
  sqlite3_finalize(s);
  return value;
}

void BM_Store_FullLoad_100kSales_10kItems_200kBatches_300kMovements(benchmark::State& state) {
  book();
  LocalStorageService& store = LocalStorageService::instance();
  for (auto _ : state) {
    // Taking the size uses the loaded list, and DoNotOptimize keeps the compiler from dropping the
    // result. The list itself is released within the timed loop.
    benchmark::DoNotOptimize(store.loadSales().size());
    benchmark::DoNotOptimize(store.loadItems().size());
    benchmark::DoNotOptimize(store.loadStockBatches().size());
    benchmark::DoNotOptimize(store.loadStockMovements().size());
  }
  // What one stored 3-line sale costs on disk: the pages of its table and of its indexes.
  sqlite3* h = book().handle();
  // dbstat has one row per page, so the sum covers whole pages, including their unused space. The
  // underscore is escaped because LIKE would otherwise match any character there. A sum of
  // 120,000,000 bytes would give 1,200 per sale.
  state.counters["sale_bytes_with_indexes"] =
      queryNumber(h,
                  "SELECT SUM(pgsize) FROM dbstat WHERE name = 'Sale' OR name LIKE 'Sale\\_%' "
                  "ESCAPE '\\'") /
      kSales;
  // The lines column holds a CBOR blob, so length() counts its bytes, without row overhead or
  // indexes.
  state.counters["sale_lines_bytes"] = queryNumber(h, "SELECT AVG(length(lines)) FROM Sale");
}

void BM_Bare_FullLoad_100kSales_10kItems_200kBatches_300kMovements(benchmark::State& state) {
  sqlite3* h = book().handle();
  const QList<const char*> tables = {
      "SELECT * FROM Sale WHERE ownerUid = ?1 AND deleted = 0 ORDER BY id",
      "SELECT * FROM Item WHERE ownerUid = ?1 AND deleted = 0 ORDER BY id",
      "SELECT * FROM StockBatch WHERE ownerUid = ?1 AND deleted = 0 ORDER BY id",
      "SELECT * FROM StockMovement WHERE ownerUid = ?1 ORDER BY id"};
  // Prepared once outside the timed loop, so the iterations measure binding, stepping and
  // conversion but not SQL parsing.
  QList<sqlite3_stmt*> statements;
  for (const char* sql : tables) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(h, sql, -1, &s, nullptr);
    statements << s;
  }
  const QByteArray owner = kOwner.toUtf8();
  for (auto _ : state) {
    for (int i = 0; i < tables.size(); ++i) {
      // SQLITE_STATIC makes SQLite keep the pointer instead of a copy, so `owner` has to live
      // until the loop is over. Binding again is allowed because readBare() reset the statement.
      sqlite3_bind_text(statements[i], 1, owner.constData(), owner.size(), SQLITE_STATIC);
      benchmark::DoNotOptimize(readBare(statements[i]));
    }
  }
  for (sqlite3_stmt* s : statements) sqlite3_finalize(s);
}

// Every iteration brings newer copies of the same 10,000 sales, so every one is written.
int mergeRound = 0;

// Each call is stamped one second later than the one before, starting at 9:00:01 on 1 February.
// Both merge benchmarks share the counter: in a full run the store takes rounds 1 to 3 and the
// bare merge 4 to 6, so neither meets rows as new as its own.
QList<Sale> incomingSales() {
  ++mergeRound;
  const DateTime when = DateTime::local(2026, 2, 1, 9, 0).addSeconds(mergeRound);
  QList<Sale> sales;
  for (int i = 0; i < kIncomingSales; ++i)
    sales.append(makeSale(i * (kSales / kIncomingSales), when));
  return sales;
}

void BM_Store_MergeSales_10k(benchmark::State& state) {
  book();
  LocalStorageService& store = LocalStorageService::instance();
  for (auto _ : state) {
    // Building 10,000 sales is kept out of the time, here and in the bare merge, so that only the
    // merging is compared.
    state.PauseTiming();
    QList<Sale> sales = incomingSales();
    state.ResumeTiming();
    store.saveSales(sales);
  }
}

void BM_Bare_MergeSales_10k(benchmark::State& state) {
  sqlite3* h = book().handle();
  sqlite3_stmt* lookup = nullptr;
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(h, "SELECT deleted, updatedAt FROM Sale WHERE saleId = ?", -1, &lookup,
                     nullptr);
  sqlite3_prepare_v2(h,
                     "UPDATE Sale SET ownerUid = ?, lines = ?, updatedAt = ?, date = ?, "
                     "customerName = ?, receiptNo = ? WHERE saleId = ?",
                     -1, &update, nullptr);
  const QByteArray owner = kOwner.toUtf8();
  for (auto _ : state) {
    state.PauseTiming();
    const QList<Sale> sales = incomingSales();
    state.ResumeTiming();
    // Takes the write lock at once and puts the 10,000 updates under a single commit. Without it
    // each UPDATE would be a transaction of its own, and the commits would dominate the time.
    sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (const Sale& sale : sales) {
      const QByteArray id = sale.saleId.toUtf8();
      sqlite3_bind_text(lookup, 1, id.constData(), id.size(), SQLITE_TRANSIENT);
      bool accept = true;
      if (sqlite3_step(lookup) == SQLITE_ROW) {
        // A deleted row is never overwritten, and an equal time does not count as newer. Both
        // times are in microseconds since the epoch.
        accept = sqlite3_column_int(lookup, 0) == 0 &&
                 sqlite3_column_int64(lookup, 1) < sale.updatedAt.microsecondsSinceEpoch();
      }
      // Ends the read on the row before it is updated, and frees the statement for the next bind,
      // which SQLite refuses while a statement is still being stepped.
      sqlite3_reset(lookup);
      if (!accept) continue;
      QCborArray lines;
      for (const SaleLine& line : sale.lines) lines.append(SaleLine::schema().toCborArray(line));
      // UseFloat16 shortens a double that half precision holds exactly: 150.5 takes 3 bytes
      // instead of 9. readBare() decodes the same array form.
      const QByteArray linesBlob = QCborValue(lines).toCbor(QCborValue::UseFloat16);
      const QByteArray name = sale.customerName.toUtf8();
      // Parameters are numbered in the order of the question marks: 1 to 6 are the SET columns and
      // 7 is the key. A new column in the UPDATE shifts the numbers after it.
      sqlite3_bind_text(update, 1, owner.constData(), owner.size(), SQLITE_STATIC);
      sqlite3_bind_blob(update, 2, linesBlob.constData(), linesBlob.size(), SQLITE_TRANSIENT);
      sqlite3_bind_int64(update, 3, sale.updatedAt.microsecondsSinceEpoch());
      sqlite3_bind_int64(update, 4, sale.date.microsecondsSinceEpoch());
      sqlite3_bind_text(update, 5, name.constData(), name.size(), SQLITE_TRANSIENT);
      sqlite3_bind_int64(update, 6, sale.receiptNo);
      sqlite3_bind_text(update, 7, id.constData(), id.size(), SQLITE_TRANSIENT);
      sqlite3_step(update);
      sqlite3_reset(update);
    }
    sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(lookup);
  sqlite3_finalize(update);
}

}  // namespace

// Benchmarks run in the order they are registered, so the full loads and the size counters see the
// book as seeded, before the merges rewrite a tenth of its sales. The fixed count of 3 replaces
// the library's own search for an iteration count.
BENCHMARK(BM_Store_FullLoad_100kSales_10kItems_200kBatches_300kMovements)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Bare_FullLoad_100kSales_10kItems_200kBatches_300kMovements)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Store_MergeSales_10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Bare_MergeSales_10k)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Set before any benchmark builds the book, as Qt's application data paths include this name.
  QCoreApplication::setApplicationName(QStringLiteral("quorvane-bench"));
  benchmark::Initialize(&argc, argv);
  // Pairs each store benchmark with its bare counterpart by the beginning of the registered name,
  // so renaming a benchmark means changing it here too.
  RatioReporter reporter(
      {{"BM_Store_FullLoad", "BM_Bare_FullLoad"}, {"BM_Store_MergeSales", "BM_Bare_MergeSales"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
