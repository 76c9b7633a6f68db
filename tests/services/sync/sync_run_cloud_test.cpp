// Sync runs of an owner's device against the test backend.
#include "backend/support/log_capture.h"
#include "services/backend/backend_errors.h"
#include "services/cloud/business_mutation_replay_exception.h"
#include "support/sync_cloud_fixture.h"

namespace {

// Far behind the cursor and push mark that a run stores, so a row with this time counts as new
// only by when the server received it.
const DateTime kOld = DateTime::utc(2021, 5, 1);

TEST_F(SyncCloudTest, TheFirstRunPullsEverythingAndALateRowArrivesInTheNextRun) {
  runTask(cloud.pushParties({party(QStringLiteral("a"), kOld)}));
  Party local = party(QStringLiteral("local"), DateTime::now());
  store().upsertParty(local);

  // Taken before the run so that the stored cursor can be compared with it.
  const DateTime before = DateTime::now();
  ASSERT_TRUE(syncNow());
  EXPECT_EQ(setting(SyncService::baselineDoneKey(owner.uid)), QStringLiteral("true"));
  const auto cursor = DateTime::parse(setting(SyncService::cursorKey(owner.uid)).value_or(""));
  ASSERT_TRUE(cursor);
  // The server's clock, within the span of the run on this machine.
  EXPECT_GE(*cursor, before.addSeconds(-5));
  EXPECT_TRUE(setting(SyncService::pushMarkKey(owner.uid)));
  // Equal sets prove both directions: "a" came down and "local" went up.
  EXPECT_EQ(localPartyIds(), cloudPartyIds());
  EXPECT_EQ(state.fullRefreshes, 1);

  // Written after the run with a device time far behind the cursor: the server's change time
  // still brings it.
  runTask(cloud.pushParties({party(QStringLiteral("late"), kOld)}));
  // This second run is no longer a full pull, so the row has to be found by comparing the server's
  // change time with the cursor.
  ASSERT_TRUE(syncNow());
  EXPECT_TRUE(localPartyIds().contains(owner.uid + QStringLiteral("-late")));
  ASSERT_FALSE(state.rowRefreshes.isEmpty());
  // A later run reports the changed ids by table instead of asking for a full refresh, and the ids
  // carry the owner's uid as a prefix.
  EXPECT_TRUE(state.rowRefreshes.last()
                  .byTable.value(QStringLiteral("parties"))
                  .contains(owner.uid + QStringLiteral("-late")));
}

TEST_F(SyncCloudTest, AnEditStampedByASlowClockIsStillPushed) {
  ASSERT_TRUE(syncNow());
  // This device's clock runs an hour behind the server: its edit and its own push mark carry
  // its time, far before the server's cursor.
  const DateTime slowNow = DateTime::now().addSeconds(-3600);
  // The mark is moved to 3660 seconds ago and the edit below is stamped 3600 seconds ago. The edit
  // is therefore 60 seconds after the mark but about an hour before the cursor. Choosing rows to
  // push by the cursor would skip it, so the two positions must stay separate.
  store().saveAppSetting(SyncService::pushMarkKey(owner.uid),
                         slowNow.addSeconds(-60).toCloudText());
  Party edited = party(QStringLiteral("slow"), slowNow);
  store().upsertParty(edited);
  ASSERT_TRUE(syncNow());
  EXPECT_TRUE(cloudPartyIds().contains(edited.partyId));
}

TEST_F(SyncCloudTest, AReadOnlyRunPullsAndMovesTheCursorButNeitherPushesNorReplays) {
  runTask(cloud.pushParties({party(QStringLiteral("remote"), kOld)}));
  Party local = party(QStringLiteral("local"), DateTime::now());
  store().upsertParty(local);
  // Both routes to the cloud are prepared, the changed row and its outbox command, so that the run
  // can be shown to use neither.
  const BusinessMutationOutbox row =
      outboxRow(QStringLiteral("party.create"), {{QStringLiteral("partyId"), local.partyId}});
  // A slot taken by another device is what makes this run read-only; the run itself still
  // succeeds.
  slot.current = DeviceSlotState::taken(QStringLiteral("Front desk"));

  ASSERT_TRUE(syncNow());
  EXPECT_TRUE(localPartyIds().contains(owner.uid + QStringLiteral("-remote")));
  EXPECT_FALSE(cloudPartyIds().contains(local.partyId));
  EXPECT_EQ(outbox(row.commandUuid)->status, BusinessMutationStatus::pending);
  EXPECT_TRUE(cloud.argumentsOf(QStringLiteral("apply_mutation")).isEmpty());
  EXPECT_TRUE(setting(SyncService::cursorKey(owner.uid)));
  // Moving the mark without a push would hide the local party from the first run that may push
  // again.
  EXPECT_FALSE(setting(SyncService::pushMarkKey(owner.uid)));
}

// The request is kept as a setting until it has been carried out, so a run that may not write has
// to leave it in place for a later one.
TEST_F(SyncCloudTest, APendingResetIsCarriedOutUnlessTheRunIsReadOnly) {
  runTask(cloud.pushParties({party(QStringLiteral("before-reset"), kOld)}));
  const QString key = SyncService::pendingCloudResetKey(owner.uid);
  store().saveAppSetting(key, DateTime::now().toCloudText());

  slot.current = DeviceSlotState::displaced();
  // Unlike the read-only run without a pending reset, this one reports failure, and both the
  // request and the cloud row survive it.
  EXPECT_FALSE(syncNow());
  EXPECT_TRUE(setting(key));
  EXPECT_EQ(cloudPartyIds().size(), 1);

  slot.current = DeviceSlotState::active();
  ASSERT_TRUE(syncNow());
  // The request is removed once the cloud is empty; if it stayed, the next run would wipe the
  // cloud again.
  EXPECT_FALSE(setting(key));
  EXPECT_TRUE(cloudPartyIds().isEmpty());
  // Its own reset marker never clears this device.
  EXPECT_TRUE(state.resetWarnings.isEmpty());
  EXPECT_TRUE(state.cacheClears.isEmpty());
}

TEST_F(SyncCloudTest, AResetMadeElsewhereWipesOnlyThatOwnerAndWarnsFirst) {
  ASSERT_TRUE(syncNow());
  const QString other = QStringLiteral("other-owner");
  // The scope selects whose rows the store reads and writes, so it is switched to fill in a second
  // owner's data and switched back before the run.
  store().setScope(other);
  Party kept{.partyId = QStringLiteral("kept"), .name = QStringLiteral("Other's")};
  store().upsertParty(kept);
  store().saveUserSetting(other, QStringLiteral("tax"), QStringLiteral("5"));
  // An app setting that belongs to the device and not to an owner, so the wipe has to leave it
  // alone.
  store().saveAppSetting(QStringLiteral("business_mutation_device_id"), QStringLiteral("device_x"));
  store().setScope(owner.uid);
  // One unsent party and one outbox row for it make the two losses that the warning has to count.
  Party lost = party(QStringLiteral("unsent"), DateTime::now());
  store().upsertParty(lost);
  outboxRow(QStringLiteral("party.create"), {{QStringLiteral("partyId"), lost.partyId}});
  store().saveUserSetting(owner.uid, QStringLiteral("tax"), QStringLiteral("7"));

  // Puts the reset marker in the cloud directly, as if another device had made the reset.
  runTask(cloud.markResetAt(owner.uid));
  ASSERT_TRUE(syncNow());

  ASSERT_EQ(state.resetWarnings.size(), 1);
  EXPECT_EQ(state.resetWarnings[0].first, owner.uid);
  EXPECT_EQ(state.resetWarnings[0].second, 2);  // the outbox row and the changed party
  EXPECT_EQ(state.cacheClears, QList<bool>{true});
  EXPECT_TRUE(localPartyIds().isEmpty());
  // The wipe has to come before the push, or the unsent party would go back up into the cloud that
  // was just reset.
  EXPECT_FALSE(cloudPartyIds().contains(lost.partyId));
  EXPECT_FALSE(store().loadUserSetting(owner.uid, QStringLiteral("tax")));
  EXPECT_EQ(store().loadUserSetting(other, QStringLiteral("tax")), QStringLiteral("5"));
  EXPECT_EQ(setting(QStringLiteral("business_mutation_device_id")), QStringLiteral("device_x"));
  // Parties are loaded within the current scope, so the other owner's row is visible only after
  // switching to it.
  store().setScope(other);
  EXPECT_EQ(store().loadParties().size(), 1);
}

TEST_F(SyncCloudTest, AFailureDuringThePullKeepsTheCursorAndThePushMark) {
  ASSERT_TRUE(syncNow());
  // Both positions come from a successful run, so the comparison below is between stored values
  // and not between two missing ones.
  const auto cursor = setting(SyncService::cursorKey(owner.uid));
  const auto mark = setting(SyncService::pushMarkKey(owner.uid));
  access.failPull = true;
  LogCapture log;
  EXPECT_FALSE(syncNow());
  // With the cursor unmoved the next run asks for the same span again. Moving it after a failed
  // pull would skip the rows that did not arrive.
  EXPECT_EQ(setting(SyncService::cursorKey(owner.uid)), cursor);
  EXPECT_EQ(setting(SyncService::pushMarkKey(owner.uid)), mark);
  EXPECT_TRUE(
      log.captured().contains(QStringLiteral("SyncService: SYNC FAILED → connection reset")));
}

TEST_F(SyncCloudTest, CallsForTheRunningOwnerShareOneFollowUpAndAnotherOwnerWaits) {
  QStringList finished;
  std::optional<bool> second, third;
  // The closure is a named local because the coroutines use its captures after they have been
  // suspended, so it must live until all four are finished. The owner and the name are passed by
  // value for the same reason.
  auto run = [&](QString ownerUid, QString name, std::optional<bool>* into) -> QCoro::Task<> {
    const bool result = co_await sync.sync(ownerUid);
    if (into) *into = result;
    finished << name;
  };
  auto a = run(owner.uid, QStringLiteral("first"), nullptr);
  // The first call has to be running already, without a turn of the event loop, or the calls below
  // would not meet a run in progress.
  ASSERT_TRUE(sync.isRunning());
  auto b = run(owner.uid, QStringLiteral("second"), &second);
  auto c = run(owner.uid, QStringLiteral("third"), &third);
  auto d = run(QStringLiteral("someone-else"), QStringLiteral("other"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return finished.size() == 4; }, std::chrono::seconds(60)));
  EXPECT_EQ(second, std::optional(true));
  EXPECT_EQ(third, second);
  // One run, then one follow-up shared by both later calls; the other owner's run (which the
  // cloud refuses: this device is not signed in as that owner) waited for the first.
  EXPECT_EQ(permissions.reloads, 2);
  EXPECT_LT(finished.indexOf(QStringLiteral("first")), finished.indexOf(QStringLiteral("other")));
  // Both callers wait for the same follow-up, so nothing else finishes between them.
  EXPECT_EQ(finished.indexOf(QStringLiteral("second")) + 1,
            finished.indexOf(QStringLiteral("third")));
}

