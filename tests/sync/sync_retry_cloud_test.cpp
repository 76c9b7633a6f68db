// A failed sync run retries by itself: with the gateway down a sale stays on the device, and once
// the gateway is back the retry (its timer fired by the test) sends it with no user action.
#include <gtest/gtest.h>

#include "backend/support/cloud_backend.h"
#include "backend/support/owner_session.h"
#include "support/sim_device.h"

namespace {

class SyncRetryTest : public ::testing::Test {
 protected:
  SyncRetryTest()
      : device(DeviceProfile{.name = QStringLiteral("desk"),
                             .ownerUid = owner.uid,
                             .email = owner.email,
                             .password = QString::fromLatin1(OwnerSession::kPassword)}) {}

  ~SyncRetryTest() override {
    // A failed assertion must not leave the gateway down for the tests after this one.
    if (gatewayDown) CloudBackend::get().startGateway();
  }

  bool runOnce() {
    const int before = device.successfulRuns;
    device.startSync();
    EXPECT_TRUE(waitUntil([&] { return !device.isSyncing(); }, std::chrono::seconds(120)));
    return device.successfulRuns > before;
  }
  bool saleInCloud(const QString& saleId) {
    const auto pulled = runTask(device.cloud().pullSales(owner.uid, SyncService::_epoch()));
    return std::any_of(pulled.records.begin(), pulled.records.end(),
                       [&](const Sale& sale) { return sale.saleId == saleId; });
  }

  OwnerSession owner;
  SimDevice device;
  bool gatewayDown = false;
};

TEST_F(SyncRetryTest, AFailedRunRetriesWithAGrowingDelayAndSendsTheSaleOnceTheGatewayIsBack) {
  ASSERT_TRUE(runOnce());
  Sale sale{.receiptNo = 7, .customerName = QStringLiteral("Walk-in")};
  device.store().upsertSale(sale);

  CloudBackend::get().stopGateway();
  gatewayDown = true;
  EXPECT_FALSE(runOnce());
  ASSERT_TRUE(device.retryTimer.isActive());
  // Still down when the first retry comes: the next one waits twice as long.
  device.retryTimer.fire();
  ASSERT_TRUE(waitUntil([&] { return device.retryTimer.isActive(); }, std::chrono::seconds(60)));
  EXPECT_EQ(device.retryTimer.delays,
            (QList<std::chrono::milliseconds>{std::chrono::seconds(5), std::chrono::seconds(10)}));
  // A sync the user asks for starts the delays again from the shortest.
  device.sync().restartRetryDelay();
  EXPECT_FALSE(runOnce());
  EXPECT_EQ(device.retryTimer.delays.last(), std::chrono::seconds(5));

  CloudBackend::get().startGateway();
  gatewayDown = false;
  EXPECT_FALSE(saleInCloud(sale.saleId));
  device.retryTimer.fire();
  ASSERT_TRUE(waitUntil([&] { return !device.sync().isRunning() && saleInCloud(sale.saleId); },
                        std::chrono::seconds(60)));
  // A completed run ends the retries.
  EXPECT_FALSE(device.retryTimer.isActive());
}

TEST(SyncRetryDelay, GrowsFromFiveSecondsToFiveMinutes) {
  using std::chrono::seconds;
  const QList<std::pair<int, std::chrono::milliseconds>> cases = {
      {1, seconds(5)},   {2, seconds(10)},  {3, seconds(20)},  {4, seconds(40)},
      {5, seconds(80)},  {6, seconds(160)}, {7, seconds(300)}, {8, seconds(300)},
      {50, seconds(300)}};
  for (const auto& [failures, delay] : cases) {
    EXPECT_EQ(SyncService::retryDelay(failures), delay) << failures;
  }
}

}  // namespace
