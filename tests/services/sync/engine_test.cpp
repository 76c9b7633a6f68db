// The mutation engine against a store in a temporary folder, with hook doubles.
#include <QJsonArray>
#include <QJsonDocument>

#include "services/cloud/cloud_service.h"
#include "services/recorded_changes_text.h"
#include "services/store/store_fixture.h"
#include "services/sync/business_mutation_engine.h"
#include "services/sync/business_mutation_payloads.h"
#include "support/fake_session_view.h"
#include "support/sync_hook_doubles.h"

namespace {

// Serves as both the signed-in user and the owner in most tests, so a row recorded from the plain
// session carries it as actorUid as well.
const QString kOwner = QStringLiteral("owner_1");

// Builds one engine per test over doubles it takes by constructor. Tests steer it by assigning to
// session or slot between submits, and the same engine acts on the new values at the next command.
class EngineTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    session.userId = kOwner;
  }

  // Reads the outbox table directly instead of asking for open rows, so synced, conflicted and
  // other users' rows count too. Sorting by fifoCompare makes an index mean a place in the queue:
  // rows[0] is the oldest command.
  QList<BusinessMutationOutbox> allRows() {
    QList<BusinessMutationOutbox> rows = db().businessMutationOutboxs().findAll();
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return BusinessMutationOutbox::fifoCompare(a, b) < 0;
    });
    return rows;
  }
  // Text that does not parse yields an empty object, where version reads as 0. The tests number
  // their saves from 1, so a broken payload fails the check instead of matching it.
  static QJsonObject payloadOf(const BusinessMutationOutbox& row) {
    return QJsonDocument::fromJson(row.payloadJson.toUtf8()).object();
  }
  // Builds a save whose version number shows later which save's payload a row holds. It names no
  // owner, which leaves the engine to take one from the session. Every sale built here touches the
  // same customer, so sharing a customer alone must not make two saves share a row.
  BusinessMutationCommand saleSave(const QString& saleId, int version,
                                   std::function<void(const BusinessMutationContext&)> step = {}) {
    // Calling an empty std::function throws std::bad_function_call, so a save without a step gets
    // one that does nothing.
    if (!step) step = [](const BusinessMutationContext&) {};
    return BusinessMutationCommand{
        .commandType = QStringLiteral("sale.save"),
        .payload = QJsonObject{{QStringLiteral("version"), version}},
        .touchedEntities = {QStringLiteral("sale:") + saleId, QStringLiteral("customer:c1")},
        .applyLocal = std::move(step)};
  }
  // Empty when no party has that key, which is how the rollback and discard tests see that a write
  // is gone.
  std::optional<Party> storedParty(const QString& partyId) {
    return db().partys().getByKey(partyId);
  }

  FakeSessionView session;
  FakeDeviceSlotView slot;
  FakeDeviceIdentityView identity;
  RecordingSyncTrigger trigger;
  // Declared after the doubles it is given: members are constructed in declaration order and
  // destroyed in reverse, so the doubles exist for the engine's whole life.
  BusinessMutationEngine engine{LocalStorageService::instance(), session, slot, identity, trigger};
};

// Contrasts two submits with nobody signed in. With no owner at all the step runs but gets no
// uuid, no actor and no row; with a guest owner named in the command a pending row is recorded,
// yet no sync is requested.
TEST_F(EngineTest, AWriteWithoutScopeRunsAloneAndAGuestWriteIsRecordedWithoutSync) {
  session.userId.reset();
  bool ran = false;
  engine.submit({.commandType = QStringLiteral("party.create"),
                 .applyLocal = [&](const BusinessMutationContext& context) {
                   ran = true;
                   EXPECT_FALSE(context.commandUuid);
                   EXPECT_FALSE(context.actor);
                   EXPECT_EQ(MutationActorContext::current(), nullptr);
                   // Holds even for a write that has no command uuid, so isApplying tells that a
                   // step is running, not that a row will be made.
                   EXPECT_TRUE(engine.isApplying());
                 }});
  EXPECT_TRUE(ran);
  EXPECT_TRUE(allRows().isEmpty());
  EXPECT_TRUE(trigger.requestedOwners.isEmpty());

  // The command below passes this id with two leading spaces, and the row must hold it trimmed.
  // With no session user, the same id also becomes the actor.
  const QString guest = QStringLiteral("guest_offline");
  engine.submit({.commandType = QStringLiteral("party.create"),
                 .ownerUid = QStringLiteral("  ") + guest,
                 .applyLocal = [](const BusinessMutationContext&) {}});
  const auto rows = allRows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].ownerUid, guest);
  EXPECT_EQ(rows[0].actorUid, guest);
  EXPECT_EQ(rows[0].status, BusinessMutationStatus::pending);
  EXPECT_TRUE(trigger.requestedOwners.isEmpty());
  EXPECT_FALSE(engine.isApplying());
}

