// What the cloud does for devices beyond plain rows: a delta row it refuses is named and left out
// while the rest goes through, a row it holds a newer copy of is counted and the newer one shown,
// the snapshot comes in pages, and a device that missed a reset of the owner's data can push
// nothing until it has cleared.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/id.h"
#include "services/backend/backend_errors.h"
#include "support/harness_world.h"

namespace {

class CloudMendsTest : public ::testing::Test {
 protected:
  SimDevice& owner() { return world.ownerDevice(0); }
  SimDevice& staff() { return *world.devicesOfO()[2]; }
  bool syncNow(SimDevice& d) {
    const int before = d.successfulRuns;
    d.startSync();
    EXPECT_TRUE(waitUntil([&] { return !d.isSyncing(); }, std::chrono::seconds(120)));
    return d.successfulRuns > before;
  }
  QMap<QString, QJsonObject> cloudParties() { return runTask(dumpParties()); }
  QCoro::Task<QMap<QString, QJsonObject>> dumpParties() {
    QMap<QString, QJsonObject> out;
    const auto pulled =
        co_await owner().cloud().pullParties(world.ownerO.uid, SyncService::_epoch());
    for (const Party& p : pulled.records) out.insert(p.partyId, CloudService::_partyToMap(p));
    co_return out;
  }

  HarnessWorld world;
};

TEST_F(CloudMendsTest, ARefusedDeltaRowIsLeftOutCountedAndSentAgainWhileTheRestGoesThrough) {
  Party ownersParty{.name = QStringLiteral("Owner's supplier")};
  owner().store().upsertParty(ownersParty);
  ASSERT_TRUE(syncNow(owner()));
  ASSERT_TRUE(syncNow(staff()));

  // A staff user may change only what they created: this edit is refused, the new party is not.
  const QList<Party> onStaff = staff().store().loadParties();
  const auto found = std::find_if(onStaff.begin(), onStaff.end(),
                                  [&](const Party& p) { return p.partyId == ownersParty.partyId; });
  ASSERT_NE(found, onStaff.end());
  Party edited = *found;
  edited.name = QStringLiteral("Renamed by staff");
  edited.updatedAt = DateTime::now();
  staff().store().upsertParty(edited);
  Party own{.name = QStringLiteral("Staff's supplier")};
  staff().store().upsertParty(own);

  ASSERT_TRUE(syncNow(staff()));
  EXPECT_EQ(staff().sync().refusedRowsOfLastRun(), 1);
  EXPECT_EQ(staff().outboxStatus().refusedRowCount(), 1);
  const auto cloud = cloudParties();
  ASSERT_TRUE(cloud.contains(own.partyId));
  EXPECT_EQ(cloud.value(ownersParty.partyId).value("name").toString(), ownersParty.name);

  // The refused row is sent again in the next run and refused again; nothing else is held back.
  Party later{.name = QStringLiteral("Another")};
  staff().store().upsertParty(later);
  ASSERT_TRUE(syncNow(staff()));
  EXPECT_EQ(staff().sync().refusedRowsOfLastRun(), 1);
  EXPECT_TRUE(cloudParties().contains(later.partyId));
}

// A change this device made on a clock behind a copy the cloud already holds, which this device's
// pull has gone past (as when that copy landed between the run's first pull and its push): the
// cloud does not apply it and says so, and the same run shows the cloud's copy.
TEST_F(CloudMendsTest, AChangeTheCloudHoldsANewerCopyOfIsCountedAndTheNewerOneShown) {
  for (SimDevice* device : {&owner(), &staff()}) {
    SCOPED_TRACE(device->profile().name.toStdString());
    Party party{.name = QStringLiteral("First name")};
    device->store().upsertParty(party);
    ASSERT_TRUE(syncNow(*device));

    Party elsewhere = party;
    elsewhere.name = QStringLiteral("Name written elsewhere");
    elsewhere.updatedAt = DateTime::now();
    ASSERT_EQ(runTask(owner().cloud().pushParties({elsewhere})).sentRows, 1);
    Party behind = party;
    behind.name = QStringLiteral("Name on a clock behind");
    behind.updatedAt = elsewhere.updatedAt.addSeconds(-5);
    device->store().upsertParty(behind);
    device->store().saveAppSetting(SyncService::cursorKey(world.ownerO.uid),
                                   DateTime::now().toCloudText());

    ASSERT_TRUE(syncNow(*device));
    EXPECT_EQ(device->sync().notAppliedRowsOfLastRun(), 1);
    EXPECT_EQ(cloudParties().value(party.partyId).value("name").toString(), elsewhere.name);
    for (const Party& held : device->store().loadParties()) {
      if (held.partyId == party.partyId) {
        EXPECT_EQ(held.name.toStdString(), elsewhere.name.toStdString());
      }
    }
  }
}

TEST_F(CloudMendsTest, TheSnapshotComesInPagesAndHoldsEveryRow) {
  for (int i = 0; i < 7; ++i) {
    Party p{.name = QStringLiteral("Party %1").arg(i)};
    owner().store().upsertParty(p);
  }
  for (int i = 0; i < 3; ++i) {
    Customer c{.name = QStringLiteral("Customer %1").arg(i)};
    owner().store().upsertCustomer(c);
  }
  ASSERT_TRUE(syncNow(owner()));

  const auto staffDevices = world.devicesOfO();
  SimDevice& paged = *staffDevices[3];
  paged.profile().pageSize = 3;
  paged.restart();
  ASSERT_TRUE(syncNow(paged));
  EXPECT_EQ(paged.store().loadParties().size(), 7);
  EXPECT_EQ(paged.store().loadCustomers().size(), 3);

  // The same page straight from the server: at most 3 rows and a place to go on from.
  const QJsonObject page = runTask(paged.cloud().callProcedure(
                                       "pull_owner_snapshot",
                                       QJsonObject{{"p_owner_uid", world.ownerO.uid},
                                                   {"p_since", SyncService::_epoch().toCloudText()},
                                                   {"p_token", paged.profile().staffToken},
                                                   {"p_token_user_id", paged.profile().staffUserId},
                                                   {"p_page_size", 3}}))
                               .toObject();
  EXPECT_EQ(page.value("parties").toArray().size(), 3);
  EXPECT_FALSE(page.contains("customers"));
  EXPECT_EQ(page.value("next_page").toObject().value("list").toString(), "parties");
}

TEST_F(CloudMendsTest, ADeviceThatMissedAResetCanPushNothingUntilItHasCleared) {
  ASSERT_TRUE(syncNow(owner()));
  // A reset made on the owner's other device after this device's last run read the marker.
  // (It also ends the staff sessions, so only owner devices can be behind a reset.)
  const std::optional<DateTime> reset =
      runTask(world.ownerDevice(1).cloud().markResetAt(world.ownerO.uid));
  ASSERT_TRUE(reset);

  Party late{.ownerUid = world.ownerO.uid, .name = QStringLiteral("Written before the reset")};
  try {
    runTask(owner().cloud().pushParties({late}));
    ADD_FAILURE() << "a device that missed the reset pushed a row";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.code(), "QV110");
  }
  EXPECT_TRUE(cloudParties().isEmpty());

