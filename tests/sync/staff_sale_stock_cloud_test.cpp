// Staff sales take their stock in the cloud, first in, first out, once: an owner device and a
// staff device selling from the same batch before either syncs both count, whichever syncs
// first; a staff edit and a staff delete move stock when the owner approves them; and every
// device ends with the server's batches, movements, item quantity and sale costs.
#include <gtest/gtest.h>

#include "services/stock_batch_service.h"
#include "services/sync/business_mutation_payloads.h"
#include "services/sync/command_refusal_text.h"
#include "support/harness_world.h"

namespace {

const QString kRice = QStringLiteral("Rice");

class StaffSaleStockHarness : public ::testing::Test {
 protected:
  SimDevice& owner() { return world.ownerDevice(0); }
  SimDevice& staff() { return *world.devicesOfO()[2]; }

  void syncOne(SimDevice& device) {
    device.startSync();
    ASSERT_TRUE(waitUntil([&] { return !device.isSyncing(); }, std::chrono::seconds(120)));
  }
  void syncAll() {
    for (SimDevice* d : world.devicesOfO()) syncOne(*d);
  }

  // A purchase of 50 Rice as the owner's device stores it: the older batch of 11 at cost 10,
  // then 39 at cost 12, and the item.
  void purchaseFifty() {
    const DateTime now = DateTime::now();
    Item rice{.name = kRice, .quantity = 50, .price = 20};
    owner().store().upsertItem(rice);
    QList<StockBatch> batches{StockBatch{.productName = kRice,
                                         .totalQuantity = 11,
                                         .remainingQuantity = 11,
                                         .sourceId = QStringLiteral("p1::1"),
                                         .costPrice = 10,
                                         .createdAt = now.addSeconds(-7200)},
                              StockBatch{.productName = kRice,
                                         .totalQuantity = 39,
                                         .remainingQuantity = 39,
                                         .sourceId = QStringLiteral("p1::2"),
                                         .costPrice = 12,
                                         .createdAt = now.addSeconds(-3600)}};
    owner().store().upsertStockBatches(batches);
    olderBatch = batches[0].batchId;
    newerBatch = batches[1].batchId;
  }

  // The owner's road, as the business state takes it: first in, first out on the device's own
  // batches, one stock-out movement per allocation, the item lowered.
  Sale ownerSells(double quantity) {
    LocalStorageService& store = owner().store();
    QList<StockBatch> batches = store.loadStockBatches();
    const StockAllocationResult taken =
        StockBatchService::instance().consumeStock(batches, kRice, quantity);
    EXPECT_TRUE(taken.success);
    Sale sale{.receiptNo = 1, .date = DateTime::now(), .customerName = QStringLiteral("Walk-in")};
    sale.customerId = QStringLiteral("RETAIL");
    SaleLine line{.itemName = kRice, .quantity = quantity, .rate = 20, .isSaved = true};
    QList<StockMovement> movements;
    QList<StockBatch> changed;
    for (StockBatchAllocation allocation : taken.allocations) {
      StockMovement out{.productName = kRice,
                        .type = StockMovementType::stockOut,
                        .sourceType = StockMovementSourceType::sale,
                        .sourceId = sale.saleId,
                        .relatedBatchId = allocation.batchId,
                        .quantity = allocation.quantity,
                        .unitCost = allocation.costPrice,
                        .unitSalePrice = 20};
      allocation.movementId = out.movementId;
      movements << out;
      line.stockBatchAllocations << allocation;
      for (StockBatch& batch : batches) {
        if (batch.batchId == allocation.batchId) {
          batch.updatedAt = DateTime::now();
          changed << batch;
        }
      }
    }
    sale.lines = {line};
    sale.stockApplied = true;
    store.upsertStockBatches(changed);
    store.upsertStockMovements(movements);
    store.upsertSale(sale);
    Item rice = item(owner());
    rice.quantity -= quantity;
    store.upsertItem(rice);
    return sale;
  }

