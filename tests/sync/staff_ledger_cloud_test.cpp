// A staff device whose role has the sales and the ledger but no purchase right: after sync it
// holds the stock batches the owner's purchase filled but not the purchase, and its ledger,
// read from those batches, gives the owner's remainders without the purchase's money.
#include <gtest/gtest.h>

#include <tuple>

#include "core/id.h"
#include "services/inventory_ledger_service.h"
#include "services/sync/business_mutation_payloads.h"
#include "support/harness_world.h"

namespace {

const QString kRice = QStringLiteral("Rice");

QStringList salesAndLedgerRights() {
  return {
      "sales.access",     "sales.view",        "sales.create",           "sales.update",
      "sales.delete",     "customers.view",    "customers.create",       "customers.update",
      "customers.delete", "ledger.access",     "customer_payments.view", "customer_payments.create",
      "inventory.view",   "stock_batches.view"};
}

bool syncOnce(SimDevice& device) {
  const int before = device.successfulRuns;
  device.startSync();
  EXPECT_TRUE(waitUntil([&] { return !device.isSyncing(); }, std::chrono::seconds(120)));
  return device.successfulRuns > before;
}

// The owner's purchase of Rice, 20 at 50 then 30 at 60, as the owner's device stores it: the
// purchase, the batch each line filled, and the item.
void ownerBuys(SimDevice& owner) {
  LocalStorageService& store = owner.store();
  store.setScope(owner.profile().ownerUid);
  const DateTime now = DateTime::now();
  const DateTime first = now.addSeconds(-7200);
  const DateTime second = now.addSeconds(-3600);
  Purchase purchase{.receiptNo = 7, .date = first, .partyName = QStringLiteral("Hamid Traders")};
  purchase.purchaseId = QStringLiteral("p-") + newId();
  for (const auto& [line, quantity, price, at] :
       {std::tuple{QStringLiteral("l1"), 20.0, 50.0, first},
        std::tuple{QStringLiteral("l2"), 30.0, 60.0, second}}) {
    purchase.lines.append(PurchaseLine({.lineId = line,
                                        .product = kRice,
                                        .quantity = quantity,
                                        .price = price,
                                        .addToInventory = true,
                                        .isSaved = true,
                                        .syncedToInventory = true,
                                        .dateTime = at}));
  }
  store.upsertPurchase(purchase);
  QList<StockBatch> batches;
  for (const PurchaseLine& line : purchase.lines) {
    batches.append(StockBatch{.productName = kRice,
                              .totalQuantity = line.quantity,
                              .remainingQuantity = line.quantity,
                              .sourceId = purchase.purchaseId + QStringLiteral("::") + line.lineId,
                              .costPrice = line.price,
                              .createdAt = line.dateTime});
  }
  store.upsertStockBatches(batches);
  Item rice{.name = kRice, .quantity = 50, .price = 80, .sourcePurchaseId = purchase.purchaseId};
  store.upsertItem(rice);
}

// A code-login sale of Rice at 80, `secondsAgo` before now: the "sale.save" command whose local
// step keeps a pending sale; the cloud takes its stock.
void staffSells(SimDevice& staff, qint64 receiptNo, double quantity, int secondsAgo) {
  const DateTime at = DateTime::now().addSeconds(-secondsAgo);
  Sale sale{.receiptNo = receiptNo, .date = at, .customerName = QStringLiteral("Walk-in")};
  sale.customerId = QStringLiteral("RETAIL");
  sale.lines = {SaleLine{
      .itemName = kRice, .quantity = quantity, .rate = 80, .isSaved = true, .dateTime = at}};
  staff.engine().submit(BusinessMutationCommand{
      .commandType = QStringLiteral("sale.save"),
      .payload = BusinessMutationPayloads::saleSave(sale, QStringLiteral("create")),
      .touchedEntities = {QStringLiteral("sale:") + sale.saleId},
      .applyLocal = [&](const BusinessMutationContext&) { staff.store().upsertSale(sale); }});
}

// Rice's stock after each of its movements, oldest first, and the money of its stock-in rows.
struct RiceReading {
  QList<double> remainders;
  double inwardAmount = 0;
};

RiceReading readRice(SimDevice& device, PurchaseStockSource purchaseStock) {
  LocalStorageService& store = device.store();
  store.setScope(device.profile().ownerUid);
  const QList<InventoryMovement> movements = LedgerService::instance().generateLedger(
      store.loadFactoryExpenses(), store.loadItemEditHistory(), store.loadItems(),
      store.loadPurchases(), store.loadSales(), store.loadStockBatches(), purchaseStock);
  RiceReading reading;
  for (auto it = movements.crbegin(); it != movements.crend(); ++it) {
    if (it->itemName != kRice || !it->runningBalance) continue;
    reading.remainders.append(*it->runningBalance);
    if (it->type == MovementType::inwards) reading.inwardAmount += it->amount;
  }
  return reading;
}

}  // namespace

TEST(StaffLedgerHarness, AStaffLedgerWithoutPurchasesReadsTheOwnersRemainders) {
  HarnessWorld world;
  SimDevice& owner = world.ownerDevice(0);
  SimDevice ledgerStaff(world.newStaffDevice(QStringLiteral("ledger"), salesAndLedgerRights()));

  ownerBuys(owner);
  ASSERT_TRUE(syncOnce(owner));
  ASSERT_TRUE(syncOnce(ledgerStaff));
  staffSells(ledgerStaff, 1, 5, 300);
  staffSells(ledgerStaff, 2, 9, 200);
  staffSells(ledgerStaff, 3, 3, 100);
  ASSERT_TRUE(syncOnce(ledgerStaff));
  ASSERT_TRUE(syncOnce(ledgerStaff));
  ASSERT_TRUE(syncOnce(owner));
  EXPECT_TRUE(ledgerStaff.store().loadConflictedBusinessMutations().isEmpty());

  ledgerStaff.store().setScope(world.ownerO.uid);
  EXPECT_TRUE(ledgerStaff.store().loadPurchases().isEmpty()) << "the role may not see purchases";
  ASSERT_EQ(ledgerStaff.store().loadStockBatches().size(), 2);

  const QList<double> expected = {20, 50, 45, 36, 33};
  const RiceReading owners = readRice(owner, PurchaseStockSource::purchaseLines);
  EXPECT_EQ(owners.remainders, expected);
  EXPECT_EQ(owners.inwardAmount, 20 * 50 + 30 * 60);
  const RiceReading staffs = readRice(ledgerStaff, PurchaseStockSource::purchaseBatches);
  EXPECT_EQ(staffs.remainders, expected);
  EXPECT_EQ(staffs.inwardAmount, 0) << "no purchase money on the staff ledger";
}
