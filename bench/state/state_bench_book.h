#pragma once
// A book for the business-state benchmarks, stored on a fresh file and loaded into AppState
// bound to its owner: `sales` sales of three lines (a third of them "RETAIL", the rest spread
// over a customer for every 200 sales), an item for every ten sales with 20 batches each,
// three stock-out movements per sale and a customer payment for every ten sales. Its stock stays
// far within the ceiling of one figure (at 100,000 sales about 3% of it), so that the writes the
// benchmarks make are taken as a shop's would be. Only one book is open at a time: opening
// another one drops the file of the last.

#include <sqlite3.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>

#include "core/id.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"

namespace state_bench {

// Owner, item, customer and batch ids are UUIDs, as the program's own are: their stored size
// counts.
inline QString benchId(const QString& name) {
  static const QUuid kNamespace =
      QUuid::fromString(QStringLiteral("6f1d2c4e-3b8a-4c5d-9e7f-0a1b2c3d4e5f"));
  return QUuid::createUuidV5(kNamespace, name).toString(QUuid::WithoutBraces);
}
inline const QString kOwner = benchId(QStringLiteral("owner-bench"));

// Every right held, nothing else reached.
struct AllowAllPermissions : StatePermissions {
  bool isAuthenticated() const override { return true; }
  bool hasPermission(const QString&) const override { return true; }
  bool isTenantOwner() const override { return true; }
  void initializeGuestOfflineSession(const QString&) override {}
  void clear() override {}
};

class Book {
 public:
  const int sales;
  const int items;
  const int customers;
  static constexpr int kBatchesPerItem = 20;
  // Each batch's stock: every sale of the book takes one from the first batch of its items, and
  // the benchmarks' own writes a few more, far below it.
  static constexpr double kBatchQuantity = 1000;

  static QString itemName(int i) { return QStringLiteral("Item %1").arg(i); }
  static QString itemId(int i) { return benchId(QStringLiteral("item-%1").arg(i)); }
  static QString customerId(int i) { return benchId(QStringLiteral("customer-%1").arg(i)); }
  static QString batchId(int item, int b) {
    return benchId(QStringLiteral("batch-%1-%2").arg(item).arg(b));
  }
  // Every third sale is a retail sale.
  QString customerOfSale(int i) const {
    return i % 3 == 0 ? QStringLiteral("RETAIL") : customerId(i % customers);
  }
  // The n-th new 3-line sale the benchmarks save: the customer of sale n, items spread over the
  // book, two of each at 160, the first line on loan where asked.
  Sale threeLineSale(int n, qint64 receiptNo, bool firstLineOnLoan) const {
    Sale sale{.saleId = newId(),
              .receiptNo = receiptNo,
              .date = DateTime::local(2026, 3, 1, 10, 0),
              .customerName = QStringLiteral("Customer"),
              .customerId = customerOfSale(n)};
    for (int l = 0; l < 3; ++l) {
      sale.lines.append(SaleLine{.itemName = itemName((n * 13 + l * 5) % items),
                                 .category = QStringLiteral("General"),
                                 .quantity = 2,
                                 .rate = 160,
                                 .isSaved = true,
                                 .isLoan = firstLineOnLoan && l == 0,
                                 .dateTime = DateTime::local(2026, 3, 1, 10, 0)});
    }
    return sale;
  }

  explicit Book(int saleCount)
      : sales(saleCount),
        items(std::max(1, saleCount / 10)),
        customers(std::max(1, saleCount / 200)) {
    AppState::resetForTests();
    LocalStorageService::instance().resetForTests();
    LocalDatabaseService::instance().resetForTests();
    qputenv("XDG_DATA_HOME", dir_.path().toUtf8());
    LocalStorageService& store = LocalStorageService::instance();
    store.init();
    store.setScope(kOwner);
    fill(store);
    AppState& state = AppState::instance();
    state.configure({.permissions = &permissions_});
    state.bindUser(kOwner, false);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }

  ~Book() {
    // The services let go of the file before its folder goes.
    AppState::resetForTests();
    LocalStorageService::instance().resetForTests();
    LocalDatabaseService::instance().resetForTests();
  }
  Book(const Book&) = delete;
  Book& operator=(const Book&) = delete;

  sqlite3* handle() { return LocalDatabaseService::instance().open().database().handle(); }

