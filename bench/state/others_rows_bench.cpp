// Commands on a device that holds another user's unsent changes (a sign-in that ended before
// its rows reached the cloud), with 30 and with 10,000 such open rows, on a book of 1,000
// sales: a staff sale and an owner's 3-line purchase through the engine, saved offline, so every
// command changes the outbox's open count; and opening the list of changes not sent. And the
// bytes an unsent 3-line purchase adds to the file and to the outbox.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include "bench_purchases.h"
#include "engine_road.h"
#include "state/unsent_change_pages.h"
#include "state/unsent_changes.h"
#include "state_bench_book.h"
#include "support/ratio_reporter.h"
#include "viewmodels/unsent_change_rows.h"

namespace {

using state_bench::benchId;
using state_bench::Book;
using state_bench::kOwner;
using state_bench::kStaff;
using state_bench::road;

const QString kEndedUser = benchId(QStringLiteral("ended-staff-bench"));

int made = 0;

Sale staffSale(const Book& b) {
  return b.threeLineSale(made++, AppState::instance().nextSaleNumber(), false);
}

Purchase purchaseOf(const Book& b, const QString& supplier) {
  return benchPurchase(made++, b.items, 3, supplier);
}

// What a sync run of `actor`'s session does: the cloud takes every open row of theirs.
void sendRowsOf(const QString& actor) {
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(kOwner);
  QStringList uuids;
  for (const BusinessMutationOutbox& row : store.loadOpenBusinessMutations()) {
    if (row.actorUid == actor) uuids << row.commandUuid;
  }
  store.markBusinessMutationsSynced(uuids);
}

qint64 endedUsersOpenRows() {
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(kOwner);
  qint64 rows = 0;
  for (const BusinessMutationOutbox& row : store.loadOpenBusinessMutations()) {
    if (row.actorUid == kEndedUser) ++rows;
  }
  return rows;
}

// Fills the outbox with the ended user's open rows up to `rows`: copies of a real staff sale's
// row, each for a sale of its own.
void fillEndedUsersRows(qint64 rows) {
  const qint64 held = endedUsersOpenRows();
  if (held >= rows) return;
  road(1000, true);
  AppState::instance().addSale(staffSale(*state_bench::openBook()));
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(kOwner);
  BusinessMutationOutbox model;
  for (const BusinessMutationOutbox& row : store.loadOpenBusinessMutations()) {
    if (row.actorUid == kStaff && row.commandType == QLatin1String("sale.save")) model = row;
  }
  const QString saleId = UnrecordedSales::saleIdOf(model);
  QList<BusinessMutationOutbox> copies;
  for (qint64 i = held; i < rows; ++i) {
    BusinessMutationOutbox copy = model;
    const QString filler = QStringLiteral("ended-sale-%1").arg(i);
    copy.id = db::kAutoIncrement;
    copy.commandUuid = newId();
    copy.actorUid = kEndedUser;
    copy.createdAt = model.createdAt.addMicroseconds(-1 - i);
    copy.payloadJson.replace(saleId, filler);
    copy.touchedEntitiesJson = QStringLiteral("[\"sale:%1\"]").arg(filler);
    copies.append(copy);
  }
  LocalDatabaseService::instance().open().businessMutationOutboxs().putAllByKey(copies);
  sendRowsOf(kStaff);
}

void staffSaleOffline(benchmark::State& run, qint64 rows) {
  fillEndedUsersRows(rows);
  road(1000, true);
  Book& b = *state_bench::openBook();
  AppState& state = AppState::instance();
  state.addSale(staffSale(b));
  for (auto _ : run) {
    run.PauseTiming();
    Sale sale = staffSale(b);
    run.ResumeTiming();
    state.addSale(std::move(sale));
  }
  run.counters["ended_users_open_rows"] = static_cast<double>(endedUsersOpenRows());
  sendRowsOf(kStaff);
}

void ownerPurchaseOffline(benchmark::State& run, qint64 rows) {
  fillEndedUsersRows(rows);
  road(1000, false);
  Book& b = *state_bench::openBook();
  const QString supplier = supplierId();
  savePurchase(purchaseOf(b, supplier));
  for (auto _ : run) {
    run.PauseTiming();
    const Purchase purchase = purchaseOf(b, supplier);
    run.ResumeTiming();
    savePurchase(purchase);
  }
  run.counters["ended_users_open_rows"] = static_cast<double>(endedUsersOpenRows());
  sendRowsOf(kOwner);
}

// Opening "Changes not sent" as the strip on the home screen opens it, owner bound: the list's
// first page of rows other users left, named from what the device holds of their records (the
// list reads 50 at a time, and reads on as it is scrolled).
void openUnsentList(benchmark::State& run, qint64 rows) {
  fillEndedUsersRows(rows);
  road(1000, false);
  constexpr qsizetype kFirstPage = 50;
  qsizetype listed = 0;
  const qsizetype counted = UnsentChanges::countLeftByOthers();
  for (auto _ : run) {
    UnsentChangePages pages = UnsentChangePages::leftByOthers();
    const QList<BusinessMutationOutbox> page = pages.next(kFirstPage);
    const QList<UnsentChangeRow> list =
        UnsentChangeRows::build(page, UnsentChanges::recordsOf(pages.ownerUid(), page));
    listed = list.size();
    benchmark::DoNotOptimize(list);
  }
  run.counters["rows_left_by_others"] = static_cast<double>(counted);
  run.counters["first_page_rows"] = static_cast<double>(listed);
}

void BM_StaffSaleOffline_EndedUsers30OpenRows(benchmark::State& run) { staffSaleOffline(run, 30); }
void BM_OwnerPurchase3LinesOffline_EndedUsers30OpenRows(benchmark::State& run) {
  ownerPurchaseOffline(run, 30);
}
void BM_OpenUnsentList_EndedUsers30OpenRows(benchmark::State& run) { openUnsentList(run, 30); }
void BM_OpenUnsentList_EndedUsers10kOpenRows(benchmark::State& run) { openUnsentList(run, 10000); }
void BM_StaffSaleOffline_EndedUsers10kOpenRows(benchmark::State& run) {
  staffSaleOffline(run, 10000);
}
void BM_OwnerPurchase3LinesOffline_EndedUsers10kOpenRows(benchmark::State& run) {
  ownerPurchaseOffline(run, 10000);
}

// --- bytes
qint64 checkpointedFileBytes(sqlite3* h) {
  sqlite3_wal_checkpoint_v2(h, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return QFileInfo(QString::fromUtf8(sqlite3_db_filename(h, "main"))).size();
}

qint64 outboxTextBytes(sqlite3* h) {
  sqlite3_stmt* s = nullptr;
  qint64 bytes = 0;
  if (sqlite3_prepare_v2(h,
                         "SELECT TOTAL(LENGTH(payloadJson) + LENGTH(localChanges) + "
                         "LENGTH(touchedEntitiesJson)) FROM BusinessMutationOutbox",
                         -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    bytes = sqlite3_column_int64(s, 0);
  }
  sqlite3_finalize(s);
  return bytes;
}

// The stored text per open row of each command kind: its payload and its recorded changes.
void printOpenRowTextByKind(sqlite3* h) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(h,
                         "SELECT commandType, COUNT(*), AVG(LENGTH(payloadJson)), "
                         "AVG(LENGTH(localChanges)) FROM BusinessMutationOutbox WHERE status = 0 "
                         "GROUP BY commandType",
                         -1, &s, nullptr) != SQLITE_OK) {
    return;
  }
  std::fprintf(stderr, "  %-36s %8s %14s %14s\n", "open rows of", "rows", "payload", "changes");
  while (sqlite3_step(s) == SQLITE_ROW) {
    std::fprintf(stderr, "  %-36s %8lld %12.0f B %12.0f B\n",
                 reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                 static_cast<long long>(sqlite3_column_int64(s, 1)), sqlite3_column_double(s, 2),
                 sqlite3_column_double(s, 3));
  }
  sqlite3_finalize(s);
}

constexpr int kUnsentPurchases = 200;

// The book's items as a shop's are after their purchases: a price entry at least for each
// purchase row that brought one of their 20 batches.
void givePriceHistories() {
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(kOwner);
  QList<Item> items = store.loadItems();
  QList<Item> changed;
  for (Item& item : items) {
    if (item.priceHistory.size() >= Book::kBatchesPerItem) continue;
    for (int b = 0; b < Book::kBatchesPerItem; ++b) {
      item.priceHistory.prepend(
          ItemPriceEntry{.purchaseId = newId(),
                         .purchaseLineId = newId(),
                         .purchaseLineProduct = item.name,
                         .price = 100.0 + b,
                         .quantity = Book::kBatchQuantity,
                         .timestamp = DateTime::local(2026, 1, 1, 9, 0).addSeconds(b * 60)});
    }
    changed.append(item);
  }
  if (changed.isEmpty()) return;
  store.saveItems(changed, true);
  AppState::instance().refreshLocalState();
}

// The file bytes and the outbox's stored text per unsent 3-line purchase (its four commands),
// and the file bytes once the cloud took them, the items bought carrying 20 earlier prices.
void BM_UnsentPurchaseBytes_3Lines(benchmark::State& run) {
  road(1000, false);
  Book& b = *state_bench::openBook();
  sqlite3* h = b.handle();
  const QString supplier = supplierId();
  givePriceHistories();
  for (auto _ : run) {
    sendRowsOf(kOwner);
    const qint64 fileBefore = checkpointedFileBytes(h);
    const qint64 textBefore = outboxTextBytes(h);
    for (int n = 0; n < kUnsentPurchases; ++n) savePurchase(purchaseOf(b, supplier));
    const qint64 fileOpen = checkpointedFileBytes(h);
    const qint64 textOpen = outboxTextBytes(h);
    printOpenRowTextByKind(h);
    sendRowsOf(kOwner);
    const qint64 fileSent = checkpointedFileBytes(h);
    const auto per = [](qint64 bytes) { return static_cast<double>(bytes) / kUnsentPurchases; };
    run.counters["file_bytes_per_unsent_purchase"] = per(fileOpen - fileBefore);
    run.counters["outbox_text_bytes_per_unsent_purchase"] = per(textOpen - textBefore);
    run.counters["file_bytes_per_sent_purchase"] = per(fileSent - fileBefore);
  }
}

}  // namespace