// Queue order rests on createdAt, so each new row must be stamped later than the newest one its
// owner already has, even when the clock reads earlier than that.
TEST_F(EngineTest, CommandsKeepSubmissionOrderAndTheSyncOwnerIsAskedToSync) {
  // A row stamped in the future stands for a clock that has since stepped back.
  BusinessMutationOutbox future{.commandType = QStringLiteral("party.create"),
                                .status = BusinessMutationStatus::synced,
                                .createdAt = DateTime::now().addSeconds(3600)};
  // The stored row below names no owner itself, so the scope is set to the owner before it is
  // written.
  store().setScope(kOwner);
  store().upsertBusinessMutation(future);

  // Filled inside each step, where the uuid is already known, so the list holds the uuids in the
  // order the commands ran.
  QStringList submitted;
  for (int i = 0; i < 5; ++i) {
    engine.submit({.commandType = QStringLiteral("party.update"),
                   .ownerUid = kOwner,
                   .applyLocal = [&](const BusinessMutationContext& context) {
                     submitted << *context.commandUuid;
                   }});
  }
  QStringList replayed;
  // Starting from the future row's time means even the first command has to be stamped more than
  // an hour ahead, and each later one strictly after the one before. Equal times would fail too.
  DateTime previous = future.createdAt;
  for (const auto& row : store().loadOpenBusinessMutations()) {
    replayed << row.commandUuid;
    EXPECT_GT(row.createdAt, previous);
    previous = row.createdAt;
  }
  // An exact match also shows that the synced row is not among the open ones: five uuids were
  // submitted and five come back.
  EXPECT_EQ(replayed, submitted);
  // Each command makes its own request: five submits give the owner five times, not one merged
  // entry.
  EXPECT_EQ(trigger.requestedOwners, QStringList(5, kOwner));
  EXPECT_EQ(engine.outboxStatus().pendingCount(), 5);

  // Another owner's rows on the device set their own floor, read when the engine first makes
  // a row of theirs: later still than this owner's.
  const QString other = QStringLiteral("owner-other");
  // At two hours ahead this row lies beyond the first owner's rows, which are stamped about one
  // hour ahead. An engine that kept a single floor for both owners would stamp the next row too
  // early and fail the last check.
  BusinessMutationOutbox otherFuture{.ownerUid = other,
                                     .commandType = QStringLiteral("party.create"),
                                     .status = BusinessMutationStatus::synced,
                                     .createdAt = DateTime::now().addSeconds(7200)};
  store().setScope(other);
  store().upsertBusinessMutation(otherFuture);
  engine.submit({.commandType = QStringLiteral("party.update"),
                 .ownerUid = other,
                 .applyLocal = [](const BusinessMutationContext&) {}});
  // The load depends on the scope, so it is set again after the submit rather than relying on what
  // the submit left.
  store().setScope(other);
  const QList<BusinessMutationOutbox> otherRows = store().loadOpenBusinessMutations();
  ASSERT_EQ(otherRows.size(), 1);
  EXPECT_GT(otherRows[0].createdAt, otherFuture.createdAt);
}

// Two saves of s1 share one row and s10 gets another, making two. Once the first row is marked as
// attempted, a third save of s1 makes row three.
TEST_F(EngineTest, AnUnsentSaleSaveRowIsReusedAndASentOneIsNot) {
  engine.submit(saleSave(QStringLiteral("s1"), 1));
  const BusinessMutationOutbox first = allRows().at(0);
  engine.submit(saleSave(QStringLiteral("s1"), 2));
  engine.submit(saleSave(QStringLiteral("s10"), 1));  // a key that merely starts alike

  auto rows = allRows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].commandUuid, first.commandUuid);
  // Reuse replaces the payload but keeps the uuid and time, so the sale holds its place in the
  // queue.
  EXPECT_EQ(rows[0].createdAt, first.createdAt);
  EXPECT_EQ(payloadOf(rows[0]).value(QStringLiteral("version")).toInt(), 2);
  EXPECT_EQ(payloadOf(rows[0]).value(QStringLiteral("command_uuid")).toString(), first.commandUuid);

  // From here the row may have been sent with version 2, so that payload has to stay under its
  // uuid. Version 3 goes into a new row at the end of the queue.
  store().markBusinessMutationAttempted(first.commandUuid);
  engine.submit(saleSave(QStringLiteral("s1"), 3));
  rows = allRows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(payloadOf(rows[0]).value(QStringLiteral("version")).toInt(), 2);
  EXPECT_NE(rows[2].commandUuid, first.commandUuid);
  EXPECT_EQ(payloadOf(rows[2]).value(QStringLiteral("version")).toInt(), 3);
}