TEST_F(SyncCloudTest, TheReplayStopsAtARefusalAndTheRunGoesOn) {
  // Rows are replayed in order of their time, and steps of one microsecond make that order certain
  // even though the rows are created together.
  const DateTime t = DateTime::now();
  const auto r1 = outboxRow(QStringLiteral("party.create"), {}, t);
  const auto r2 = outboxRow(QStringLiteral("payment.save"), {}, t.addMicroseconds(1));
  const auto r3 = outboxRow(QStringLiteral("customer.create"), {}, t.addMicroseconds(2));
  const auto saleSave = outboxRow(QStringLiteral("sale.save"), {}, t.addMicroseconds(3));
  // Replies for two calls only: the first row is accepted, the second refused, and the third must
  // not be sent.
  QList<QJsonValue> replies{
      QJsonObject{{"ok", true}},
      QJsonObject{{"ok", false}, {"status", "rejected"}, {"reason", "permission_denied"}}};
  cloud.script = [&](const QString& name, const QJsonObject&) -> std::optional<QJsonValue> {
    // No scripted reply for the other calls, so the rest of the run goes on as usual.
    if (name != QStringLiteral("apply_mutation")) return std::nullopt;
    return replies.takeFirst();
  };
  // A refusal ends the replay but not the run, which still reports success.
  ASSERT_TRUE(syncNow());
  QStringList sent;
  for (const QJsonObject& args : cloud.argumentsOf(QStringLiteral("apply_mutation")))
    sent << args.value(QStringLiteral("p_uuid")).toString();
  EXPECT_EQ(sent, (QStringList{r1.commandUuid, r2.commandUuid}));
  EXPECT_EQ(outbox(r1.commandUuid)->status, BusinessMutationStatus::synced);
  // The refused row leaves the pending state and keeps the reason as its message, while the row
  // behind it stays pending for a later replay.
  EXPECT_EQ(outbox(r2.commandUuid)->status, BusinessMutationStatus::conflicted);
  EXPECT_EQ(outbox(r2.commandUuid)->errorMessage, QStringLiteral("permission_denied"));
  EXPECT_EQ(outbox(r3.commandUuid)->status, BusinessMutationStatus::pending);
  // An owner's sale saves travel in the sales push: marked synced with no call.
  EXPECT_EQ(outbox(saleSave.commandUuid)->status, BusinessMutationStatus::synced);
}