  // A code-login save: the "sale.save" command whose local step keeps a pending sale.
  Sale staffSells(double quantity) {
    Sale sale{.receiptNo = ++receipts,
              .date = DateTime::now(),
              .customerName = QStringLiteral("Walk-in")};
    sale.customerId = QStringLiteral("RETAIL");
    sale.lines = {SaleLine{.itemName = kRice, .quantity = quantity, .rate = 20, .isSaved = true}};
    submitSave(sale, "create");
    return sale;
  }
  void submitSave(Sale sale, const char* operation) {
    staff().engine().submit(BusinessMutationCommand{
        .commandType = QStringLiteral("sale.save"),
        .payload = BusinessMutationPayloads::saleSave(sale, QString::fromLatin1(operation)),
        .touchedEntities = {QStringLiteral("sale:") + sale.saleId},
        .applyLocal = [&](const BusinessMutationContext&) { staff().store().upsertSale(sale); }});
  }
  // The staff's edit of an own sale, made on the copy the device held before it pulled the
  // sale back from the cloud (after that the sale is final there): it waits for review.
  void staffEdits(Sale sale, double quantity) {
    staff().store().upsertSale(sale);
    sale.lines[0].quantity = quantity;
    sale.reviewStatus = 2;
    sale.pendingByUserId = staff().userId();
    sale.pendingAt = DateTime::now();
    sale.updatedAt = DateTime::now();
    submitSave(sale, "update");
  }
  void review(SimDevice& device, const QString& saleId, const char* action) {
    Sale sale = *saleOn(device, saleId);
    const QString name = QString::fromLatin1(action);
    if (name == QLatin1String("pendingDelete")) {
      sale.reviewStatus = 1;
      sale.pendingByUserId = device.userId();
      sale.pendingAt = DateTime::now();
    } else {
      sale.reviewStatus = 0;
      sale.pendingByUserId.reset();
      sale.pendingAt.reset();
      sale.preEditSnapshotJson.reset();
      if (name == QLatin1String("confirmDelete")) {
        sale.deleted = true;
        sale.deletedAt = DateTime::now();
      }
    }
    sale.updatedAt = DateTime::now();
    device.engine().submit(BusinessMutationCommand{
        .commandType = QStringLiteral("sale.review"),
        .payload = QJsonObject{{"saleId", saleId}, {"action", name}},
        .touchedEntities = {QStringLiteral("sale:") + saleId},
        .applyLocal = [&](const BusinessMutationContext&) { device.store().upsertSale(sale); }});
  }

  Item item(SimDevice& device) {
    for (const Item& i : device.store().loadItems()) {
      if (i.name == kRice) return i;
    }
    ADD_FAILURE() << "no Rice on " << device.profile().name.toStdString();
    return Item{};
  }
  std::optional<Sale> saleOn(SimDevice& device, const QString& saleId) {
    device.store().setScope(device.profile().ownerUid);
    return device.store().loadSaleBySaleId(saleId);
  }
  QMap<QString, double> remainders(const QList<StockBatch>& batches) {
    QMap<QString, double> out;
    for (const StockBatch& b : batches) out.insert(b.batchId, b.remainingQuantity);
    return out;
  }
  // Movements by id: type, batch and quantity.
  QMap<QString, QString> ledger(const QList<StockMovement>& movements) {
    QMap<QString, QString> out;
    for (const StockMovement& m : movements) {
      out.insert(m.movementId, stockMovementTypeName(m.type) + QLatin1Char(' ') + m.relatedBatchId +
                                   QLatin1Char(' ') + QString::number(m.quantity));
    }
    return out;
  }
  // The server's movements, for a failure's message.
  std::string movementsText() {
    QStringList lines;
    for (const StockMovement& m :
         runTask(owner().cloud().pullStockMovements(world.ownerO.uid, SyncService::_epoch()))
             .records) {
      lines << m.sourceId.left(8) + QLatin1Char(' ') + stockMovementTypeName(m.type) +
                   QLatin1Char(' ') + (m.relatedBatchId == olderBatch ? "older" : "newer") +
                   QLatin1Char(' ') + QString::number(m.quantity) + QLatin1Char(' ') + m.note;
    }
    return lines.join('\n').toStdString();
  }
  void expectNoConflicts() {
    for (SimDevice* d : world.devicesOfO()) {
      for (const auto& row : d->store().loadConflictedBusinessMutations())
        ADD_FAILURE() << d->profile().name.toStdString() << " " << row.commandType.toStdString()
                      << ": " << row.errorMessage.toStdString();
    }
  }