 private:
  void fill(LocalStorageService& store) {
    const DateTime when = DateTime::local(2026, 1, 1, 9, 0);
    QList<Customer> customerRows;
    for (int c = 0; c < customers; ++c) {
      customerRows.append(Customer{.customerId = customerId(c),
                                   .ownerUid = kOwner,
                                   .name = QStringLiteral("Customer %1").arg(c),
                                   .createdAt = when,
                                   .updatedAt = when});
    }
    store.saveCustomers(customerRows);
    QList<Item> itemRows;
    QList<StockBatch> batches;
    for (int i = 0; i < items; ++i) {
      itemRows.append(Item{.itemId = itemId(i),
                           .name = itemName(i),
                           .category = QStringLiteral("General"),
                           .quantity = kBatchesPerItem * kBatchQuantity,
                           .price = 150,
                           .createdAt = when,
                           .updatedAt = when});
      for (int b = 0; b < kBatchesPerItem; ++b) {
        batches.append(StockBatch{.batchId = batchId(i, b),
                                  .productName = itemName(i),
                                  .category = QStringLiteral("General"),
                                  .totalQuantity = kBatchQuantity,
                                  .remainingQuantity = kBatchQuantity,
                                  .sourceId = QStringLiteral("purchase-%1::line-%2").arg(i).arg(b),
                                  .costPrice = 100.0 + b,
                                  .createdAt = when.addSeconds(b * 60),
                                  .updatedAt = when});
      }
    }
    store.saveItems(itemRows, true);
    store.upsertStockBatches(batches);

    QList<Sale> saleRows;
    QList<StockMovement> movements;
    QList<CustomerPayment> payments;
    for (int s = 0; s < sales; ++s) {
      Sale sale{.saleId = QStringLiteral("sale-%1").arg(s),
                .ownerUid = kOwner,
                .receiptNo = s + 1,
                .date = when,
                .customerName = QStringLiteral("Customer"),
                .customerId = customerOfSale(s),
                .stockApplied = true,
                .createdAt = when,
                .updatedAt = when};
      for (int l = 0; l < 3; ++l) {
        const int item = (s + l * 7) % items;
        const QString movementId = QStringLiteral("move-%1-%2").arg(s).arg(l);
        const QString batchKey = batchId(item, 0);
        sale.lines.append(SaleLine{
            .itemName = itemName(item),
            .category = QStringLiteral("General"),
            .quantity = 1,
            .rate = 150,
            .isSaved = true,
            .isLoan = l == 0,
            .dateTime = when,
            .itemId = itemId(item),
            .stockBatchAllocations = {StockBatchAllocation{
                .movementId = movementId, .batchId = batchKey, .quantity = 1, .costPrice = 100}}});
        movements.append(StockMovement{.movementId = movementId,
                                       .ownerUid = kOwner,
                                       .productName = itemName(item),
                                       .category = QStringLiteral("General"),
                                       .type = StockMovementType::stockOut,
                                       .sourceType = StockMovementSourceType::sale,
                                       .sourceId = sale.saleId,
                                       .relatedBatchId = batchKey,
                                       .quantity = 1,
                                       .unitCost = 100,
                                       .occurredAt = when,
                                       .createdAt = when,
                                       .updatedAt = when});
      }
      saleRows.append(sale);
      if (s % 10 == 0) {
        payments.append(CustomerPayment{.customerName = QStringLiteral("Customer"),
                                        .customerId = customerOfSale(s),
                                        .date = when,
                                        .amount = 50});
      }
    }
    store.upsertSales(saleRows);
    store.upsertStockMovements(movements);
    store.saveCustomerPayments(payments);
    // The book's sales are not worth remembering prices from: loading it stays a load.
    store.saveUserSetting(kOwner, QStringLiteral("customer_item_prices_backfilled"),
                          QStringLiteral("true"));
  }

  QTemporaryDir dir_;
  AllowAllPermissions permissions_;
};

inline std::unique_ptr<Book>& openBook() {
  static std::unique_ptr<Book> open;
  return open;
}

// The open book, built on first use and replaced when another size is asked for.
inline Book& book(int sales) {
  std::unique_ptr<Book>& open = openBook();
  if (!open || open->sales != sales) {
    open.reset();
    open = std::make_unique<Book>(sales);
  }
  return *open;
}

// Closes the open book while the application object still exists.
inline void closeBook() { openBook().reset(); }

}  // namespace state_bench