  // The next run clears for the reset, and from then on its pushes go through.
  ASSERT_TRUE(syncNow(owner()));
  Party after{.name = QStringLiteral("Written after the reset")};
  owner().store().upsertParty(after);
  ASSERT_TRUE(syncNow(owner()));
  EXPECT_TRUE(cloudParties().contains(after.partyId));
  EXPECT_FALSE(cloudParties().contains(late.partyId));
}

TEST_F(CloudMendsTest, TheServerSettlesSameTimeWritesByDeviceIdAndStampsAfterTheStoredTime) {
  const QString ownerUid = world.ownerO.uid;
  const DateTime t = DateTime::now();
  Party fromA{.partyId = QStringLiteral("tie-party-") + newId(),
              .ownerUid = ownerUid,
              .name = QStringLiteral("from a"),
              .updatedAt = t,
              .updatedByDeviceId = QStringLiteral("device_a")};
  Party fromB = fromA;
  fromB.name = QStringLiteral("from b");
  fromB.updatedByDeviceId = QStringLiteral("device_b");
  Party fromAAgain = fromA;
  fromAAgain.name = QStringLiteral("from a again");
  for (const Party& p : {fromA, fromB, fromAAgain}) runTask(owner().cloud().pushParties({p}));
  EXPECT_EQ(cloudParties().value(fromA.partyId).value("name").toString(), "from b");

  // A row stamped by a clock an hour ahead is stored at the server's now, and the server's own
  // change still comes after it.
  const DateTime ahead = DateTime::now().addSeconds(3600);
  Sale sale{
      .saleId = QStringLiteral("stamp-sale-") + newId(), .ownerUid = ownerUid, .receiptNo = 1};
  sale.updatedAt = ahead;
  runTask(owner().cloud().pushSales({sale}));
  const auto pushed = runTask(owner().cloud().pullSales(ownerUid, SyncService::_epoch()));
  ASSERT_EQ(pushed.records.size(), 1);
  const DateTime storedAt = pushed.records[0].updatedAt;
  EXPECT_LT(storedAt, ahead);
  const QJsonObject reply =
      runTask(owner().cloud().callProcedure(
                  "apply_mutation",
                  QJsonObject{{"p_uuid", newId()},
                              {"p_owner", ownerUid},
                              {"p_actor_user_id", ownerUid},
                              {"p_kind", "sale.delete"},
                              {"p_payload",
                               QJsonObject{{"saleId", sale.saleId},
                                           {"device", QJsonObject{{"id", owner().deviceId()}}}}},
                              {"p_base_revision", QJsonObject{}}}))
          .toObject();
  ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
  const auto sales = runTask(owner().cloud().pullSales(ownerUid, SyncService::_epoch()));
  ASSERT_EQ(sales.records.size(), 1);
  EXPECT_TRUE(sales.records[0].deleted);
  EXPECT_GT(sales.records[0].updatedAt, storedAt);
}

}  // namespace