// A staff user's rows left on an owner's device are not the owner's to send or to mark.
TEST_F(SyncCloudTest, AnOwnerDeviceLeavesAnotherUsersRowsUnsent) {
  QStringList leftBehind;
  // One kind that is normally sent as a call and one that is normally marked synced without a
  // call, so both paths are covered.
  for (const QString kind : {"party.create", "sale.save"}) {
    auto row = outboxRow(kind, {});
    // The helper creates the row for the owner. Changing the actor and saving it under the same
    // uuid makes it another user's row.
    row.actorUid = QStringLiteral("qr_staff-user");
    store().upsertBusinessMutation(row);
    leftBehind << row.commandUuid;
  }
  ASSERT_TRUE(syncNow());
  EXPECT_TRUE(cloud.argumentsOf(QStringLiteral("apply_mutation")).isEmpty());
  for (const QString& uuid : leftBehind) {
    EXPECT_EQ(outbox(uuid)->status, BusinessMutationStatus::pending);
  }
}

TEST_F(SyncCloudTest, RefusalsWithoutAReasonStopAsRefusalsAndUnreadableRepliesDoNot) {
  // An object with ok set to false is a refusal, with "rejected" and "unknown" filled in for a
  // missing status and reason. A reply that is no object at all, such as an array, true or null,
  // does not say what happened to the row, so it counts as unanswered.
  const struct {
    QJsonValue reply;
    bool refusal;
    QString status;
    QString reason;
  } cases[] = {{QJsonObject{{"ok", false}}, true, "rejected", "unknown"},
               {QJsonObject{{"ok", false}, {"status", "stale"}}, true, "stale", "unknown"},
               {QJsonArray{1}, false, "unanswered", "invalid response"},
               {QJsonValue(true), false, "unanswered", "invalid response"},
               {QJsonValue(), false, "unanswered", "invalid response"}};
  for (const auto& c : cases) {
    const auto row = outboxRow(QStringLiteral("party.create"), {});
    cloud.script = [&](const QString&, const QJsonObject&) -> std::optional<QJsonValue> {
      return c.reply;
    };
    QList<BusinessMutationOutbox> rows{row};
    try {
      // The cloud service is called directly because a whole sync run would handle the exception
      // itself and hide its fields.
      runTask(cloud.pushBusinessMutations(rows));
      // Reached only when nothing was thrown.
      ADD_FAILURE() << "expected a replay stop";
    } catch (const BusinessMutationReplayException& e) {
      EXPECT_EQ(e.isRefusal(), c.refusal);
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(e.reason(), c.reason);
      EXPECT_EQ(e.toString(), QStringLiteral("BusinessMutationReplayException(%1, %2, %3)")
                                  .arg(row.commandUuid, c.status, c.reason));
    }
  }
}