// A sale saved again after an update of the program changed a table it writes: its earlier save's
// recorded changes no longer join the new ones, so the new save is a row of its own and nothing
// of either is lost.
TEST_F(EngineTest, ASaveAfterATableGainedAColumnIsARowOfItsOwn) {
  // The name is captured by value because the returned step runs after this lambda has returned.
  const auto writeParty = [&](const QString& name) {
    return [this, name](const BusinessMutationContext&) {
      Party party{.partyId = QStringLiteral("p1"), .name = name};
      store().upsertParty(party);
    };
  };
  engine.submit(saleSave(QStringLiteral("s1"), 1, writeParty(QStringLiteral("First"))));
  // The column is added by direct SQL, so the table's remembered shape is dropped right
  // afterwards, before the second save records its changes.
  db().database().execute(QStringLiteral("ALTER TABLE \"Party\" ADD COLUMN \"grown\" TEXT"));
  db().database().forgetTableShape(QStringLiteral("Party"));
  engine.submit(saleSave(QStringLiteral("s1"), 2, writeParty(QStringLiteral("Second"))));

  const auto rows = allRows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(payloadOf(rows[0]).value(QStringLiteral("version")).toInt(), 1);
  EXPECT_EQ(payloadOf(rows[1]).value(QStringLiteral("version")).toInt(), 2);
  EXPECT_EQ(payloadOf(rows[1]).value(QStringLiteral("command_uuid")).toString(),
            rows[1].commandUuid);
  // Both rows must still be waiting to be sent and must each still list the rows they wrote.
  for (const BusinessMutationOutbox& row : rows) {
    EXPECT_EQ(row.status, BusinessMutationStatus::pending);
    EXPECT_FALSE(LocalStorageService::rowsWrittenBy(row).isEmpty());
  }
  EXPECT_EQ(storedParty(QStringLiteral("p1"))->name, QStringLiteral("Second"));
}

// The counts a command shows are the outbox's, whatever was written to it since the command
// before: another user's row added, rows sent, a row discarded.
TEST_F(EngineTest, EachCommandShowsTheOutboxCountsWhateverChangedItSince) {
  const auto partyUpdate = [&] {
    engine.submit({.commandType = QStringLiteral("party.update"),
                   .ownerUid = kOwner,
                   .applyLocal = [](const BusinessMutationContext&) {}});
  };
  // Reads the engine's status afresh at each call, as a pair of pending and conflicted counts.
  const auto counted = [&] {
    return std::pair(engine.outboxStatus().pendingCount(), engine.outboxStatus().conflictedCount());
  };
  partyUpdate();
  engine.submit(saleSave(QStringLiteral("s1"), 1));
  engine.submit(saleSave(QStringLiteral("s1"), 2));  // the same open row
  // Three commands, two pending rows: one party update and one sale row that both saves of s1
  // share.
  EXPECT_EQ(counted(), std::pair(qint64(2), qint64(0)));

  BusinessMutationOutbox others{.ownerUid = kOwner,
                                .actorUid = QStringLiteral("ended-staff"),
                                .commandType = QStringLiteral("customer.create"),
                                .status = BusinessMutationStatus::pending,
                                .createdAt = DateTime::now()};
  // Put straight into the table, so no command of the engine accounts for it. The next update then
  // has to show 2 + 1 + 1 = 4.
  db().businessMutationOutboxs().putByKey(others);
  partyUpdate();
  EXPECT_EQ(counted(), std::pair(qint64(4), qint64(0)));

  QStringList own;
  for (const BusinessMutationOutbox& row : allRows()) {
    // The added row has the same owner, so only the actor tells it apart. Three rows remain in the
    // list: party, sale, party.
    if (row.actorUid == kOwner) own << row.commandUuid;
  }
  // Two of the three own rows become synced and the first becomes conflicted. The other user's row
  // stays pending, and the next update brings the counts to 2 pending and 1 conflicted.
  store().markBusinessMutationsSynced(own.mid(1));
  store().markBusinessMutationConflicted(own.first(), QStringLiteral("Refused"));
  partyUpdate();
  EXPECT_EQ(counted(), std::pair(qint64(2), qint64(1)));

  // Discarding the other user's row leaves one pending, and the new sale s2 makes it two again.
  // The conflicted row is untouched.
  EXPECT_TRUE(store().discardBusinessMutation(others.commandUuid, QString()).discarded);
  engine.submit(saleSave(QStringLiteral("s2"), 1));
  EXPECT_EQ(counted(), std::pair(qint64(2), qint64(1)));
}

