// An owner's two devices and an item deleted on one of them. Stock the other device bought of it
// meanwhile reaches the cloud under a live item of its name, equal to its batches, on the cloud
// and on both devices, never under the deleted item; and a device's own new item of a product
// whose older item was deleted stays the product's one live item.
#include <gtest/gtest.h>

#include <cmath>

#include "support/harness_world.h"

namespace {

const QString kHinge = QStringLiteral("Hinge");
const QString kRenamed = QStringLiteral("Hinge Brass");
const QString kLatch = QStringLiteral("Latch");

// A product's live items, the quantity of the last of them (-1 without one), and what its live
// batches hold.
struct Stock {
  int liveItems = 0;
  double item = -1;
  double batches = 0;
};

Stock stockOf(const QList<Item>& items, const QList<StockBatch>& batches, const QString& name) {
  Stock stock;
  for (const Item& item : items) {
    if (item.name != name || item.deleted) continue;
    ++stock.liveItems;
    stock.item = item.quantity;
  }
  for (const StockBatch& batch : batches) {
    if (batch.productName == name && !batch.deleted) stock.batches += batch.remainingQuantity;
  }
  return stock;
}

StockBatch batchOf(const QString& name, double quantity, const QString& source, double cost,
                   const DateTime& at) {
  return StockBatch{.productName = name,
                    .totalQuantity = quantity,
                    .remainingQuantity = quantity,
                    .sourceId = source,
                    .costPrice = cost,
                    .createdAt = at,
                    .updatedAt = at};
}

// The device's own road of a deletion: the row marked deleted, stamped now.
template <class Row>
void markDeleted(Row& row) {
  row.deleted = true;
  row.deletedAt = DateTime::now();
  row.updatedAt = *row.deletedAt;
}

class OwnerDevicesAndADeletedItem : public ::testing::Test {
 protected:
  SimDevice& first() { return world.ownerDevice(0); }
  SimDevice& second() { return world.ownerDevice(1); }

  // A run of the owner's device `index`, holding the owner's slot.
  void syncOn(int index) {
    world.handOverSlot(index);
    SimDevice& device = world.ownerDevice(index);
    const int before = device.successfulRuns;
    device.startSync();
    ASSERT_TRUE(waitUntil([&] { return !device.isSyncing(); }, std::chrono::seconds(120)));
    ASSERT_GT(device.successfulRuns, before) << device.profile().name.toStdString();
  }

  Stock cloudStock(const QString& name) {
    const QString owner = world.ownerO.uid;
    CloudService& cloud = first().cloud();
    return stockOf(runTask(cloud.pullItems(owner, SyncService::_epoch())).records,
                   runTask(cloud.pullStockBatches(owner, SyncService::_epoch())).records, name);
  }
  static Stock deviceStock(SimDevice& device, const QString& name) {
    return stockOf(device.store().loadItems(), device.store().loadStockBatches(), name);
  }

  // The cloud and both devices hold `quantity` of the product in one live item and its batches.
  void expectEverywhere(const QString& name, double quantity) {
    const std::pair<const char*, Stock> sides[] = {{"cloud", cloudStock(name)},
                                                   {"first device", deviceStock(first(), name)},
                                                   {"second device", deviceStock(second(), name)}};
    for (const auto& [side, stock] : sides) {
      EXPECT_TRUE(stock.liveItems == 1 && std::abs(stock.item - quantity) < 1e-6 &&
                  std::abs(stock.batches - quantity) < 1e-6)
          << name.toStdString() << " on the " << side << ": " << stock.liveItems
          << " live items, item " << stock.item << ", batches " << stock.batches << ", expected "
          << quantity;
    }
  }