  HarnessWorld world;
  QString olderBatch;
  QString newerBatch;
  qint64 receipts = 100;
};

TEST_F(StaffSaleStockHarness, StaffSalesTakeStockInTheCloudOnceAndEveryDeviceAgrees) {
  purchaseFifty();
  syncAll();

  // Before the owner's device syncs: it sells 9 from the older batch (11), and the staff
  // device sells 5 and 3 and edits the 5 to 6.
  const Sale ownerSale = ownerSells(9);
  const Sale first = staffSells(5);
  const Sale second = staffSells(3);
  const Sale firstAsSent = *saleOn(staff(), first.saleId);

  // The staff device syncs first: the cloud takes its 8 from the older batch, not knowing of
  // the owner's 9. A restart right after the cloud applied a command replays it: once only.
  const int applied = staff().cloud().appliedReplies;
  staff().startSync();
  waitUntil([&] { return staff().cloud().appliedReplies > applied || !staff().isSyncing(); },
            std::chrono::seconds(60));
  staff().restart();
  syncOne(staff());
  staffEdits(firstAsSent, 6);
  syncOne(staff());
  // The owner's 9 arrive: the cloud moves what its staff sales overdrew to the next batch, so
  // two of the staff's 8 stay on the batch the owner sold from.
  syncOne(owner());
  syncAll();
  expectNoConflicts();
  const auto cloudBatches =
      runTask(owner().cloud().pullStockBatches(world.ownerO.uid, SyncService::_epoch())).records;
  EXPECT_EQ(remainders(cloudBatches).value(olderBatch), 0) << movementsText();
  EXPECT_EQ(remainders(cloudBatches).value(newerBatch), 33) << movementsText();
  {
    const std::optional<Sale> onStaff = saleOn(staff(), second.saleId);
    ASSERT_TRUE(onStaff);
    EXPECT_TRUE(onStaff->cloudStockApplied) << "the staff device holds its sale as final";
    EXPECT_FALSE(onStaff->stockApplied);
  }

  // The owner approves the edit (+1), the staff asks to delete the 3, the owner approves.
  review(owner(), first.saleId, "confirmEdit");
  syncOne(owner());
  syncOne(staff());
  review(staff(), second.saleId, "pendingDelete");
  syncOne(staff());
  syncOne(owner());
  review(owner(), second.saleId, "confirmDelete");
  syncAll();
  syncAll();
  expectNoConflicts();

  // 50 − 9 − 6: the older batch is used up; the edit took the 2 it had left before the newer.
  const BusinessRows cloud{
      .items = runTask(owner().cloud().pullItems(world.ownerO.uid, SyncService::_epoch())).records,
      .sales = runTask(owner().cloud().pullSales(world.ownerO.uid, SyncService::_epoch())).records,
      .stockBatches =
          runTask(owner().cloud().pullStockBatches(world.ownerO.uid, SyncService::_epoch()))
              .records,
      .stockMovements =
          runTask(owner().cloud().pullStockMovements(world.ownerO.uid, SyncService::_epoch()))
              .records};
  ASSERT_EQ(cloud.items.size(), 1);
  EXPECT_EQ(cloud.items[0].quantity, 35);
  EXPECT_EQ(remainders(cloud.stockBatches),
            (QMap<QString, double>{{olderBatch, 0}, {newerBatch, 35}}));
  QMap<QString, double> costs;
  for (const Sale& sale : cloud.sales) costs.insert(sale.saleId, sale.totalCogs());
  EXPECT_EQ(costs.value(ownerSale.saleId), 90);
  EXPECT_EQ(costs.value(first.saleId), 2 * 10 + 4 * 12);
  // Net of reversals, the movements take what the batches lost.
  QMap<QString, double> net;
  QMap<QString, StockMovement> byId;
  for (const StockMovement& m : cloud.stockMovements) byId.insert(m.movementId, m);
  for (const StockMovement& m : cloud.stockMovements) {
    if (m.type == StockMovementType::stockOut) net[m.relatedBatchId] += m.quantity;
    if (m.type == StockMovementType::reversal &&
        byId.value(m.reversesMovementId).type == StockMovementType::stockOut) {
      net[m.relatedBatchId] -= m.quantity;
    }
  }
  EXPECT_EQ(net.value(olderBatch), 11);
  EXPECT_EQ(net.value(newerBatch), 4);

  for (SimDevice* d : world.devicesOfO()) {
    SCOPED_TRACE(d->profile().name.toStdString());
    d->store().setScope(d->profile().ownerUid);
    EXPECT_EQ(item(*d).quantity, 35);
    EXPECT_EQ(remainders(d->store().loadStockBatches()), remainders(cloud.stockBatches));
    EXPECT_EQ(ledger(d->store().loadStockMovements()), ledger(cloud.stockMovements));
    for (const Sale& sale : cloud.sales) {
      const std::optional<Sale> held = saleOn(*d, sale.saleId);
      ASSERT_TRUE(held);
      EXPECT_EQ(held->deleted, sale.deleted);
      EXPECT_EQ(held->totalCogs(), sale.totalCogs());
    }
    // No device applies a staff sale's stock itself or sends it again as a delta.
    EXPECT_TRUE(d->store().loadSalesAwaitingCloudStock().isEmpty());
  }
}

// The owner edits the item (its price) before it has seen a staff sale: its push carries the
// quantity it holds, which the cloud corrects from the batches. The correction is stamped after
// the owner's row, so the owner's device takes it; at the owner's own time it would keep its own
// quantity for good while every other device and the cloud had the right one.
TEST_F(StaffSaleStockHarness, AnOwnerEditOfATrackedItemTakesTheCloudsQuantityBack) {
  purchaseFifty();
  syncAll();
  staffSells(5);
  syncOne(staff());

  Item edited = item(owner());
  ASSERT_EQ(edited.quantity, 50);
  edited.price = 99;
  edited.updatedAt = DateTime::now();
  owner().store().upsertItem(edited);
  syncOne(owner());
  syncAll();
  expectNoConflicts();

  const QList<Item> cloudItems =
      runTask(owner().cloud().pullItems(world.ownerO.uid, SyncService::_epoch())).records;
  ASSERT_EQ(cloudItems.size(), 1);
  EXPECT_EQ(cloudItems[0].quantity, 45);
  EXPECT_EQ(cloudItems[0].price, 99) << "the owner's edit is kept";
  for (SimDevice* d : world.devicesOfO()) {
    SCOPED_TRACE(d->profile().name.toStdString());
    d->store().setScope(d->profile().ownerUid);
    EXPECT_EQ(item(*d).quantity, 45);
    EXPECT_EQ(item(*d).price, 99);
  }
}

TEST_F(StaffSaleStockHarness, ASaleTheStockCannotServeIsRefusedAndStaysOnTheDevice) {
  purchaseFifty();
  syncAll();

  const Sale tooMuch = staffSells(51);
  syncOne(staff());

  const auto conflicted = staff().store().loadConflictedBusinessMutations();
  ASSERT_EQ(conflicted.size(), 1);
  EXPECT_EQ(conflicted[0].errorMessage, QStringLiteral("insufficient_stock"));
  EXPECT_EQ(staff().outboxStatus().lastRefusal(),
            commandRefusalText(QStringLiteral("sale.save"), QStringLiteral("insufficient_stock")));
  EXPECT_FALSE(staff().outboxStatus().lastRefusal().contains(QStringLiteral("insufficient")));
  const std::optional<Sale> kept = saleOn(staff(), tooMuch.saleId);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->deleted);