// A command that changes a long value keeps it about once, not once as it was and once as it
// became (an item's price history for each purchase row), and a discard still puts it back.
TEST_F(EngineTest, AChangedLongValueIsKeptAboutOnceAndADiscardPutsItBack) {
  QString history;
  // A fixed seed gives the same text on every run, and the mixed letters keep it from being
  // shortened as a simple repeat would be.
  quint32 seed = 7;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Unsigned arithmetic wraps at 32 bits. The higher bits are used because the low bits of such
    // a generator repeat quickly. The first round turns 7 into 3429651764, shifted to 52332, which
    // leaves 20 after division by 26: the letter u.
    history.append(QChar(u'a' + (seed >> 16) % 26));
  }
  store().setScope(kOwner);
  Party before{.partyId = QStringLiteral("p1"), .name = QStringLiteral("Long"), .phone = history};
  // Written outside any command, so it leaves no outbox row and is the state the discard must
  // return to.
  store().upsertParty(before);
  engine.submit({.commandType = QStringLiteral("party.update"),
                 .ownerUid = kOwner,
                 .applyLocal = [&](const BusinessMutationContext&) {
                   Party party = *storedParty(QStringLiteral("p1"));
                   party.phone = history + QStringLiteral("z");
                   store().upsertParty(party);
                 }});
  const BusinessMutationOutbox row = allRows().at(0);
  // The limit is 20000 * 3 / 2 = 30000 characters. The old and new values written out in full
  // would take over 40000.
  EXPECT_LT(row.localChanges.size(), history.size() * 3 / 2);
  EXPECT_EQ(LocalStorageService::rowsWrittenBy(row).value(QStringLiteral("Party")).size(), 1);

  EXPECT_TRUE(store().discardBusinessMutation(row.commandUuid, QString()).discarded);
  EXPECT_EQ(storedParty(QStringLiteral("p1"))->phone, history);
}

// A sale's row recorded by the earlier version (its changes as plain base64) is joined by a
// later save of the sale, and a discard puts back what both saves wrote.
TEST_F(EngineTest, ARowRecordedInThePlainFormJoinsALaterSaveAndIsUndone) {
  const auto writeParty = [&](const QString& partyId, const QString& name) {
    return [this, partyId, name](const BusinessMutationContext&) {
      Party party{.partyId = partyId, .name = name, .phone = QString(3000, QLatin1Char('5'))};
      store().upsertParty(party);
    };
  };
  engine.submit(
      saleSave(QStringLiteral("s1"), 1, writeParty(QStringLiteral("p1"), QStringLiteral("First"))));
  BusinessMutationOutbox first = allRows().at(0);
  // Decodes the recorded changes and writes the same bytes back as plain base64 under the same
  // key, so the next save meets a row in that form.
  first.localChanges =
      QString::fromLatin1(RecordedChangesText::fromStored(first.localChanges).toBase64());
  db().businessMutationOutboxs().putByKey(first);
  // Writes a different party from the first save, so the joined row must list two: p1 from the
  // plain record and p2 from the new one.
  engine.submit(saleSave(QStringLiteral("s1"), 2,
                         writeParty(QStringLiteral("p2"), QStringLiteral("Second"))));

  const auto rows = allRows();
  ASSERT_EQ(rows.size(), 1);
  const RowIdsByTable written = LocalStorageService::rowsWrittenBy(rows[0]);
  EXPECT_EQ(written.value(QStringLiteral("Party")).size(), 2);
  EXPECT_TRUE(store().discardBusinessMutation(rows[0].commandUuid, QString()).discarded);
  // Both parties were created by these saves, so undoing them removes the records rather than
  // restoring older values.
  EXPECT_FALSE(storedParty(QStringLiteral("p1")));
  EXPECT_FALSE(storedParty(QStringLiteral("p2")));
}

