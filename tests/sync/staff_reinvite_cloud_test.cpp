// A staff device whose credential the owner revoked while a write waited in its outbox: a new
// code on the same device opens a session that works, and the old user's row stays on the device,
// unsent, instead of being sent under the new session.
#include <gtest/gtest.h>

#include "support/harness_world.h"

namespace {

// The "party:" key built here is the one rowOf looks up, so the two must stay alike. The local
// step holds device and party by reference: both must still exist whenever it runs.
BusinessMutationCommand partyCommand(SimDevice& device, Party& party) {
  return BusinessMutationCommand{.commandType = QStringLiteral("party.create"),
                                 .payload = {{QStringLiteral("partyId"), party.partyId}},
                                 .touchedEntities = {QStringLiteral("party:") + party.partyId},
                                 .applyLocal = [&device, &party](const BusinessMutationContext&) {
                                   device.store().upsertParty(party);
                                 }};
}

// Success is read from the counter: a run that ends without raising successfulRuns gives false,
// which lets the test expect a refused run. A timeout is recorded as a failure but does not stop
// the test.
bool syncOnce(SimDevice& device) {
  const int before = device.successfulRuns;
  device.startSync();
  EXPECT_TRUE(waitUntil([&] { return !device.isSyncing(); }, std::chrono::seconds(120)));
  return device.successfulRuns > before;
}

// Sets the store's scope to the owner's uid first and leaves it there. An empty result means no
// open row is left for that party.
std::optional<BusinessMutationOutbox> rowOf(SimDevice& device, const QString& partyId) {
  device.store().setScope(device.profile().ownerUid);
  return device.store().loadOpenBusinessMutationForTouchedEntity(
      QStringLiteral("party.create"), QStringLiteral("party:") + partyId);
}

}  // namespace

TEST(StaffReinviteHarness, ANewCodeOnARevokedDeviceWorksAndKeepsTheOldUsersRowUnsent) {
  HarnessWorld world;
  SimDevice& staff = *world.devicesOfO()[2];
  // Taken before the session switch, because userId() gives the new user afterwards.
  const QString oldUser = staff.userId();
  const QJsonValue revoked =
      runTask(world.ownerO.client->rpc(QStringLiteral("revoke_qr_token"),
                                       QJsonObject{{"p_token_id", staff.profile().staffTokenId}}));
  ASSERT_TRUE(revoked.toObject().value("ok").toBool());

  // Made after the revoke, before the device heard of it: the server refuses the session.
  Party left{.ownerUid = world.ownerO.uid, .name = QStringLiteral("Left behind")};
  left.createdAt = left.updatedAt = DateTime::now();
  staff.engine().submit(partyCommand(staff, left));
  EXPECT_FALSE(syncOnce(staff));
  ASSERT_TRUE(rowOf(staff, left.partyId));

  staff.switchStaffSession(world.newStaffDevice(QStringLiteral("s1-again")));
  // With equal ids the actorUid check below could not tell the two sessions apart.
  ASSERT_NE(staff.userId(), oldUser);
  Party fresh{.ownerUid = world.ownerO.uid, .name = QStringLiteral("New session")};
  // This time also divides the sessions: the old row's refused attempt came before it, so a later
  // attempt can only be the new session's.
  fresh.createdAt = fresh.updatedAt = DateTime::now();
  staff.engine().submit(partyCommand(staff, fresh));
  ASSERT_TRUE(syncOnce(staff));
  // A second run, because the first could succeed and still leave the session ended.
  EXPECT_TRUE(syncOnce(staff)) << "the new session was ended by the old user's row";

  EXPECT_FALSE(rowOf(staff, fresh.partyId)) << "the new session's own row was not sent";
  const std::optional<BusinessMutationOutbox> kept = rowOf(staff, left.partyId);
  ASSERT_TRUE(kept) << "the old user's row was sent or lost";
  EXPECT_EQ(kept->actorUid, oldUser);
  // Passes when the row has no attempt time, or one no later than fresh.createdAt.
  EXPECT_FALSE(kept->lastAttemptAt && *kept->lastAttemptAt > fresh.createdAt)
      << "the new session tried to send the old user's row";

  // Asks the server through the owner's client, since a row gone from the outbox does not alone
  // prove that the party arrived.
  const QJsonArray onServer = runTask(world.ownerO.client->from(QStringLiteral("parties"))
                                          .select(QStringLiteral("party_id"))
                                          .eq(QStringLiteral("owner_uid"), world.ownerO.uid)
                                          .execute());
  QStringList ids;
  for (const QJsonValue& row : onServer) ids << row.toObject().value("party_id").toString();
  EXPECT_TRUE(ids.contains(fresh.partyId));
}
