// The core of the business state: versioned caches, counters, the all-or-nothing write, binding
// and the offline guest.
#include <gtest/gtest.h>

#include "services/batch_query_service.h"
#include "state/support/state_fixture.h"

namespace {
// Makes every insert into `table` fail, as a full disk or a broken file would.
void refuseInserts(LocalDatabase& db, const QString& table) {
  // Both %1 are filled by the one arg call: the trigger's name and the quoted table. ABORT undoes
  // only the failing insert, so anything written earlier in the same transaction is left for the
  // caller to roll back.
  db.database().execute(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE INSERT ON \"%1\" "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                            .arg(table));
}
}  // namespace

TEST(VersionedCacheTest, RebuildsAtMostOncePerCounterMove) {
  VersionCounter a;
  VersionCounter b;
  int builds = 0;
  // The builder returns ten times its run number, so each value shows which build it came from: 10
  // is the first, 20 the second.
  VersionedCache<int> cache({&a, &b}, [&] { return ++builds * 10; });
  EXPECT_EQ(cache.value(), 10);
  EXPECT_EQ(cache.value(), 10);
  EXPECT_EQ(builds, 1);
  // Moving either of the two counters is enough to make the held value stale.
  b.raise();
  EXPECT_EQ(cache.value(), 20);
  EXPECT_EQ(cache.value(), 20);
  EXPECT_EQ(builds, 2);

  // A seeded value is served without running the builder, until a counter moves; the next read
  // then builds for the third time and gives 30.
  cache.seed(7);
  EXPECT_EQ(cache.value(), 7);
  EXPECT_EQ(builds, 2);
  a.raise();
  EXPECT_EQ(cache.value(), 30);

  // Forces a rebuild although no counter has moved.
  cache.invalidate();
  EXPECT_EQ(cache.value(), 40);
  EXPECT_EQ(builds, 4);
}

TEST(ValueNotifierTest, NotifiesOnlyOnADifferentValue) {
  ValueNotifier<FontSettings> fonts;
  int heard = 0;
  QObject::connect(&fonts, &ChangeNotifier::changed, [&] { ++heard; });
  // Equal to the value already held, so no signal goes out and listeners are spared a needless
  // redraw.
  fonts.setValue(FontSettings{});
  EXPECT_EQ(heard, 0);
  fonts.setValue(FontSettings{.english = QStringLiteral("Lato")});
  EXPECT_EQ(heard, 1);
}

using CoreTest = StateTest;

TEST_F(CoreTest, StartsWithTheDefaultSettings) {
  AppState& s = state();
  EXPECT_EQ(s.appNameNotifier.value(), QStringLiteral("Quorvane"));
  EXPECT_EQ(s.fontSettingsNotifier.value(), FontSettings{});
  EXPECT_EQ(s.ledgerViewModeNotifier.value(), LedgerViewMode::detail);
  EXPECT_EQ(s.appLockSettingsNotifier.value(), AppLockSettings::disabled());
  EXPECT_EQ(s.appLockSettingsNotifier.value().kdf, QStringLiteral("pbkdf2-hmac-sha256"));
  EXPECT_EQ(s.appLockSettingsNotifier.value().iterations, 20000);
  EXPECT_EQ(s.appVersion, QString());
  // Each call uses up a number, so two calls in a row give 1 and 2.
  EXPECT_EQ(s.nextPaymentNumber(), 1);
  EXPECT_EQ(s.nextPaymentNumber(), 2);
  EXPECT_EQ(s.partyListVersion.value(), 0);
}

TEST_F(CoreTest, FailedWriteLeavesMemoryStoreCountersAndSyncUntouched) {
  bindOwner();
  // Only stock movements are refused. The setting saved first inside the block succeeds on its own
  // and can disappear only through the rollback.
  refuseInserts(db(), QStringLiteral("StockMovement"));
  const qint64 items = state().itemsVersion.value();
  const StockMovement movement{.productName = QStringLiteral("Bolt"), .quantity = 2};
  // The failing insert comes last on purpose: by then a setting is written, a counter move is
  // noted and a sync is requested, and all three have to be dropped.
  EXPECT_ANY_THROW(state()._allOrNothing([&] {
    store().saveUserSetting(kOwner, QStringLiteral("app_name"), QStringLiteral("Half"));
    state()._notifyItemsChanged();
    state()._requestCloudSync();
    state()._recordStockMovements({movement});
  }));
  EXPECT_TRUE(state().stockMovements().isEmpty());
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("app_name")), std::nullopt);
  EXPECT_EQ(state().itemsVersion.value(), items);
  EXPECT_TRUE(sync.started.isEmpty());
}

