// What a run owes and asks for, against the test backend: the owner's settings stay owed until a
// push notes them, whatever moved the folder's push mark; and what a discard asks for while a
// run waits for the cloud (rows owed, a pull again) outlasts that run.
#include "services/sync/owed_rows.h"
#include "state/unsent_changes.h"
#include "support/sync_cloud_fixture.h"

namespace {

class OwedRowsRunTest : public SyncCloudTest {
 protected:
  void changeSettingsAt(const DateTime& at) {
    store().saveUserSetting(owner.uid, QStringLiteral("settings_local_updated_at"),
                            at.toCloudText());
  }
  RowIdsByTable owed() { return OwedRows::load(store(), owner.uid); }
};

// A settings change made on a device that never pushed settings, then runs of a sign-in that may
// not send them moving the folder's push mark past it: the owner's next run sends them, once.
TEST_F(OwedRowsRunTest, TheOwnersFirstSettingsChangeIsOwedPastThePushMark) {
  ASSERT_TRUE(syncNow());
  changeSettingsAt(DateTime::now());
  store().saveAppSetting(SyncService::pushMarkKey(owner.uid),
                         DateTime::now().addSeconds(600).toCloudText());
  ASSERT_TRUE(syncNow());
  EXPECT_EQ(state.settingsPushes.size(), 1) << "the change was passed over";
  ASSERT_TRUE(syncNow());
  EXPECT_EQ(state.settingsPushes.size(), 1) << "sent again once noted";
}

// A discard made while the run waits for the cloud (here, during its pull): the pull-again mark
// it asked for and the rows it made owed stay for the next run, which then does both.
TEST_F(OwedRowsRunTest, ADiscardMadeWhileARunWaitsKeepsItsPullAndItsOwedRows) {
  Party kept = party(QStringLiteral("kept"), DateTime::now());
  store().upsertParty(kept);
  ASSERT_TRUE(syncNow());
  const DateTime askedFrom = DateTime::now().addSeconds(-3600);
  const RowIdsByTable putBack{{Party::schema().name(), {kept.id}}};
  bool discarded = false;
  access.duringPull = [&] {
    if (discarded) return;
    discarded = true;
    store().runInTransaction([&] {
      OwedRows::add(store(), owner.uid, putBack);
      SyncService::pullAgainFrom(store(), owner.uid, askedFrom);
    });
  };
  ASSERT_TRUE(syncNow());
  ASSERT_TRUE(discarded);
  const std::optional<QString> mark = setting(SyncService::pullAgainKey(owner.uid));
  ASSERT_TRUE(mark) << "the run removed a mark it never read";
  EXPECT_EQ(SyncService::pullAgainTime(mark), askedFrom);
  EXPECT_EQ(owed(), putBack) << "the run wrote over the rows the discard made owed";

  // The next run pushes the owed party, reads again from the mark, and clears both.
  access.duringPull = {};
  ASSERT_TRUE(syncNow());
  EXPECT_FALSE(setting(SyncService::pullAgainKey(owner.uid)));
  EXPECT_TRUE(owed().isEmpty());
}

// Owed rows the store no longer holds (a discard's undo removed what its change had added) are
// owed no more after the next push; an owner's wipe takes the owed list and the mark with it.
TEST_F(OwedRowsRunTest, OwedRowsThatAreGoneAreDroppedAndAWipeTakesTheRest) {
  Party party1 = party(QStringLiteral("one"), DateTime::now());
  store().upsertParty(party1);
  ASSERT_TRUE(syncNow());
  OwedRows::add(
      store(), owner.uid,
      {{Party::schema().name(), {party1.id, 987654}}, {StockBatch::schema().name(), {987655}}});
  ASSERT_TRUE(syncNow());
  EXPECT_TRUE(owed().isEmpty()) << "still owed: " << owed().size() << " tables";

  OwedRows::add(store(), owner.uid, {{Party::schema().name(), {party1.id}}});
  SyncService::pullAgainFrom(store(), owner.uid, DateTime::now());
  runTask(store().clearOwnerData(owner.uid));
  EXPECT_FALSE(setting(OwedRows::settingKey(owner.uid)));
  EXPECT_FALSE(setting(SyncService::pullAgainKey(owner.uid)));
}

// A discard of a change another sign-in left unsent, which had added a party with its balance
// entry: the discard owes the rows it wrote, the balance entry among them. Balance entries go
// whole in every push, so the next run settles every one the discard owed, the removed one too.
TEST_F(OwedRowsRunTest, TheBalanceEntriesADiscardOwedAreOwedNoMoreAfterASync) {
  const QString ended = QStringLiteral("qr_ended");
  Party kept = party(QStringLiteral("kept"), DateTime::now());
  store().upsertParty(kept);
  store().savePartyBalances({{kept.partyId, 4}});
  ASSERT_TRUE(syncNow());

  Party added = party(QStringLiteral("added"), DateTime::now());
  BusinessMutationOutbox row{.ownerUid = owner.uid,
                             .actorUid = ended,
                             .commandType = QStringLiteral("party.create"),
                             .touchedEntitiesJson = QStringLiteral("[\"party:added\"]")};
  row.localChanges = store().recordLocalChanges([&] {
    store().upsertParty(added);
    store().savePartyBalances({{kept.partyId, 4}, {added.partyId, 0}});
  });
  store().upsertBusinessMutation(row);
  ASSERT_EQ(UnsentChanges::discardLeftBy(owner.uid, ended, row.commandUuid),
            UnsentChanges::DiscardOutcome::discarded);
  ASSERT_TRUE(owed().contains(PartyBalanceEntry::schema().name()));

  ASSERT_TRUE(syncNow());
  EXPECT_TRUE(owed().isEmpty()) << "still owed: " << owed().keys().join(u',').toStdString();
}

}  // namespace