// The cloud failing to answer is not a refusal: the row stays pending, the run fails, and the
// next run sends it again under its uuid. The row it had applied before stays applied.
TEST_F(SyncCloudTest, AnUnansweredRowStaysPendingAndGoesOutInTheNextRun) {
  // The last two arrive as database errors, the same type a real refusal could have, but with
  // status 503. They must be treated like the network error and not mark the row as conflicted.
  const struct {
    const char* name;
    std::function<void()> fail;
  } failures[] = {
      {"network", [] { throw BackendNetworkError(QStringLiteral("timed out")); }},
      {"database restarting",
       [] {
         throw DatabaseError(QStringLiteral("57P01"),
                             QStringLiteral("terminating connection due to administrator command"),
                             {}, {}, 503);
       }},
      {"gateway busy",
       [] {
         throw DatabaseError(QStringLiteral("QV130"), QStringLiteral("Too many connections"), {},
                             {}, 503);
       }},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    const DateTime t = DateTime::now();
    const auto r1 = outboxRow(QStringLiteral("party.create"), {}, t);
    const auto r2 = outboxRow(QStringLiteral("party.update"), {}, t.addMicroseconds(1));
    int replies = 0;
    cloud.calls.clear();
    cloud.script = [&](const QString& name, const QJsonObject&) -> std::optional<QJsonValue> {
      if (name != QStringLiteral("apply_mutation")) return std::nullopt;
      // The count goes on across both runs: call 1 accepts the first row, call 2 fails on the
      // second row, and call 3, in the next run, accepts it.
      if (++replies == 2) failure.fail();
      return QJsonObject{{"ok", true}};
    };
    EXPECT_FALSE(syncNow());
    EXPECT_EQ(outbox(r1.commandUuid)->status, BusinessMutationStatus::synced);
    EXPECT_EQ(outbox(r2.commandUuid)->status, BusinessMutationStatus::pending);
    // The attempt is recorded even though no answer came, while the status stays pending.
    EXPECT_TRUE(outbox(r2.commandUuid)->lastAttemptAt);

    // Cleared so that the count below covers the second run alone. Exactly one call then shows
    // that the first row was not sent twice.
    cloud.calls.clear();
    ASSERT_TRUE(syncNow());
    const auto sent = cloud.argumentsOf(QStringLiteral("apply_mutation"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value(QStringLiteral("p_uuid")).toString(), r2.commandUuid);
    EXPECT_EQ(outbox(r2.commandUuid)->status, BusinessMutationStatus::synced);
  }
}

TEST_F(SyncCloudTest, AnEmptyBalanceListIsStillReplaced) {
  ASSERT_TRUE(syncNow());
  // The call replaces the whole list, so it has to go out with no rows too. Skipping it would
  // leave old entries in the cloud after the last local one is gone.
  const auto calls = cloud.argumentsOf(QStringLiteral("replace_party_balance_entries"));
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls[0].value(QStringLiteral("p_rows")).toArray(), QJsonArray());
  EXPECT_EQ(calls[0].value(QStringLiteral("p_owner_uid")).toString(), owner.uid);
}

