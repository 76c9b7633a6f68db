// What a sync run hands back to the business state: the rows it merged, re-read by key, and
// the delayed run after a save.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "services/sync/merged_keys.h"
#include "state/support/state_fixture.h"

namespace {

// Runs the event loop until `done` holds or `ms` have passed; gives whether it holds.
template <class Done>
bool waitFor(Done done, qint64 ms) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so one that already holds returns at once. Each pass
  // handles pending events for up to 20 ms, which lets timers and queued calls run while the test
  // waits.
  while (!done() && timer.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // Asked once more after the loop, so a condition that came true in a last pass ending beyond the
  // limit still counts.
  return done();
}

// Each live item becomes "id=name", such as "i-bolt=Hex Bolt", so a missed rename fails a
// comparison just as a missing row does. Sorting makes the comparison independent of list order.
QStringList liveIds(const QList<Item>& items) {
  QStringList ids;
  for (const Item& item : items) {
    if (!item.deleted) ids << item.itemId + QLatin1Char('=') + item.name;
  }
  ids.sort();
  return ids;
}

// The same for any row type with a `deleted` flag; the caller says what identifies a row. Order is
// dropped here too, so a test about order must read the list itself.
template <class T, class KeyOf>
QStringList liveKeys(const QList<T>& rows, KeyOf keyOf) {
  QStringList keys;
  for (const T& row : rows) {
    if (!row.deleted) keys << keyOf(row);
  }
  keys.sort();
  return keys;
}

}  // namespace

// Starts each test with the owner bound and a small book held both in the store and in the state.
// Most tests then write to the store directly, which the state does not notice, note the written
// keys in `merged`, and pass them to refreshRowsFromStore to see what the state picks up.
class SyncRefreshTest : public StateTest {
 protected:
  void SetUp() override {
    // The base set-up comes first: it resets the singletons, wires the doubles and opens the store
    // that the lines below rely on.
    StateTest::SetUp();
    bindOwner();
    // The rows below name no owner, so the scope has to be set before they are written.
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
    // The upserts reach only the store. This load brings them into the state, so versions and
    // balances a test reads first already include them.
    state().refreshLocalState();
  }

  // Stores rows as a sync merge would and notes their keys.
  MergedKeys merged;
  // Notes the key only; storing the row is up to the test. QLatin1String keeps a pointer to the
  // characters instead of copying them, so pass a string literal as the table.
  void note(const char* table, const QString& key) { merged.add(QLatin1String(table), key); }
};