TEST_F(CoreTest, CountersAndSyncMoveOnlyAfterTheCommit) {
  bindOwner();
  const qint64 before = state().itemsVersion.value();
  // No counter holds -1, so a block that never ran would fail the check below.
  qint64 seenInside = -1;
  // Listeners told inside the block could read data that is later rolled back, so counter moves
  // and the sync wait for the commit. Two notices of the same kind end up as one move.
  state()._allOrNothing([&] {
    state()._notifyItemsChanged();
    state()._notifyItemsChanged();
    state()._requestCloudSync();
    seenInside = state().itemsVersion.value();
    EXPECT_TRUE(sync.started.isEmpty());
  });
  EXPECT_EQ(seenInside, before);
  EXPECT_EQ(state().itemsVersion.value(), before + 1);
  ASSERT_EQ(sync.started.size(), 1);
  EXPECT_EQ(sync.started[0].owner, kOwner);
}

TEST_F(CoreTest, MovementsAreStampedWithScopeAndMagnitude) {
  bindOwner();
  // The quantity is stored as a magnitude, with the type giving the direction: -3 becomes 3. The
  // owner is not set here and comes from the binding.
  state()._recordStockMovements({StockMovement{
      .productName = QStringLiteral("Bolt"), .type = StockMovementType::reversal, .quantity = -3}});
  ASSERT_EQ(state().stockMovements().size(), 1);
  EXPECT_EQ(state().stockMovements()[0].quantity, 3);
  EXPECT_EQ(state().stockMovements()[0].ownerUid, kOwner);
  // Reads from the store under the owner's scope, to show that the movement was saved and not just
  // held in memory.
  store().setScope(kOwner);
  EXPECT_EQ(store().loadStockMovements().size(), 1);

  state().unbindUser();
  state()._recordStockMovements({StockMovement{.productName = QStringLiteral("Nut")}});
  EXPECT_EQ(state().stockMovements().size(), 1);
}

TEST_F(CoreTest, ReversingASourceTwiceRecordsNothingTheSecondTime) {
  bindOwner();
  const StockMovement in{.productName = QStringLiteral("Bolt"),
                         .type = StockMovementType::stockIn,
                         .sourceType = StockMovementSourceType::purchase,
                         .sourceId = QStringLiteral("p1"),
                         .sourceLineId = QStringLiteral("l1"),
                         .quantity = 4};
  // Same purchase, another line: it must stay untouched while only l1 is reversed.
  const StockMovement other{.productName = QStringLiteral("Nut"),
                            .type = StockMovementType::stockIn,
                            .sourceType = StockMovementSourceType::purchase,
                            .sourceId = QStringLiteral("p1"),
                            .sourceLineId = QStringLiteral("l2"),
                            .quantity = 1};
  state()._recordStockMovements({in, other});
  // With a line id only that line's movement is reversed; the id is trimmed first, so " l1 " finds
  // l1.
  state()._recordStockMovementReversals(StockReversalReason::purchaseLineRemoved,
                                        QStringLiteral("p1"), StockMovementSourceType::purchase,
                                        QStringLiteral(" l1 "));
  ASSERT_EQ(state().stockMovements().size(), 3);
  const StockMovement& reversal = state().stockMovements()[2];
  EXPECT_EQ(reversal.type, StockMovementType::reversal);
  // The reversal names the movement it undoes. That link is what lets a later call recognise a
  // movement already reversed.
  EXPECT_EQ(reversal.reversesMovementId, in.movementId);
  EXPECT_EQ(reversal.note, QStringLiteral("Purchase line removed; reversing stock-in movement"));

  // Without a line id the whole purchase is meant. l1 already has its reversal, so only l2 gets
  // one and the list grows from 3 to 4. Reversing l1 again would take its stock out twice.
  state()._recordStockMovementReversals(StockReversalReason::purchaseDeleted, QStringLiteral("p1"),
                                        StockMovementSourceType::purchase);
  ASSERT_EQ(state().stockMovements().size(), 4);
  EXPECT_EQ(state().stockMovements()[3].reversesMovementId, other.movementId);
  state()._recordStockMovementReversals(StockReversalReason::purchaseDeleted, QStringLiteral("p1"),
                                        StockMovementSourceType::purchase);
  EXPECT_EQ(state().stockMovements().size(), 4);
}

TEST_F(CoreTest, BindingTheSameUserTwiceNeitherClearsNorSyncs) {
  session.userId = kOwner;
  // A blank id is no user and binds nobody.
  state().bindUser(QStringLiteral("   "));
  EXPECT_FALSE(state().ownerUid().has_value());

  state().bindUser(kOwner);
  EXPECT_EQ(state().ownerUid(), kOwner);
  EXPECT_EQ(store().currentOwnerUid(), kOwner);
  ASSERT_EQ(sync.started.size(), 1);
  // Taken after the first binding, so any move the second one causes would show.
  const qint64 items = state().itemsVersion.value();
  state().bindUser(kOwner);
  EXPECT_EQ(sync.started.size(), 1);
  EXPECT_EQ(state().itemsVersion.value(), items);
}