// A new code's user saving a sale the previous user left unsent gets a row of its own: the old
// row keeps its user and payload, and a later save of the new user reuses the new row.
TEST_F(EngineTest, ASaleSaveNeverReusesAnotherUsersOpenRow) {
  // With a code login the actor comes from tokenUserId, so changing that field between submits
  // stands for a change of user. Versions 2 and 3 then share the second row.
  session.qrUser = true;
  session.qrOwner = kOwner;
  session.tokenUserId = QStringLiteral("qr_old");
  engine.submit(saleSave(QStringLiteral("s1"), 1));
  session.tokenUserId = QStringLiteral("qr_new");
  engine.submit(saleSave(QStringLiteral("s1"), 2));
  engine.submit(saleSave(QStringLiteral("s1"), 3));

  const auto rows = allRows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].actorUid, QStringLiteral("qr_old"));
  EXPECT_EQ(payloadOf(rows[0]).value(QStringLiteral("version")).toInt(), 1);
  EXPECT_EQ(rows[1].actorUid, QStringLiteral("qr_new"));
  EXPECT_EQ(payloadOf(rows[1]).value(QStringLiteral("version")).toInt(), 3);
}

// A write the device itself refuses never could reach the cloud: it leaves no outbox row, and a
// re-save refused after an earlier save keeps that save's row as it was.
TEST_F(EngineTest, AFailingStepRollsBackItsWritesAndLeavesNoRow) {
  const QString partyId = QStringLiteral("p1");
  // Writes before it throws, so there is a stored record for the rollback to remove.
  auto failing = [&](const BusinessMutationContext&) {
    Party party{.partyId = partyId, .name = QStringLiteral("Written then undone")};
    store().upsertParty(party);
    throw ArgumentError(QStringLiteral("Quantity must be a finite number"));
  };
  EXPECT_THROW(engine.submit({.commandType = QStringLiteral("party.create"),
                              .ownerUid = kOwner,
                              .applyLocal = failing}),
               ArgumentError);

  EXPECT_FALSE(storedParty(partyId));
  // The actor and the applying state are cleared when the step throws too, not just on a normal
  // return.
  EXPECT_EQ(MutationActorContext::current(), nullptr);
  EXPECT_FALSE(engine.isApplying());
  EXPECT_TRUE(trigger.requestedOwners.isEmpty());
  EXPECT_TRUE(allRows().isEmpty());
  EXPECT_EQ(engine.outboxStatus().conflictedCount(), 0);
  EXPECT_EQ(engine.outboxStatus().pendingCount(), 0);
}

TEST_F(EngineTest, ARefusedReSaveKeepsThePendingPayloadAndAddsNoRow) {
  engine.submit(saleSave(QStringLiteral("s1"), 1));
  const QString pendingUuid = allRows().at(0).commandUuid;
  // The error reaches the caller with its own type. The uuid and version 1 checked below show that
  // the refused payload neither replaced the pending one nor got a row.
  EXPECT_THROW(engine.submit(saleSave(QStringLiteral("s1"), 2,
                                      [](const BusinessMutationContext&) {
                                        throw StateError(QStringLiteral(
                                            "This sale is already final and cannot be edited."));
                                      })),
               StateError);
  const auto rows = allRows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].commandUuid, pendingUuid);
  EXPECT_EQ(rows[0].status, BusinessMutationStatus::pending);
  EXPECT_EQ(payloadOf(rows[0]).value(QStringLiteral("version")).toInt(), 1);
  EXPECT_EQ(engine.outboxStatus().conflictedCount(), 0);
}

