// The delayed sync run after a save.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "state/support/state_fixture.h"

namespace {

// Runs the event loop until `done` holds or `ms` have passed; gives whether it holds.
template <class Done>
bool waitFor(Done done, qint64 ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

}  // namespace

class SyncRefreshTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    store().setScope(kOwner);
    Item bolt{.itemId = QStringLiteral("i-bolt"), .name = QStringLiteral("Bolt"), .quantity = 4};
    Item nut{.itemId = QStringLiteral("i-nut"), .name = QStringLiteral("Nut"), .quantity = 9};
    store().upsertItem(bolt);
    store().upsertItem(nut);
    Party party{.partyId = QStringLiteral("p1"), .name = QStringLiteral("Mills")};
    store().upsertParty(party);
    Purchase purchase{.purchaseId = QStringLiteral("pu1"),
                      .partyName = QStringLiteral("Mills"),
                      .partyId = QStringLiteral("p1")};
    purchase.lines = {PurchaseLine({.lineId = QStringLiteral("l1"),
                                    .product = QStringLiteral("Bolt"),
                                    .quantity = 2,
                                    .price = 10})};
    store().upsertPurchase(purchase);
    Employee worker{.employeeId = QStringLiteral("w1"), .name = QStringLiteral("Worker")};
    store().upsertEmployee(worker);
    state().refreshLocalState();
  }
};

// The run after a save waits 3 seconds, and a later save does not cancel an earlier one.
TEST_F(SyncRefreshTest, ASaveStartsOneDelayedRunPerCallForTheSessionOwner) {
  session.qrUser = false;
  session.userId = kOwner;
  QElapsedTimer elapsed;
  elapsed.start();
  state().scheduleSyncAfterSave();
  waitFor([] { return false; }, 1000);
  state().scheduleSyncAfterSave();
  EXPECT_TRUE(sync.started.isEmpty());
  ASSERT_TRUE(waitFor([&] { return sync.started.size() == 1; }, 6000));
  // Coarse timers may fire up to 5% early.
  EXPECT_GE(elapsed.elapsed(), 2850);
  ASSERT_TRUE(waitFor([&] { return sync.started.size() == 2; }, 6000));
  EXPECT_EQ(sync.started[0].owner, kOwner);
  EXPECT_FALSE(sync.started[0].forceFullPull);

  // Offline, nothing is scheduled.
  sync.started.clear();
  state().initOfflineMode();
  state().scheduleSyncAfterSave();
  waitFor([] { return false; }, 3500);
  EXPECT_TRUE(sync.started.isEmpty());
}