TEST_F(SyncRefreshTest, MergedRowsReplaceHeldOnesJoinTheListsAndTheirIndexes) {
  // Read after the load in SetUp, so the differences checked below come from the refresh.
  const qint64 employeesBefore = state().employeesVersion.value();
  const qint64 itemsBefore = state().itemsVersion.value();
  const qint64 partiesBefore = state().partyListVersion.value();

  // Another device renamed one item, deleted the other, added a third and a purchase with a
  // second line for the same party; a price arrived; a deleted item this device never held
  // arrived too.
  Item renamed = store().loadRowsByKey<Item>({QStringLiteral("i-bolt")}).value(0);
  renamed.name = QStringLiteral("Hex Bolt");
  renamed.quantity = 6;
  store().upsertItem(renamed);
  Item gone = store().loadRowsByKey<Item>({QStringLiteral("i-nut")}).value(0);
  gone.deleted = true;
  store().upsertItem(gone);
  Item washer{.itemId = QStringLiteral("i-washer"), .name = QStringLiteral("Washer")};
  store().upsertItem(washer);
  // Stored already deleted, and never held by the state before.
  Item ghost{.itemId = QStringLiteral("i-ghost"), .name = QStringLiteral("Ghost"), .deleted = true};
  store().upsertItem(ghost);
  Purchase second{.purchaseId = QStringLiteral("pu2"),
                  .partyName = QStringLiteral("Mills"),
                  .partyId = QStringLiteral("p1")};
  second.lines = {PurchaseLine({.lineId = QStringLiteral("l2"),
                                .product = QStringLiteral("Washer"),
                                .quantity = 3,
                                .price = 5})};
  store().upsertPurchase(second);
  QList<CustomerItemPrice> prices{CustomerItemPrice{.priceId = QStringLiteral("pr1"),
                                                    .customerKey = QStringLiteral("RETAIL"),
                                                    .itemId = QStringLiteral("i-washer"),
                                                    .itemName = QStringLiteral("Washer"),
                                                    .price = 7}};
  store().upsertCustomerItemPrices(prices);
  for (const char* id : {"i-bolt", "i-nut", "i-washer", "i-ghost"}) {
    note("items", QString::fromLatin1(id));
  }
  note("purchases", QStringLiteral("pu2"));
  note("customer_item_prices", QStringLiteral("pr1"));
  // The store already has pu2 here, but the state has not re-read it, so this is still the balance
  // without the 3 x 5 = 15 of the second purchase.
  const double balanceBefore = state().partyBalance(QStringLiteral("p1"));

  state().refreshRowsFromStore(merged);

  EXPECT_EQ(liveIds(state().items()),
            (QStringList{QStringLiteral("i-bolt=Hex Bolt"), QStringLiteral("i-washer=Washer")}));
  // The name index follows the rename; the deleted item is held, marked, not found by name.
  ASSERT_GE(state()._findItemIndex(QStringLiteral("hex bolt")), 0);
  // The seeded quantity was 4, so 6 shows that the index leads to the replaced row. The two
  // lookups differ in case, and both must find it.
  EXPECT_EQ(state().items()[state()._findItemIndex(QStringLiteral("Hex Bolt"))].quantity, 6);
  EXPECT_EQ(state()._findItemIndex(QStringLiteral("Bolt")), -1);
  EXPECT_EQ(state()._findItemIndex(QStringLiteral("Nut")), -1);
  EXPECT_EQ(state()._findItemIndex(QStringLiteral("Ghost")), -1);
  EXPECT_EQ(state().customerItemPrice(QStringLiteral("RETAIL"), QStringLiteral("i-washer")), 7);
  EXPECT_EQ(state().purchases().size(), 2);
  EXPECT_GT(state().partyBalance(QStringLiteral("p1")), balanceBefore);

  // Four item keys were merged, yet the version goes up by one: a refresh counts once per list,
  // not once per row.
  EXPECT_EQ(state().itemsVersion.value(), itemsBefore + 1);
  // No party key was noted; the merged purchase naming p1 is enough to require a rise. Employees
  // had no merged key and must stay as they were.
  EXPECT_GT(state().partyListVersion.value(), partiesBefore);
  EXPECT_EQ(state().employeesVersion.value(), employeesBefore);

  // What the re-read holds is what a full reload gives.
  const QStringList items = liveIds(state().items());
  // Taken as separate lists before the reload, which refills what the state holds.
  const QStringList purchases =
      liveKeys(state().purchases(), [](const Purchase& p) { return p.purchaseId; });
  const double balance = state().partyBalance(QStringLiteral("p1"));
  state().refreshLocalState();
  EXPECT_EQ(liveIds(state().items()), items);
  EXPECT_EQ(liveKeys(state().purchases(), [](const Purchase& p) { return p.purchaseId; }),
            purchases);
  EXPECT_EQ(state().partyBalance(QStringLiteral("p1")), balance);
}

TEST_F(SyncRefreshTest, NewRowsOfNewestFirstListsGoInCreationOrderAndOtherOwnersStayOut) {
  Employee older{.employeeId = QStringLiteral("w0"),
                 .name = QStringLiteral("Older"),
                 .createdAt = DateTime::local(2020, 1, 1)};
  store().upsertEmployee(older);
  Employee newest{.employeeId = QStringLiteral("w2"), .name = QStringLiteral("Newest")};
  store().upsertEmployee(newest);
  // w9 is written under another owner's scope, and the scope is put back before the refresh.
  store().setScope(QStringLiteral("someone-else"));
  Employee foreign{.employeeId = QStringLiteral("w9"), .name = QStringLiteral("Not mine")};
  store().upsertEmployee(foreign);
  store().setScope(kOwner);
  // Two of these keys must add nothing: w9 belongs to another owner and "missing" has no row at
  // all.
  for (const char* id : {"w0", "w2", "w9", "missing"}) note("employees", QString::fromLatin1(id));

  state().refreshRowsFromStore(merged);

  QStringList order;
  for (const Employee& e : state().employees()) order << e.employeeId;
  // The place comes from creation time, not from arrival. Putting w0 and then w2 at the front of
  // the held w1 would give w2, w0, w1; appending them would give w1, w0, w2.
  EXPECT_EQ(order, (QStringList{QStringLiteral("w2"), QStringLiteral("w1"), QStringLiteral("w0")}));
  state().refreshLocalState();
  QStringList reloaded;
  for (const Employee& e : state().employees()) reloaded << e.employeeId;
  EXPECT_EQ(reloaded, order);
}