// Code already inside a command joins it through runNested, which passes on the same uuid and
// actor and adds no row. A second submit from inside a step throws StateError instead.
TEST_F(EngineTest, ANestedWriteJoinsTheCommandAndAReEntrantSubmitIsRefused) {
  std::optional<QString> outerUuid;
  std::optional<QString> nestedUuid;
  QString nestedActor;
  bool refused = false;
  engine.submit({.commandType = QStringLiteral("purchase.save"),
                 .ownerUid = kOwner,
                 .applyLocal = [&](const BusinessMutationContext& context) {
                   outerUuid = context.commandUuid;
                   engine.runNested([&](const BusinessMutationContext& nested) {
                     nestedUuid = nested.commandUuid;
                     nestedActor = *nested.actor->userId();
                     EXPECT_EQ(engine.currentCommandUuid(), outerUuid);
                   });
                   // Caught within the step, so the outer command goes on to finish and is
                   // recorded: the result is one row and one sync request.
                   try {
                     engine.submit({.commandType = QStringLiteral("party.create"),
                                    .applyLocal = [](const BusinessMutationContext&) {}});
                   } catch (const StateError&) {
                     refused = true;
                   }
                 }});
  EXPECT_EQ(nestedUuid, outerUuid);
  EXPECT_EQ(nestedActor, kOwner);
  EXPECT_TRUE(refused);
  EXPECT_EQ(allRows().size(), 1);
  EXPECT_EQ(trigger.requestedOwners.size(), 1);
  EXPECT_FALSE(engine.currentCommandUuid());
  // With no command running there is nothing to join, so runNested refuses as well.
  EXPECT_THROW(engine.runNested([](const BusinessMutationContext&) {}), StateError);
}

TEST_F(EngineTest, ASlotHeldElsewhereRefusesBeforeAnythingIsWritten) {
  // Both refusing states go through the same engine. The step must not run in either round, and
  // the outbox stays empty throughout.
  for (const DeviceSlotState& state :
       {DeviceSlotState::taken(QStringLiteral("Front desk")), DeviceSlotState::displaced()}) {
    slot.current = state;
    bool ran = false;
    try {
      engine.submit({.commandType = QStringLiteral("party.create"),
                     .ownerUid = kOwner,
                     .applyLocal = [&](const BusinessMutationContext&) { ran = true; }});
      // Reached only if submit returns normally, which would otherwise pass unnoticed. The try
      // block is used so that the exception's state and text can be checked as well.
      ADD_FAILURE() << "expected the slot refusal";
    } catch (const DeviceSlotRevokedException& e) {
      EXPECT_EQ(e.state(), state);
      EXPECT_TRUE(e.toString().endsWith(
          QStringLiteral("): write rejected — active slot is held by another device.")));
    }
    EXPECT_FALSE(ran);
    EXPECT_TRUE(allRows().isEmpty());
  }
}

TEST_F(EngineTest, ACodeLoginCommandActsAsTheTokenUserAndStampsRecords) {
  session.qrUser = true;
  session.qrOwner = kOwner;
  // Differs from both the token user and the owner, so the checks can tell which id was used:
  // staff_7 as the actor and qrOwner for the sync request.
  session.userId = QStringLiteral("signed_in_user");
  session.tokenUserId = QStringLiteral("staff_7");
  session.token = QStringLiteral("secret-token");
  const QString partyId = QStringLiteral("p1");
  // The payload arrives with keys the engine fills itself. It must replace command_uuid, actor and
  // device with its own values, drop qr_token and keep partyId.
  engine.submit({.commandType = QStringLiteral("party.create"),
                 .payload = QJsonObject{{QStringLiteral("command_uuid"), QStringLiteral("old")},
                                        {QStringLiteral("actor"), QStringLiteral("old")},
                                        {QStringLiteral("device"), 5},
                                        {QStringLiteral("qr_token"), QStringLiteral("leak")},
                                        {QStringLiteral("partyId"), partyId}},
                 .applyLocal = [&](const BusinessMutationContext&) {
                   Party party{.partyId = partyId, .name = QStringLiteral("Supplier")};
                   store().upsertParty(party);
                 }});
  const auto rows = allRows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].actorUid, QStringLiteral("staff_7"));
  EXPECT_EQ(rows[0].deviceId, identity.identity.deviceId);
  EXPECT_EQ(rows[0].baseRevisionsJson, QStringLiteral("{}"));
  EXPECT_FALSE(rows[0].payloadJson.contains(QStringLiteral("secret-token")));
  const QJsonObject expected{
      {QStringLiteral("partyId"), partyId},
      {QStringLiteral("command_uuid"), rows[0].commandUuid},
      {QStringLiteral("actor"),
       QJsonObject{{QStringLiteral("user_id"), QStringLiteral("staff_7")},
                   {QStringLiteral("device_id"), QStringLiteral("device_test")},
                   {QStringLiteral("device_name"), QStringLiteral("Test desk")}}},
      {QStringLiteral("device"),
       QJsonObject{{QStringLiteral("id"), QStringLiteral("device_test")},
                   {QStringLiteral("name"), QStringLiteral("Test desk")}}}};
  // Compares whole objects, so a leftover or extra key fails as surely as a wrong value.
  EXPECT_EQ(payloadOf(rows[0]), expected);
  const auto party = storedParty(partyId);
  ASSERT_TRUE(party);
  // The step set neither field; the store stamped them from the actor of the running command.
  EXPECT_EQ(party->createdByUserId, QStringLiteral("staff_7"));
  EXPECT_EQ(party->createdByDeviceName, QStringLiteral("Test desk"));
  EXPECT_EQ(trigger.requestedOwners, QStringList{kOwner});
}