  const auto cloudSales =
      runTask(owner().cloud().pullSales(world.ownerO.uid, SyncService::_epoch())).records;
  EXPECT_TRUE(cloudSales.isEmpty());
  const auto cloudBatches =
      runTask(owner().cloud().pullStockBatches(world.ownerO.uid, SyncService::_epoch())).records;
  EXPECT_EQ(remainders(cloudBatches), (QMap<QString, double>{{olderBatch, 11}, {newerBatch, 39}}));
}

}  // namespace

namespace {

// The owner approves a staff edit the stock cannot serve: the cloud refuses the approval, and
// the sale stays as it was, waiting for review, its first lines still holding their stock, on
// every device and in the cloud. The owner is told, and can still revert the edit.
TEST_F(StaffSaleStockHarness, AnApprovalTheStockCannotServeLeavesTheEditWaiting) {
  purchaseFifty();
  syncAll();
  const Sale sale = staffSells(45);
  const Sale asSent = *saleOn(staff(), sale.saleId);
  syncOne(staff());
  staffEdits(asSent, 60);
  syncOne(staff());
  syncOne(owner());

  review(owner(), sale.saleId, "confirmEdit");
  syncOne(owner());
  syncAll();
  const auto refused = owner().store().loadConflictedBusinessMutations();
  ASSERT_EQ(refused.size(), 1);
  EXPECT_EQ(refused[0].commandType, QStringLiteral("sale.review"));
  EXPECT_EQ(owner().outboxStatus().lastRefusal(),
            commandRefusalText(QStringLiteral("sale.review"), QStringLiteral("insufficient_stock")));
  const auto cloudSales =
      runTask(owner().cloud().pullSales(world.ownerO.uid, SyncService::_epoch())).records;
  ASSERT_EQ(cloudSales.size(), 1);
  EXPECT_EQ(cloudSales[0].reviewStatus, 2) << "the edit still waits";
  const auto cloudItems =
      runTask(owner().cloud().pullItems(world.ownerO.uid, SyncService::_epoch())).records;
  ASSERT_EQ(cloudItems.size(), 1);
  EXPECT_EQ(cloudItems[0].quantity, 5) << "the 45 first sold still hold their stock";
  for (SimDevice* d : world.devicesOfO()) {
    SCOPED_TRACE(d->profile().name.toStdString());
    EXPECT_EQ(saleOn(*d, sale.saleId)->reviewStatus, 2);
    EXPECT_EQ(item(*d).quantity, 5);
  }

  // The owner reverts the edit instead: the sale is 45 again, with its cost, and final.
  review(owner(), sale.saleId, "revert");
  syncOne(owner());
  syncAll();
  const auto reverted =
      runTask(owner().cloud().pullSales(world.ownerO.uid, SyncService::_epoch())).records;
  ASSERT_EQ(reverted.size(), 1);
  EXPECT_EQ(reverted[0].reviewStatus, 0);
  ASSERT_EQ(reverted[0].lines.size(), 1);
  EXPECT_EQ(reverted[0].lines[0].quantity, 45);
  EXPECT_GT(reverted[0].totalCogs(), 0);
  for (SimDevice* d : world.devicesOfO()) {
    SCOPED_TRACE(d->profile().name.toStdString());
    const Sale held = *saleOn(*d, sale.saleId);
    EXPECT_EQ(held.reviewStatus, 0);
    EXPECT_EQ(held.lines[0].quantity, 45);
    EXPECT_EQ(item(*d).quantity, 5);
  }
}

}  // namespace