TEST_F(SyncRefreshTest, NothingMergedOrNoOwnerBoundChangesNothing) {
  const qint64 items = state().itemsVersion.value();
  state().refreshRowsFromStore(MergedKeys{});
  EXPECT_EQ(state().itemsVersion.value(), items);

  note("items", QStringLiteral("i-bolt"));
  state().unbindUser();
  state().refreshRowsFromStore(merged);
  // Compared with the value from before unbindUser, so neither the unbinding nor the refresh may
  // raise it.
  EXPECT_EQ(state().itemsVersion.value(), items);
}

// The run after a save waits 3 seconds, and a later save does not cancel an earlier one.
TEST_F(SyncRefreshTest, ASaveStartsOneDelayedRunPerCallForTheSessionOwner) {
  session.qrUser = false;
  session.userId = kOwner;
  QElapsedTimer elapsed;
  elapsed.start();
  state().scheduleSyncAfterSave();
  // A condition that never holds turns waitFor into a pause of one second during which timers can
  // still fire.
  waitFor([] { return false; }, 1000);
  state().scheduleSyncAfterSave();
  EXPECT_TRUE(sync.started.isEmpty());
  // The calls were about a second apart, so the runs are due near 3 and 4 seconds. The 6000 is a
  // ceiling; the wait ends as soon as the run appears.
  ASSERT_TRUE(waitFor([&] { return sync.started.size() == 1; }, 6000));
  // Not long before the 3 seconds: coarse timers may fire up to 5% early, and a loaded
  // machine blurs the edge further.
  EXPECT_GE(elapsed.elapsed(), 2500);
  // Must stop the test on failure, as the lines below index into the list.
  ASSERT_TRUE(waitFor([&] { return sync.started.size() == 2; }, 6000));
  EXPECT_EQ(sync.started[0].owner, kOwner);
  EXPECT_FALSE(sync.started[0].forceFullPull);

  // Offline, nothing is scheduled.
  sync.started.clear();
  state().initOfflineMode();
  state().scheduleSyncAfterSave();
  // Longer than the 3 second delay, so a run scheduled by mistake would have shown up by now.
  waitFor([] { return false; }, 3500);
  EXPECT_TRUE(sync.started.isEmpty());
}

// A purchase row's stock-in that a sync brought from another device is the row's earlier stock:
// saving the row here again reverses it, once.
TEST_F(SyncRefreshTest, AMergedStockInOfAPurchaseRowIsReversedWhenTheRowIsSavedAgain) {
  permissions.granted.insert(QStringLiteral("purchases.update"));
  // Source pu1 and line l1 tie this movement to the purchase row from SetUp, with the same
  // quantity of 2.
  QList<StockMovement> rows{StockMovement{.movementId = QStringLiteral("m-cloud-in"),
                                          .ownerUid = kOwner,
                                          .productName = QStringLiteral("Bolt"),
                                          .type = StockMovementType::stockIn,
                                          .sourceType = StockMovementSourceType::purchase,
                                          .sourceId = QStringLiteral("pu1"),
                                          .sourceLineId = QStringLiteral("l1"),
                                          .quantity = 2}};
  store().upsertStockMovements(rows);
  note("stock_movements", QStringLiteral("m-cloud-in"));
  state().refreshRowsFromStore(merged);

  // Counts afresh on each call, so it sees movements added by the latest save.
  const auto reversalsOfCloudStockIn = [this] {
    int n = 0;
    for (const StockMovement& m : state().stockMovements()) {
      n += m.reversesMovementId == QStringLiteral("m-cloud-in") ? 1 : 0;
    }
    return n;
  };
  // The first save, to 3, must reverse the merged stock-in of 2. The second, to 4, must find it
  // already reversed and leave the count at 1; another reversal would take the same 2 out of stock
  // twice.
  for (double quantity : {3.0, 4.0}) {
    state().addOrUpdateItemFromPurchase(
        QStringLiteral("General"), DateTime::local(2026, 3, 1, 10, 0), QStringLiteral("l1"),
        QStringLiteral("Bolt"), 10, QStringLiteral("pu1"), quantity, std::nullopt);
    EXPECT_EQ(reversalsOfCloudStockIn(), 1) << quantity;
  }
}