TEST_F(SyncCloudTest, StockDeltasGoOncePerSaleAndARefusalStopsTheItemsPush) {
  // A first run completes the baseline, so the runs below are ordinary later ones.
  ASSERT_TRUE(syncNow());
  Item item{.itemId = owner.uid + QStringLiteral("-item"), .name = QStringLiteral("Bolt")};
  store().upsertItem(item);
  // Applied to the local stock but not yet to the cloud's, which is the state that makes a sale
  // due for a delta.
  Sale sale{.saleId = owner.uid + QStringLiteral("-sale"), .stockApplied = true};
  // Names are trimmed before they are grouped, so " Bolt " and "Bolt" are one item: 2 + 3 = 5
  // sold. The loan line of 4 is left out, which gives a single delta of -5.
  sale.lines = {
      SaleLine{.itemName = QStringLiteral(" Bolt "), .quantity = 2, .isSaved = true},
      SaleLine{.itemName = QStringLiteral("Bolt"), .quantity = 3, .isSaved = true},
      SaleLine{.itemName = QStringLiteral("Bolt"), .quantity = 4, .isSaved = true, .isLoan = true}};
  store().upsertSale(sale);

  cloud.script = [](const QString& name, const QJsonObject&) -> std::optional<QJsonValue> {
    if (name == QStringLiteral("apply_stock_deltas"))
      return QJsonObject{{"ok", false}, {"reason", "bad_args"}};
    return std::nullopt;
  };
  LogCapture log;
  EXPECT_FALSE(syncNow());
  EXPECT_TRUE(log.captured().contains(
      QStringLiteral("SyncService: SYNC FAILED → apply_stock_deltas failed: bad_args")));
  // The deltas go before the items. When they are refused the item stays out of the cloud and the
  // sale stays unmarked, so the next run can try both again.
  EXPECT_TRUE(runTask(cloud.pullItems(owner.uid, SyncService::_epoch())).records.isEmpty());
  EXPECT_FALSE(store().loadSaleBySaleId(sale.saleId)->cloudStockApplied);

  // Without a script the test backend answers, and the same sale now goes through.
  cloud.script = {};
  cloud.calls.clear();
  ASSERT_TRUE(syncNow());
  const auto deltas = cloud.argumentsOf(QStringLiteral("apply_stock_deltas"));
  ASSERT_EQ(deltas.size(), 1);
  const QJsonArray expected{QJsonObject{{"item_name", "Bolt"}, {"delta", -5.0}}};
  EXPECT_EQ(deltas[0].value(QStringLiteral("p_deltas")).toArray(), expected);
  EXPECT_TRUE(store().loadSaleBySaleId(sale.saleId)->cloudStockApplied);
  EXPECT_EQ(runTask(cloud.pullItems(owner.uid, SyncService::_epoch())).records.size(), 1);

  cloud.calls.clear();
  // The sale is now marked as applied in the cloud. Sending its delta again would take the 5 off
  // the cloud's stock a second time.
  ASSERT_TRUE(syncNow());
  EXPECT_TRUE(cloud.argumentsOf(QStringLiteral("apply_stock_deltas")).isEmpty());
}

