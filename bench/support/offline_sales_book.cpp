/*
 * Writes a sales book of a given size into a cache folder and reuses it in later runs.
 * writeInChildUnlessComplete() looks for a stamp file and, if there is none, starts the same
 * executable with a special argument; in that child writeIfAsked() recognises the argument and
 * calls write(). The calling program therefore has to ask writeIfAsked() early in main and stop
 * when it returns true. write() fills the store, records where the database lies and leaves the
 * stamp last. environment() then gives another program the same folders.
 */
#include "support/offline_sales_book.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/format_upgrade.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "support/child_process.h"

namespace {

// Raised when the book's contents change, so cached books are written again.
constexpr int kBookShape = 1;
// With 100,000 sales these give 300,000 lines and movements, 1,000 customers, 1,000 items and
// 2,000 payments, written in 5 rounds of sales.
constexpr int kLinesPerSale = 3;
constexpr int kSalesPerCustomer = 100;
constexpr int kSalesPerItem = 100;
constexpr int kSalesPerPayment = 50;
constexpr int kSalesPerWrite = 20000;
constexpr double kLineQuantity = 2;
constexpr double kLeft = 40;

// The value becomes the second group of the UUID, which keeps sale 5 and customer 5 apart.
// Renumbering the kinds changes the keys of a newly written book.
enum class Kind : ushort { sale = 1, movement, customer, item, batch, payment };

// A canonical UUID text, the same for the same kind and number in every run.
QString keyOf(Kind kind, int n) {
  // The number fills the first group and the fixed groups mark a version 4 UUID: sale 5 becomes
  // 00000005-0001-4000-8000-000000000001.
  return QUuid(static_cast<uint>(n), static_cast<ushort>(kind), 0x4000, 0x80, 0, 0, 0, 0, 0, 0,
               0x01)
      .toString(QUuid::WithoutBraces);
}

const QString kCompleteStamp = QStringLiteral("complete");
const QString kDatabasePath = QStringLiteral("database-path");
const char* const kWriteBook = "--write-book";

}  // namespace

// Only works out the folder and touches nothing on disk. Size, database format and book shape are
// part of its name, so a change in any of them leads to a new folder instead of a stale book.
OfflineSalesBook::OfflineSalesBook(int sales, const QString& cacheRoot)
    : sales_(sales), cacheRoot_(cacheRoot) {
  home_ = QDir(cacheRoot).filePath(QStringLiteral("book-%1-form%2-shape%3")
                                       .arg(sales)
                                       .arg(db::kCurrentFormatVersion)
                                       .arg(kBookShape));
}

bool OfflineSalesBook::complete() const { return QFile::exists(QDir(home_).filePath(kCompleteStamp)); }

// Empty when the path file cannot be opened, as before the book has been written.
QString OfflineSalesBook::databasePath() const {
  QFile path(QDir(home_).filePath(kDatabasePath));
  return path.open(QIODevice::ReadOnly) ? QString::fromUtf8(path.readAll()) : QString();
}

// Starts from the current environment and redirects the data, config and cache folders to those
// useHere() sets. The offscreen platform lets a Qt program run without a display.
QProcessEnvironment OfflineSalesBook::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"data", "config", "cache"}) {
    env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(name).toUpper()),
               QDir(home_).filePath(QLatin1String(name)));
  }
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

// Changes the application names and environment of the whole process, so it has to run before the
// services work out their paths.
void OfflineSalesBook::useHere() const {
  // The program's own names, so that its data folder is the one seeded here.
  QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
  QCoreApplication::setApplicationName(QStringLiteral("quorvane"));
  for (const char* name : {"data", "config", "cache"}) {
    QDir(home_).mkpath(QLatin1String(name));
    qputenv(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(name).toUpper()).toUtf8(),
            QDir(home_).filePath(QLatin1String(name)).toUtf8());
  }
}

