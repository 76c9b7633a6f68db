// An owner's edit made while a staff review of the same record was on its way is not lost: the
// staff device files its request and syncs first (the server stamps the request with its own
// time), the owner's edit, later on the owner's clock, arrives after it. The owner's content
// ends on every device and on the server, with the staff's request still waiting for review.
#include <gtest/gtest.h>

#include "services/sync/business_mutation_payloads.h"
#include "support/harness_world.h"

namespace {

class ReviewRaceHarness : public ::testing::Test {
 protected:
  SimDevice& owner() { return world.ownerDevice(0); }
  SimDevice& staff() { return *world.devicesOfO()[2]; }

  void syncOne(SimDevice& device) {
    device.startSync();
    ASSERT_TRUE(waitUntil([&] { return !device.isSyncing(); }, std::chrono::seconds(120)));
    EXPECT_GT(device.successfulRuns, 0) << device.profile().name.toStdString();
  }
  void syncAll() {
    for (SimDevice* d : world.devicesOfO()) syncOne(*d);
  }

  Party partyOn(SimDevice& device) {
    for (const Party& p : device.store().loadParties()) {
      if (p.partyId == partyId) return p;
    }
    ADD_FAILURE() << "no party on " << device.profile().name.toStdString();
    return Party{};
  }
  void submit(SimDevice& device, const QString& kind, QJsonObject payload, Party party) {
    device.engine().submit(BusinessMutationCommand{
        .commandType = kind,
        .payload = std::move(payload),
        .touchedEntities = {QStringLiteral("party:") + party.partyId},
        .applyLocal = [&](const BusinessMutationContext&) { device.store().upsertParty(party); }});
  }

  // A party the staff device made, known to every device.
  void staffMakesParty() {
    Party party{.name = QStringLiteral("Old name")};
    partyId = party.partyId;
    submit(staff(), QStringLiteral("party.create"), {{"partyId", partyId}}, party);
    syncOne(staff());
    syncAll();
  }
  // The staff's request, filed on the staff device: a pending delete, or a pending edit.
  void staffAsks(int status) {
    Party party = partyOn(staff());
    party.reviewStatus = status;
    party.pendingByUserId = staff().userId();
    party.pendingByDeviceName = staff().profile().name;
    party.pendingAt = DateTime::now();
    party.updatedAt = DateTime::now();
    if (status == 1) {
      submit(staff(), QStringLiteral("party.review"),
             BusinessMutationPayloads::pendingDelete("party.review", partyId), party);
    } else {
      party.name = QStringLiteral("Staff's name");
      submit(staff(), QStringLiteral("party.update"), {{"partyId", partyId}}, party);
    }
  }
  // The owner's rename, after the request on the owner's clock, before the owner has seen it.
  void ownerRenames() {
    Party party = partyOn(owner());
    ASSERT_EQ(party.reviewStatus, 0);
    party.name = QStringLiteral("Owner's name");
    party.updatedAt = DateTime::now();
    submit(owner(), QStringLiteral("party.update"), {{"partyId", partyId}}, party);
  }
  // Staff device first, then the owner's; then every device twice.
  void syncStaffFirst() {
    syncOne(staff());
    syncOne(owner());
    syncAll();
    syncAll();
    for (SimDevice* d : world.devicesOfO()) {
      for (const auto& row : d->store().loadConflictedBusinessMutations())
        ADD_FAILURE() << d->profile().name.toStdString() << " " << row.commandType.toStdString()
                      << ": " << row.errorMessage.toStdString();
    }
  }
  QString snapshotName(const Party& party) {
    return QJsonDocument::fromJson(party.preEditSnapshotJson.value_or(QString()).toUtf8())
        .object()
        .value(QStringLiteral("name"))
        .toString();
  }
  Party onServer() {
    for (const Party& p :
         runTask(owner().cloud().pullParties(world.ownerO.uid, SyncService::_epoch())).records) {
      if (p.partyId == partyId) return p;
    }
    ADD_FAILURE() << "no party on the server";
    return Party{};
  }

  HarnessWorld world;
  QString partyId;
};

TEST_F(ReviewRaceHarness, AnOwnersRenameOutlivesAStaffPendingDeleteThatSyncedFirst) {
  staffMakesParty();
  staffAsks(1);
  ownerRenames();
  syncStaffFirst();

  const Party server = onServer();
  EXPECT_EQ(server.name.toStdString(), "Owner's name");
  EXPECT_EQ(server.reviewStatus, 1) << "the staff's request still waits for the owner";
  EXPECT_EQ(server.pendingByUserId, staff().userId());
  // Rejecting the delete brings back the owner's name, not the one the request saw.
  EXPECT_EQ(snapshotName(server).toStdString(), "Owner's name");
  for (SimDevice* d : world.devicesOfO()) {
    SCOPED_TRACE(d->profile().name.toStdString());
    const Party held = partyOn(*d);
    EXPECT_EQ(held.name.toStdString(), server.name.toStdString());
    EXPECT_EQ(held.reviewStatus, 1);
    EXPECT_EQ(snapshotName(held).toStdString(), server.name.toStdString());
  }
}

TEST_F(ReviewRaceHarness, AnOwnersRenameBecomesWhatRevertingAStaffPendingEditBringsBack) {
  staffMakesParty();
  staffAsks(2);
  ownerRenames();
  syncStaffFirst();

  const Party server = onServer();
  EXPECT_EQ(server.name.toStdString(), "Staff's name") << "the staff's edit waits for review";
  EXPECT_EQ(server.reviewStatus, 2);
  EXPECT_EQ(snapshotName(server).toStdString(), "Owner's name");
  for (SimDevice* d : world.devicesOfO()) {
    SCOPED_TRACE(d->profile().name.toStdString());
    const Party held = partyOn(*d);
    EXPECT_EQ(held.name.toStdString(), server.name.toStdString());
    EXPECT_EQ(held.reviewStatus, 2);
    EXPECT_EQ(snapshotName(held).toStdString(), "Owner's name");
  }
}

}  // namespace