TEST(SettingsApplyRuleTest, ARemoteRowIsAppliedWhenNewAndNotOlderThanTheLocalChange) {
  const DateTime since = DateTime::utc(2026, 3, 1, 12);
  // A null argument leaves its key out, so a row with no times at all can be built.
  const auto row = [](const char* updated, const char* changed) {
    QJsonObject settings;
    if (updated) settings.insert("updated_at", updated);
    if (changed) settings.insert("server_changed_at", changed);
    return settings;
  };
  const std::optional<DateTime> none;
  const auto at = [](int hour) { return std::optional(DateTime::utc(2026, 3, 1, hour)); };
  // The limit is 12:00 and it is inclusive: a server time of exactly 12:00 applies even though the
  // row's own time is 11:00. A local change blocks the row only when it is later, so 14:00 beats a
  // remote 13:00 and 13:00 does not. A row without any time is not applied.
  const struct {
    QJsonObject settings;
    std::optional<DateTime> local;
    bool applied;
  } cases[] = {
      {row("2026-03-01T13:00:00Z", nullptr), none, true},
      {row("2026-03-01T11:00:00Z", nullptr), none, false},                // older than since
      {row("2026-03-01T11:00:00Z", "2026-03-01T12:00:00Z"), none, true},  // server time counts
      {row("2026-03-01T13:00:00Z", nullptr), at(14), false},              // local change is newer
      {row("2026-03-01T13:00:00Z", nullptr), at(13), true},               // equal is not after
      {row(nullptr, nullptr), none, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SyncService::shouldApplyRemoteSettings(c.settings, since, c.local), c.applied)
        << QJsonDocument(c.settings).toJson().toStdString();
  }
}

}  // namespace