BENCHMARK(BM_StaffSaleOffline_EndedUsers30OpenRows)->Unit(benchmark::kMicrosecond)->Iterations(100);
BENCHMARK(BM_OwnerPurchase3LinesOffline_EndedUsers30OpenRows)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(30);
BENCHMARK(BM_OpenUnsentList_EndedUsers30OpenRows)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_StaffSaleOffline_EndedUsers10kOpenRows)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100);
BENCHMARK(BM_OwnerPurchase3LinesOffline_EndedUsers10kOpenRows)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(30);
BENCHMARK(BM_OpenUnsentList_EndedUsers10kOpenRows)->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(BM_UnsentPurchaseBytes_3Lines)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("quorvane-bench"));
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(
      {{"BM_StaffSaleOffline_EndedUsers10kOpenRows", "BM_StaffSaleOffline_EndedUsers30OpenRows"},
       {"BM_OwnerPurchase3LinesOffline_EndedUsers10kOpenRows",
        "BM_OwnerPurchase3LinesOffline_EndedUsers30OpenRows"},
       {"BM_OpenUnsentList_EndedUsers10kOpenRows", "BM_OpenUnsentList_EndedUsers30OpenRows"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  state_bench::openRoad().reset();
  state_bench::closeBook();
  return 0;
}