TEST_F(CoreTest, BindingReloadsFromTheEventLoopNotInsideTheCaller) {
  store().setScope(kOwner);
  Item item{.ownerUid = kOwner, .name = QStringLiteral("Bolt"), .quantity = 0};
  store().upsertItem(item);
  session.userId = kOwner;
  // The second argument, false, binds without starting a sync, as the last check confirms.
  state().bindUser(kOwner, false);
  // The item is already in the store, yet nothing is held until the event loop runs: the caller
  // must not count on loaded data right after binding.
  EXPECT_TRUE(state().items().isEmpty());
  processEvents();
  ASSERT_EQ(state().items().size(), 1);
  EXPECT_TRUE(sync.started.isEmpty());
}

// Sales are read here while batches and movements are read side by side on other connections:
// whichever of them fails, nothing of that load is taken.
TEST_F(CoreTest, AFailedStartUpLoadKeepsTheHeldSetAndTellsTheShell) {
  bindOwner();
  store().setScope(kOwner);
  Item item{.ownerUid = kOwner, .name = QStringLiteral("Bolt")};
  store().upsertItem(item);
  state().initializeFromStorage();
  ASSERT_EQ(state().items().size(), 1);
  EXPECT_FALSE(state().startupError().has_value());

  // Goes into the store only. A failed load that still took part of its data would show two items
  // instead of one.
  Item second{.ownerUid = kOwner, .name = QStringLiteral("Nut")};
  store().upsertItem(second);
  for (const QString table : {"Sale", "StockBatch", "StockMovement", "Item"}) {
    SCOPED_TRACE(table.toStdString());
    // With the table renamed, every query on it fails. It is renamed back at the end of each
    // round, so the next round again lacks just one table.
    db().database().execute(QStringLiteral("ALTER TABLE \"%1\" RENAME TO aside").arg(table));
    state().initializeFromStorage();
    EXPECT_EQ(state().items().size(), 1);
    EXPECT_TRUE(state().startupError().has_value());
    db().database().execute(QStringLiteral("ALTER TABLE aside RENAME TO \"%1\"").arg(table));
  }
  // All tables are back, so this load succeeds, picks up the second item and clears the error left
  // by the failed ones.
  state().initializeFromStorage();
  EXPECT_EQ(state().items().size(), 2);
  EXPECT_FALSE(state().startupError().has_value());
}

TEST_F(CoreTest, RefreshSetsReceiptCountersAndStoresOnlyNonNegativeBalances) {
  bindOwner();
  store().setScope(kOwner);
  // The highest stored receipt number is 7, so the next sale gets 8. No payment is stored, so
  // payments start at 1.
  Sale sale{.ownerUid = kOwner, .receiptNo = 7};
  store().upsertSale(sale);
  Party party{.partyId = QStringLiteral("p1"), .ownerUid = kOwner, .name = QStringLiteral("A")};
  store().upsertParty(party);
  // A stored balance below zero comes out of the refresh as 0.
  store().savePartyBalances({{QStringLiteral("p1"), -5}});
  state().refreshLocalState();
  EXPECT_EQ(state().workingSet().nextSaleNo, 8);
  EXPECT_EQ(state().workingSet().nextPaymentNo, 1);
  EXPECT_EQ(state().partyBalances().value(QStringLiteral("p1")), 0);
}

TEST_F(CoreTest, OfflineStartMakesAndKeepsOneGuestId) {
  EXPECT_TRUE(state().initOfflineMode());
  const QString guest = state().ownerUid().value_or(QString());
  EXPECT_TRUE(guest.startsWith(QStringLiteral("offline_")));
  // The same id is kept under three keys, and each of them must agree with the bound owner.
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("offline_owner_uid")), guest);
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("offline_user_id")), guest);
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("local_uid")), guest);
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("offline_mode")), QStringLiteral("true"));
  EXPECT_EQ(permissions.guestSessions, QStringList{guest});

  state().exitOfflineModeSession();
  EXPECT_FALSE(state().ownerUid().has_value());
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("offline_mode")), std::nullopt);
  // Leaving offline mode removes the mode flag but not the id, so the second start finds the same
  // guest. A new id would cut the guest off from the data saved under the old one.
  state().initOfflineMode();
  EXPECT_EQ(state().ownerUid(), guest);
}