// Writes the book from scratch through the process-wide store. Sales come before items and
// batches, because the batch totals are summed up while the sales are made.
void OfflineSalesBook::write() const {
  // Clears what an interrupted run may have left, including its database.
  QDir(home_).removeRecursively();
  useHere();
  LocalStorageService& store = LocalStorageService::instance();
  store.init();
  // "Use Offline App": the guest owner whose book the program opens at its next start.
  AppState::instance().enableOfflineMode();

  // At least one of each, because both are used as divisors below: 50 sales would otherwise give
  // 50 / 100 = 0 customers.
  const int customers = std::max(1, sales_ / kSalesPerCustomer);
  const int items = std::max(1, sales_ / kSalesPerItem);
  const DateTime at = DateTime::local(2026, 1, 1, 9, 0);
  QList<Customer> customerRows;
  customerRows.reserve(customers);
  for (int c = 0; c < customers; ++c) {
    customerRows.append(Customer{.customerId = keyOf(Kind::customer, c),
                                 .name = QStringLiteral("Customer %1").arg(c),
                                 .phone = QStringLiteral("0300%1").arg(c, 7, 10, QLatin1Char('0')),
                                 .createdAt = at,
                                 .updatedAt = at});
  }
  store.saveCustomers(customerRows);

  QList<double> soldOfItem(items, 0);
  // Writes in rounds so that only 20,000 sales and their 60,000 movements are in memory at a time.
  // The last round may be shorter: 50,000 sales go in as 20,000, 20,000 and 10,000.
  for (int first = 0; first < sales_; first += kSalesPerWrite) {
    const int last = std::min(sales_, first + kSalesPerWrite);
    QList<Sale> saleRows;
    QList<StockMovement> movements;
    saleRows.reserve(last - first);
    movements.reserve((last - first) * kLinesPerSale);
    for (int s = first; s < last; ++s) {
      // One second apart, so no two sales share a time and the order by time follows the receipt
      // numbers.
      const DateTime when = at.addSeconds(s);
      const QString saleId = keyOf(Kind::sale, s);
      Sale sale{.saleId = saleId,
                .receiptNo = s + 1,
                .date = when,
                .customerName = QStringLiteral("Customer %1").arg(s % customers),
                .customerId = keyOf(Kind::customer, s % customers),
                .stockApplied = true,
                .createdAt = when,
                .updatedAt = when};
      sale.lines.reserve(kLinesPerSale);
      for (int l = 0; l < kLinesPerSale; ++l) {
        const int k = s * kLinesPerSale + l;
        const int item = k % items;
        soldOfItem[item] += kLineQuantity;
        const QString movementId = keyOf(Kind::movement, k);
        sale.lines.append(SaleLine{
            .itemName = QStringLiteral("Item %1").arg(item),
            .category = QStringLiteral("General"),
            .quantity = kLineQuantity,
            .rate = 150.5,
            .isSaved = true,
            .dateTime = when,
            .itemId = keyOf(Kind::item, item),
            .stockBatchAllocations = {StockBatchAllocation{.movementId = movementId,
                                                           .batchId = keyOf(Kind::batch, item),
                                                           .quantity = kLineQuantity,
                                                           .costPrice = 100}}});
        movements.append(StockMovement{.movementId = movementId,
                                       .itemId = keyOf(Kind::item, item),
                                       .productName = QStringLiteral("Item %1").arg(item),
                                       .category = QStringLiteral("General"),
                                       .type = StockMovementType::stockOut,
                                       .sourceType = StockMovementSourceType::sale,
                                       .sourceId = saleId,
                                       .relatedBatchId = keyOf(Kind::batch, item),
                                       .quantity = kLineQuantity,
                                       .unitCost = 100,
                                       .occurredAt = when,
                                       .createdAt = when,
                                       .updatedAt = when});
      }
      saleRows.append(std::move(sale));
    }
    store.upsertSales(saleRows);
    store.upsertStockMovements(movements);
  }

  QList<Item> itemRows;
  QList<StockBatch> batches;
  itemRows.reserve(items);
  batches.reserve(items);
  for (int i = 0; i < items; ++i) {
    itemRows.append(Item{.itemId = keyOf(Kind::item, i),
                         .name = QStringLiteral("Item %1").arg(i),
                         .category = QStringLiteral("General"),
                         .quantity = kLeft,
                         .price = 150,
                         .createdAt = at,
                         .updatedAt = at});
    // The total is what the sales took plus what is left, so the batch agrees with its movements.
    // With 100,000 sales each item has 300 lines of 2, so 600 sold and 40 left make 640.
    batches.append(StockBatch{.batchId = keyOf(Kind::batch, i),
                              .productName = QStringLiteral("Item %1").arg(i),
                              .category = QStringLiteral("General"),
                              .totalQuantity = soldOfItem[i] + kLeft,
                              .remainingQuantity = kLeft,
                              .sourceId = QStringLiteral("purchase-%1::line-0").arg(i),
                              .costPrice = 100,
                              .createdAt = at.addSeconds(-3600),
                              .updatedAt = at});
  }
  store.saveItems(itemRows, true);
  store.upsertStockBatches(batches);

  QList<CustomerPayment> payments;
  // Fewer than 50 sales give no payments. With 100,000 sales the 2,000 payments go round the 1,000
  // customers twice.
  for (int p = 0; p < sales_ / kSalesPerPayment; ++p) {
    payments.append(
        CustomerPayment{.customerName = QStringLiteral("Customer %1").arg(p % customers),
                        .customerId = keyOf(Kind::customer, p % customers),
                        .date = at.addSeconds(p * 10),
                        .amount = 100,
                        .method = QStringLiteral("cash"),
                        .paymentId = keyOf(Kind::payment, p),
                        .createdAt = at,
                        .updatedAt = at});
  }
  store.saveCustomerPayments(payments);
  db::Database& database = LocalDatabaseService::instance().open().database();
  // Moves what is still in the write-ahead log into the database file and empties the log, so it
  // has to follow the last write.
  database.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  // Stores the path the database itself reports, so readers need not work out where the service
  // put it.
  QFile path(QDir(home_).filePath(kDatabasePath));
  path.open(QIODevice::WriteOnly);
  path.write(database.path().toUtf8());
  path.close();
  // Opening the file for writing creates it, and its existence is all complete() checks. It comes
  // last so that a run that breaks off earlier leaves no stamp and the book is written again.
  QFile stamp(QDir(home_).filePath(kCompleteStamp));
  stamp.open(QIODevice::WriteOnly);
}


void OfflineSalesBook::writeInChildUnlessComplete() const {
  if (complete()) return;
  QString failure;
  // The child gets the same size and cache folder, and being the same executable it arrives at the
  // same home_. The names, environment and services that write() changes stay out of this process.
  const auto written = runToExit(
      QCoreApplication::applicationFilePath(),
      {QString::fromLatin1(kWriteBook), QString::number(sales_), cacheRoot_},
      QProcessEnvironment::systemEnvironment(), &failure);
  // Ends the program, since there is no complete book to work with.
  if (!written) qFatal("writing the %d-sale book failed: %s", sales_, qPrintable(failure));
  std::fprintf(stderr, "wrote the %d-sale book in %.0f s\n", sales_, written->seconds);
}

bool OfflineSalesBook::writeIfAsked(int argc, char** argv) {
  // Expects exactly the three arguments the parent passes: the marker, the size and the cache
  // folder. Anything else returns false and writes nothing.
  if (argc != 4 || std::strcmp(argv[1], kWriteBook) != 0) return false;
  OfflineSalesBook(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3])).write();
  return true;
}