TEST(SaleSavePayloadTest, CarriesTheSaleTwiceUnderItsClientNames) {
  // One time has whole seconds and the other adds 6 ms and 7 µs. Their texts below end in .000Z
  // and .006007Z: three decimals unless microseconds need six.
  Sale sale{.saleId = QStringLiteral("sale-1"),
            .receiptNo = 42,
            .customerId = QStringLiteral("cust-9"),
            .createdAt = DateTime::utc(2026, 1, 2, 3, 4, 5),
            .updatedAt = DateTime::utc(2026, 1, 3, 3, 4, 5, 6, 7)};
  const QJsonObject payload = BusinessMutationPayloads::saleSave(sale, QStringLiteral("update"));
  EXPECT_TRUE(payload.value(QStringLiteral("schema_version")).isDouble());
  EXPECT_EQ(payload.value(QStringLiteral("schema_version")).toInt(), 1);
  EXPECT_EQ(payload.value(QStringLiteral("operation")).toString(), QStringLiteral("update"));
  for (const char* key : {"sale_id", "client_sale_id"})
    EXPECT_EQ(payload.value(QLatin1String(key)).toString(), sale.saleId) << key;
  for (const char* key : {"receipt_no", "client_receipt_no"})
    EXPECT_EQ(payload.value(QLatin1String(key)).toInteger(), 42) << key;
  EXPECT_EQ(payload.value(QStringLiteral("customer_id")).toString(), QStringLiteral("cust-9"));
  EXPECT_EQ(payload.value(QStringLiteral("client_created_at")).toString(),
            QStringLiteral("2026-01-02T03:04:05.000Z"));
  EXPECT_EQ(payload.value(QStringLiteral("client_updated_at")).toString(),
            QStringLiteral("2026-01-03T03:04:05.006007Z"));
  // The full sale is nested as well, in the same form that CloudService gives it.
  EXPECT_EQ(payload.value(QStringLiteral("sale")).toObject(), CloudService::_saleToMap(sale));

  sale.customerId.reset();
  // isNull is true for a JSON null but not for a missing key, so customer_id has to be present
  // even when the sale has no customer.
  EXPECT_TRUE(BusinessMutationPayloads::saleSave(sale, QStringLiteral("create"))
                  .value(QStringLiteral("customer_id"))
                  .isNull());
}

TEST(ReviewPayloadTest, PendingDeleteNamesTheEntityByItsKindsIdKey) {
  // The key cannot be derived from the kind alone by a simple rule: payment and customer_payment
  // both use paymentId, and the inventory item uses itemId.
  const QList<QPair<QString, QString>> cases{{"party.review", "partyId"},
                                             {"payment.review", "paymentId"},
                                             {"purchase.review", "purchaseId"},
                                             {"customer.review", "customerId"},
                                             {"customer_payment.review", "paymentId"},
                                             {"expense.review", "expenseId"},
                                             {"inventory.item.review", "itemId"},
                                             {"sale.review", "saleId"}};
  for (const auto& [kind, idKey] : cases) {
    const QJsonObject expected{{QStringLiteral("action"), QStringLiteral("pendingDelete")},
                               {idKey, QStringLiteral("id-1")}};
    EXPECT_EQ(BusinessMutationPayloads::pendingDelete(kind, QStringLiteral("id-1")), expected)
        << kind.toStdString();
  }
  // A kind outside the table is refused with an error rather than given a guessed key.
  EXPECT_THROW(BusinessMutationPayloads::pendingDelete(QStringLiteral("sale.save"), "x"),
               ArgumentError);
}

}  // namespace
