// A staff device's sale takes no stock; once the owner's device applies it, the item's quantity
// drops by the sale exactly once on the server and on every device, even when both owner devices
// hold the sale with its stock not yet sent to the cloud and sync at the same time.
#include <gtest/gtest.h>

#include "services/sync/business_mutation_payloads.h"
#include "support/harness_world.h"

namespace {

class StaffSaleStockHarness : public ::testing::Test {
 protected:
  void syncAll() {
    for (auto& d : world.devices) {
      d->startSync();
      ASSERT_TRUE(waitUntil([&] { return !d->isSyncing(); }, std::chrono::seconds(120)));
      EXPECT_GT(d->successfulRuns, 0) << d->profile().name.toStdString();
    }
  }
  std::optional<Item> itemOn(SimDevice& device, const QString& itemId) {
    for (const Item& item : device.store().loadItems()) {
      if (item.itemId == itemId) return item;
    }
    return std::nullopt;
  }
  std::optional<Sale> saleOn(SimDevice& device, const QString& saleId) {
    device.store().setScope(device.profile().ownerUid);
    return device.store().loadSaleBySaleId(saleId);
  }

  HarnessWorld world;
};

TEST_F(StaffSaleStockHarness, AnApprovedStaffSaleTakesItsStockOnce) {
  SimDevice& owner1 = world.ownerDevice(0);
  SimDevice& owner2 = world.ownerDevice(1);
  SimDevice& staff = *world.devicesOfO()[2];

  Item bolt{.name = QStringLiteral("Bolt M8"), .quantity = 10, .price = 5};
  owner1.store().upsertItem(bolt);
  syncAll();

  // The staff device sells 3: a pending sale that takes no stock there.
  Sale sale{.receiptNo = 1, .date = DateTime::now(), .customerName = QStringLiteral("Walk-in")};
  sale.customerId = QStringLiteral("RETAIL");
  sale.lines = {SaleLine{
      .itemName = bolt.name, .quantity = 3, .rate = 5, .isSaved = true, .itemId = bolt.itemId}};
  staff.engine().submit(BusinessMutationCommand{
      .commandType = QStringLiteral("sale.save"),
      .payload = BusinessMutationPayloads::saleSave(sale, QStringLiteral("create")),
      .touchedEntities = {QStringLiteral("sale:") + sale.saleId},
      .applyLocal = [&](const BusinessMutationContext&) { staff.store().upsertSale(sale); }});
  ASSERT_TRUE(itemOn(staff, bolt.itemId));
  EXPECT_EQ(itemOn(staff, bolt.itemId)->quantity, 10);
  syncAll();  // the staff device replays its sale after the owner devices ran
  syncAll();
  for (const auto& row : staff.store().loadConflictedBusinessMutations())
    ADD_FAILURE() << row.commandType.toStdString() << ": " << row.errorMessage.toStdString();
  ASSERT_TRUE(saleOn(owner1, sale.saleId));
  ASSERT_TRUE(saleOn(owner2, sale.saleId));

  // Both owner devices approve it on the owner's road (its stock taken there). The first sends
  // the sale and its stock delta and stops before it marks the sale sent (a crash); the second
  // then holds the slot and syncs with the sale still unmarked; the first comes back last.
  for (SimDevice* owner : {&owner1, &owner2}) {
    Sale approved = *saleOn(*owner, sale.saleId);
    approved.stockApplied = true;
    approved.updatedAt = DateTime::now();
    owner->store().upsertSale(approved);
  }
  const Sale approvedOn1 = *saleOn(owner1, sale.saleId);
  runTask(owner1.cloud().pushSales({approvedOn1}));
  runTask(owner1.cloud().applyStockDeltas({approvedOn1}, world.ownerO.uid));
  owner1.restart();
  world.handOverSlot(1);
  syncAll();
  world.handOverSlot(0);
  syncAll();
  syncAll();

  for (auto& d : world.devicesOfO()) {
    const auto item = itemOn(*d, bolt.itemId);
    ASSERT_TRUE(item) << d->profile().name.toStdString();
    EXPECT_EQ(item->quantity, 7) << d->profile().name.toStdString();
    const auto stored = saleOn(*d, sale.saleId);
    ASSERT_TRUE(stored) << d->profile().name.toStdString();
    EXPECT_TRUE(stored->cloudStockApplied) << d->profile().name.toStdString();
  }
  const auto cloudItems =
      runTask(owner1.cloud().pullItems(world.ownerO.uid, SyncService::_epoch()));
  ASSERT_EQ(cloudItems.records.size(), 1);
  EXPECT_EQ(cloudItems.records[0].quantity, 7);
}

}  // namespace