  HarnessWorld world;
};

// The first device renames the product of a purchase row (its batches go, the old item is
// deleted, a new item is made) while the second, offline, buys 10 more of it.
TEST_F(OwnerDevicesAndADeletedItem, StockBoughtWhileTheOtherDeviceRenamedItKeepsALiveItem) {
  const DateTime start = DateTime::now();
  Item hinge{.name = kHinge, .quantity = 20, .price = 9, .createdAt = start, .updatedAt = start};
  StockBatch bought = batchOf(kHinge, 20, QStringLiteral("p1::1"), 5, start);
  first().store().upsertItem(hinge);
  first().store().upsertStockBatch(bought);
  ASSERT_NO_FATAL_FAILURE(syncOn(0));
  ASSERT_NO_FATAL_FAILURE(syncOn(1));

  StockBatch more = batchOf(kHinge, 10, QStringLiteral("p2::1"), 6, DateTime::now());
  second().store().upsertStockBatch(more);
  for (Item held : second().store().loadItems()) {
    if (held.itemId != hinge.itemId) continue;
    held.quantity = 30;
    held.updatedAt = DateTime::now();
    second().store().upsertItem(held);
  }

  markDeleted(bought);
  first().store().upsertStockBatch(bought);
  hinge.quantity = 0;
  markDeleted(hinge);
  first().store().upsertItem(hinge);
  const DateTime renamedAt = DateTime::now();
  StockBatch moved = batchOf(kRenamed, 20, QStringLiteral("p1::1"), 5, renamedAt);
  first().store().upsertStockBatch(moved);
  Item renamed{
      .name = kRenamed, .quantity = 20, .price = 9, .createdAt = renamedAt, .updatedAt = renamedAt};
  first().store().upsertItem(renamed);
  ASSERT_NO_FATAL_FAILURE(syncOn(0));

  // The second device comes back; then each takes the other's rows.
  ASSERT_NO_FATAL_FAILURE(syncOn(1));
  ASSERT_NO_FATAL_FAILURE(syncOn(0));
  ASSERT_NO_FATAL_FAILURE(syncOn(1));

  expectEverywhere(kHinge, 10);
  expectEverywhere(kRenamed, 20);
}

// A product deleted earlier is bought again under its name: the device's new item, which reaches
// the cloud after the batches that bring the old one back, is the product's one live item.
TEST_F(OwnerDevicesAndADeletedItem, ANewItemOfADeletedProductIsItsOneLiveItem) {
  const DateTime start = DateTime::now();
  Item latch{.name = kLatch, .quantity = 5, .price = 4, .createdAt = start, .updatedAt = start};
  StockBatch firstFive = batchOf(kLatch, 5, QStringLiteral("p1::1"), 2, start);
  first().store().upsertItem(latch);
  first().store().upsertStockBatch(firstFive);
  ASSERT_NO_FATAL_FAILURE(syncOn(0));
  latch.quantity = 0;
  markDeleted(latch);
  first().store().upsertItem(latch);
  markDeleted(firstFive);
  first().store().upsertStockBatch(firstFive);
  ASSERT_NO_FATAL_FAILURE(syncOn(0));

  const DateTime later = DateTime::now();
  StockBatch sevenMore = batchOf(kLatch, 7, QStringLiteral("p3::1"), 3, later);
  first().store().upsertStockBatch(sevenMore);
  Item again{.name = kLatch, .quantity = 7, .price = 4, .createdAt = later, .updatedAt = later};
  first().store().upsertItem(again);
  ASSERT_NO_FATAL_FAILURE(syncOn(0));
  ASSERT_NO_FATAL_FAILURE(syncOn(1));
  ASSERT_NO_FATAL_FAILURE(syncOn(0));

  expectEverywhere(kLatch, 7);
  const QList<Item> cloudItems =
      runTask(first().cloud().pullItems(world.ownerO.uid, SyncService::_epoch())).records;
  for (const Item& item : cloudItems) {
    if (item.name != kLatch || item.deleted) continue;
    EXPECT_EQ(item.itemId, again.itemId);
  }
}

}  // namespace
