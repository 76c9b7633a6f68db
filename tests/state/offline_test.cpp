// The offline guest joining a cloud account, and the reset of all data.
#include <gtest/gtest.h>

#include "state/reset_all_data_result.h"
#include "state/support/state_fixture.h"

// Takes a guest's local rows through a sign-in to a cloud account, and takes the data reset
// through guest, offline owner, online owner and staff. Outcomes are steered by fixture fields
// such as cloud.ownedData, sync.online and clock.current, which have to be set before the call
// that depends on them. A sign-in sets session.userId, calls bindUser and then runs the event loop
// before results are read. Row counts go through itemsOf, which points the store at one owner and
// then back at the bound one.
class OfflineTest : public StateTest {
 protected:
  // A guest with one item of its own.
  QString startGuestWithData() {
    // Has to come first: it sets the owner uid that is dereferenced on the next line and stamped
    // on the item.
    state().initOfflineMode();
    const QString guest = *state().ownerUid();
    Item item{.ownerUid = guest, .name = QStringLiteral("Guest item")};
    store().upsertItem(item);
    return guest;
  }
  qsizetype itemsOf(const QString& owner) {
    store().setScope(owner);
    const qsizetype n = store().loadItems().size();
    // The scope is shared by the whole test, so it goes back to the bound owner; left on another
    // one, later loads would read the wrong rows.
    store().setScope(state().ownerUid());
    return n;
  }
};

TEST_F(OfflineTest, GuestRowsMoveOnlyIntoAnEmptyCloudAccount) {
  const QString guest = startGuestWithData();
  // Planted so that the nullopt check below shows the mark being removed; without it that check
  // would pass on an empty store.
  store().saveAppSetting(QStringLiteral("sync_last_at_") + kOwner, QStringLiteral("x"));
  cloud.ownedData = false;
  session.userId = kOwner;
  state().bindUser(kOwner);
  processEvents();
  EXPECT_EQ(itemsOf(kOwner), 1);
  EXPECT_EQ(itemsOf(guest), 0);
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("sync_last_at_") + kOwner), std::nullopt);
  EXPECT_FALSE(state().pendingGuestOwnerUid().has_value());
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("offline_mode")), QStringLiteral("false"));
}

TEST_F(OfflineTest, ACloudAccountWithDataKeepsTheGuestRowsApart) {
  const QString guest = startGuestWithData();
  cloud.ownedData = true;
  session.userId = kOwner;
  state().bindUser(kOwner);
  processEvents();
  EXPECT_EQ(itemsOf(guest), 1);
  EXPECT_EQ(itemsOf(kOwner), 0);
  EXPECT_FALSE(state().pendingGuestOwnerUid().has_value());
}

TEST_F(OfflineTest, AFailedQuestionKeepsTheGuestPending) {
  const QString guest = startGuestWithData();
  // An empty optional is no answer, unlike false: the guest's rows stay where they are and the
  // guest stays pending.
  cloud.ownedData.reset();
  session.userId = kOwner;
  state().bindUser(kOwner);
  processEvents();
  EXPECT_EQ(state().pendingGuestOwnerUid(), guest);
  EXPECT_EQ(itemsOf(guest), 1);
}

TEST_F(OfflineTest, ResetResultsOfflineOnlineAndAsGuest) {
  const QString guest = startGuestWithData();
  const ResetAllDataResult asGuest = runTask(state().resetAllData());
  EXPECT_FALSE(asGuest.cloudDeleted);
  EXPECT_FALSE(asGuest.cloudResetPending);
  EXPECT_TRUE(cloud.deletedOwners.isEmpty());
  EXPECT_EQ(itemsOf(guest), 0);
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("offline_mode")), QStringLiteral("true"));
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("offline_owner_uid")), guest);
  // Leaves the guest session, so the next two resets run as the bound owner.
  state().exitOfflineModeSession();

  bindOwner();
  permissions.tenantOwner = true;
  sync.online = false;
  clock.current = DateTime::local(2026, 3, 10, 9, 0);
  const ResetAllDataResult offline = runTask(state().resetAllData());
  EXPECT_FALSE(offline.cloudDeleted);
  EXPECT_TRUE(offline.cloudResetPending);
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("pending_cloud_reset_at_") + kOwner),
            clock.current.toUtc().toIso8601());

  sync.online = true;
  cloud.resetMark = DateTime::utc(2026, 3, 10, 9, 30);
  const ResetAllDataResult online = runTask(state().resetAllData());
  EXPECT_TRUE(online.cloudDeleted);
  EXPECT_FALSE(online.cloudResetPending);
  // The mark is the cloud's 09:30 UTC and not clock.current, which still stands at 09:00 local
  // time.
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("sync_last_at_") + kOwner),
            cloud.resetMark->toIso8601());
}

TEST_F(OfflineTest, ResetWipesOnlyThisOwnerAndHoldsTheSyncLock) {
  bindOwner();
  store().saveAppSetting(QStringLiteral("business_mutation_device_id"), QStringLiteral("dev-1"));
  Item other{.ownerUid = QStringLiteral("other"), .name = QStringLiteral("Theirs")};
  store().setScope(QStringLiteral("other"));
  store().upsertItem(other);
  store().saveUserSetting(QStringLiteral("other"), QStringLiteral("app_name"), QStringLiteral("B"));
  store().setScope(kOwner);
  Item mine{.ownerUid = kOwner, .name = QStringLiteral("Mine")};
  store().upsertItem(mine);
  store().saveUserSetting(kOwner, QStringLiteral("app_name"), QStringLiteral("A"));
  bool lockedDuringDelete = false;
  // Sampled inside the delete, because the lock is free again by the time runTask returns.
  cloud.duringDelete = [&] { lockedDuringDelete = sync.lock.isLocked(); };

  runTask(state().resetAllData());
  EXPECT_TRUE(lockedDuringDelete);
  EXPECT_FALSE(sync.lock.isLocked());
  EXPECT_EQ(itemsOf(kOwner), 0);
  EXPECT_EQ(itemsOf(QStringLiteral("other")), 1);
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("app_name")), std::nullopt);
  EXPECT_EQ(store().loadUserSetting(QStringLiteral("other"), QStringLiteral("app_name")),
            QStringLiteral("B"));
  EXPECT_EQ(store().loadAppSetting(QStringLiteral("business_mutation_device_id")),
            QStringLiteral("dev-1"));

  bindStaff();
  expectError<StateError>([&] { runTask(state().resetAllData()); },
                          QStringLiteral("Reset All Data is restricted to the tenant owner"));
}
