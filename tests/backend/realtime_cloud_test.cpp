// Realtime channels against the real gateway: row changes with old rows, removal, and re-join
// after the gateway restarts.
#include <gtest/gtest.h>

#include <QUuid>

#include "backend/support/cloud_backend.h"
#include "backend/support/owner_session.h"
#include "backend/support/run_task.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/realtime_channel.h"
#include "services/backend/realtime_client.h"

namespace {

// Checks channels end to end: rows are written through the client's table calls, and the changes
// that come back over realtime are collected in recorders. A recorder hands its callbacks to a
// channel, and the test then waits on its counts before it looks at the contents. The fixture
// joins one channel with two listeners for a signed-in owner, while a second helper sets up a
// staff device that has only a login token. The writes are spaced by waits, so each change can be
// matched to the write that caused it.
struct Recorder {
  QList<RealtimeChange> changes;
  int subscribed = 0;
  QStringList errors;

  // The callback points at this recorder and not at a copy, so changes land in the object the test
  // reads.
  RealtimeChannel::ChangeCallback listener() {
    return [this](const RealtimeChange& change) { changes.append(change); };
  }
  RealtimeChannel::StatusCallback status() {
    return [this](RealtimeSubscribeStatus status, const QString& error) {
      // Counts each successful join, so a value of 2 means the channel was lost and joined again.
      // Error texts are kept whatever status they come with.
      if (status == RealtimeSubscribeStatus::Subscribed) ++subscribed;
      if (!error.isEmpty()) errors << error;
    };
  }
};

// The server keeps a row unless the update is strictly newer, so every write stamps now.
QJsonObject role(const QString& owner, const QString& id, const QString& name) {
  // Gives the full row, so with an upsert on "id" the same call creates the role the first time
  // and renames it the next.
  return QJsonObject{{"id", id},
                     {"owner_uid", owner},
                     {"name", name},
                     {"deleted", false},
                     {"updated_at", DateTime::now().toCloudText()}};
}

class BackendRealtimeCloud : public ::testing::Test {
 protected:
  // Joins one channel with a listener for each table. The status goes to the roles recorder alone,
  // so roles.subscribed speaks for the whole channel and users.subscribed stays 0.
  RealtimeChannel* subscribeAccessChannel(Recorder& roles, Recorder& users) {
    RealtimeChannel* channel = owner.client->channel("access-control:" + owner.uid);
    const QString filter = "owner_uid=eq." + owner.uid;
    channel->onRowChanges("*", "roles", filter, roles.listener())
        .onRowChanges("*", "app_users", filter, users.listener())
        .subscribe(roles.status());
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns the channel.
    EXPECT_TRUE(waitUntil([&] { return roles.subscribed == 1; }))
        << roles.errors.join("; ").toStdString();
    return channel;
  }

  OwnerSession owner;
};

TEST_F(BackendRealtimeCloud, InsertUpdateAndDeleteArriveWithNewAndOldRows) {
  Recorder roles;
  Recorder users;
  subscribeAccessChannel(roles, users);
  const QString id = owner.uid + "-rt";

  runTask(owner.client->from("roles").upsert({role(owner.uid, id, "first")}, "id"));
  // Waiting for each change before the next write fixes the order, so that changes[0], [1] and [2]
  // are the insert, the update and the delete.
  ASSERT_TRUE(waitUntil([&] { return roles.changes.size() == 1; }));
  // A refreshed token is handed to the joined channel without disturbing it.
  runTask(owner.client->auth().refreshSession());
  runTask(owner.client->from("roles").upsert({role(owner.uid, id, "second")}, "id"));
  ASSERT_TRUE(waitUntil([&] { return roles.changes.size() == 2; }));
  runTask(owner.client->from("roles").select().eq("id", id).remove());
  ASSERT_TRUE(waitUntil([&] { return roles.changes.size() == 3; }));

  const RealtimeChange& inserted = roles.changes[0];
  EXPECT_EQ(inserted.eventType, "INSERT");
  EXPECT_EQ(inserted.table, "roles");
  EXPECT_EQ(inserted.newRow.value("name").toString(), "first");
  EXPECT_TRUE(inserted.oldRow.isEmpty());

  const RealtimeChange& updated = roles.changes[1];
  EXPECT_EQ(updated.eventType, "UPDATE");
  EXPECT_EQ(updated.newRow.value("name").toString(), "second");
  // The old row holds the name from the first write, which shows that the update carries the row
  // as it was before.
  EXPECT_EQ(updated.oldRow.value("name").toString(), "first");

  const RealtimeChange& deleted = roles.changes[2];
  EXPECT_EQ(deleted.eventType, "DELETE");
  EXPECT_TRUE(deleted.newRow.isEmpty());
  EXPECT_EQ(deleted.oldRow.value("id").toString(), id);

  // Each listener hears its own table only.
  EXPECT_TRUE(users.changes.isEmpty());
}

TEST_F(BackendRealtimeCloud, ChangesOfAnotherOwnerAreNotDelivered) {
  Recorder roles;
  Recorder users;
  subscribeAccessChannel(roles, users);
  OwnerSession other;
  runTask(other.client->from("roles").upsert({role(other.uid, other.uid + "-x", "x")}, "id"));
  // The owner's own write comes second and serves as a marker. Had the other owner's change been
  // delivered first, it would be changes[0] and the check of owner_uid would fail.
  runTask(owner.client->from("roles").upsert({role(owner.uid, owner.uid + "-y", "y")}, "id"));
  ASSERT_TRUE(waitUntil([&] { return roles.changes.size() == 1; }));
  EXPECT_EQ(roles.changes[0].newRow.value("owner_uid").toString(), owner.uid);
}

TEST_F(BackendRealtimeCloud, ASubscriptionOutsideTheCallersScopeIsRefused) {
  Recorder refused;
  OwnerSession other;
  RealtimeChannel* channel = owner.client->channel("access-control:" + other.uid);
  channel->onRowChanges("*", "roles", "owner_uid=eq." + other.uid, refused.listener())
      .subscribe(refused.status());
  ASSERT_TRUE(waitUntil([&] { return !refused.errors.isEmpty(); }));
  EXPECT_EQ(refused.subscribed, 0);
  EXPECT_FALSE(channel->isJoined());
  // A refused join is tried again for as long as the channel exists, so the channel is removed to
  // end that.
  runTask(owner.client->removeChannel(channel));
}

TEST_F(BackendRealtimeCloud, ARemovedChannelHearsNothingMore) {
  Recorder roles;
  Recorder users;
  RealtimeChannel* channel = subscribeAccessChannel(roles, users);
  runTask(owner.client->removeChannel(channel));
  EXPECT_TRUE(owner.client->realtime().channels().empty());

  // A second channel on the same client still works, so the first one was really gone.
  Recorder slot;
  // Uses the same table and filter as the removed channel, so the write below is one the old roles
  // listener would have heard too.
  owner.client->channel("device-slot:" + owner.uid)
      ->onRowChanges("*", "roles", "owner_uid=eq." + owner.uid, slot.listener())
      .subscribe(slot.status());
  ASSERT_TRUE(waitUntil([&] { return slot.subscribed == 1; }));
  runTask(owner.client->from("roles").upsert({role(owner.uid, owner.uid + "-z", "z")}, "id"));
  ASSERT_TRUE(waitUntil([&] { return slot.changes.size() == 1; }));
  EXPECT_TRUE(roles.changes.isEmpty());
}

// A code-login device: an owner's login token claimed by a staff user id.
struct StaffDevice {
  // The steps build on each other: the login token names the role, so the role is written first,
  // and the claim needs the stored token. The owner's client writes both rows; the claim is made
  // by the device's own client.
  explicit StaffDevice(OwnerSession& owner) {
    const QString roleId = owner.uid + "-staff-role";
    runTask(owner.client->from("roles").upsert({role(owner.uid, roleId, "staff")}, "id"));
    // Each Id128 text has 32 hex digits, so the token is 64 characters long.
    token = QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128);
    const QJsonObject loginToken{{"token_id", owner.uid + "-token"},
                                 {"owner_uid", owner.uid},
                                 {"token", token},
                                 {"role_id", roleId},
                                 {"max_uses", 1},
                                 {"expires_at", DateTime::now().addSeconds(3600).toCloudText()},
                                 {"created_at", DateTime::now().toCloudText()},
                                 {"updated_at", DateTime::now().toCloudText()}};
    runTask(owner.client->from("qr_login_tokens").upsert({loginToken}, "token_id"));
    userId = "staff-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // This client has its own store and no owner session, so the device has nothing but the token
    // and its user id to show.
    client = std::make_unique<BackendClient>(CloudBackend::get().config(), store);
    const QJsonValue claim =
        runTask(client->rpc("claim_qr_token", {{"p_token", token}, {"p_user_id", userId}}));
    // A constructor cannot use ASSERT, so a failed claim is reported here and the test runs on.
    EXPECT_TRUE(claim["ok"].toBool()) << claim["reason"].toString().toStdString();
  }

  // Sends the same user id and login token each time, so calling it twice with one device id
  // repeats the claim. The answer is returned for the caller to check "ok".
  QJsonValue claimSlot(const QString& ownerUid, const QString& deviceId) {
    return runTask(client->rpc("claim_device_slot", {{"p_user_id", userId},
                                                     {"p_owner_uid", ownerUid},
                                                     {"p_device_id", deviceId},
                                                     {"p_device_name", "Till " + deviceId},
                                                     {"p_platform", "macos"},
                                                     {"p_qr_token", token}}));
  }

  // Declared before the client that is built on it, so it is destroyed after the client.
  InMemorySecureStore store;
  std::unique_ptr<BackendClient> client;
  QString token;
  QString userId;
};

TEST_F(BackendRealtimeCloud, AStaffDeviceJoinsWithItsSessionTokenAndUserId) {
  StaffDevice staff(owner);
  Recorder slot;
  // Set before the channel is subscribed, because the join message carries the session token.
  staff.client->setStaffSession(staff.token, staff.userId);
  staff.client->channel("device-slot:" + staff.userId)
      ->onRowChanges("*", "user_devices", "user_id=eq." + staff.userId, slot.listener())
      .subscribe(slot.status());
  ASSERT_TRUE(waitUntil([&] { return slot.subscribed == 1; }))
      << slot.errors.join("; ").toStdString();

  // Claiming the slot inserts the user's device row; claiming again updates it, and the
  // update carries the old row.
  ASSERT_TRUE(staff.claimSlot(owner.uid, "device-a")["ok"].toBool());
  // The insert must have arrived before the slot is claimed again, so that the two events stay
  // apart and in order.
  ASSERT_TRUE(waitUntil([&] { return slot.changes.size() == 1; }));
  EXPECT_EQ(slot.changes[0].eventType, "INSERT");
  EXPECT_EQ(slot.changes[0].newRow.value("device_id").toString(), "device-a");
  EXPECT_TRUE(slot.changes[0].newRow.value("is_primary").toBool());
  ASSERT_TRUE(staff.claimSlot(owner.uid, "device-a")["ok"].toBool());
  ASSERT_TRUE(waitUntil([&] { return slot.changes.size() == 2; }));
  EXPECT_EQ(slot.changes[1].eventType, "UPDATE");
  EXPECT_EQ(slot.changes[1].oldRow.value("device_id").toString(), "device-a");
  EXPECT_TRUE(slot.changes[1].oldRow.value("is_primary").toBool());

  // A wrong session token is refused.
  Recorder refused;
  InMemorySecureStore store;
  BackendClient stranger(CloudBackend::get().config(), store);
  // User id, channel and filter are those of the accepted device; only the token differs, so the
  // refusal comes down to the token.
  stranger.setStaffSession(QStringLiteral("not-a-session"), staff.userId);
  stranger.channel("device-slot:" + staff.userId)
      ->onRowChanges("*", "user_devices", "user_id=eq." + staff.userId, refused.listener())
      .subscribe(refused.status());
  ASSERT_TRUE(waitUntil([&] { return !refused.errors.isEmpty(); }));
  EXPECT_EQ(refused.subscribed, 0);
}

TEST_F(BackendRealtimeCloud, ChannelsRejoinAfterTheGatewayRestarts) {
  Recorder roles;
  Recorder users;
  subscribeAccessChannel(roles, users);

  CloudBackend::get().restartGateway();
  // The first join counted 1 in the helper, so 2 means the channel came back after the restart.
  ASSERT_TRUE(waitUntil([&] { return roles.subscribed == 2; }, std::chrono::seconds(30)))
      << roles.errors.join("; ").toStdString();

  runTask(
      owner.client->from("roles").upsert({role(owner.uid, owner.uid + "-after", "after")}, "id"));
  // Nothing was written before the restart, so this one change must have come through the renewed
  // subscription.
  ASSERT_TRUE(waitUntil([&] { return roles.changes.size() == 1; }));
  EXPECT_EQ(roles.changes[0].newRow.value("name").toString(), "after");
}

// The gateway down for a few seconds: the front refuses the openings meanwhile, and the channel
// is joined again within seconds of the gateway's restart, not after the front gives up on the
// refused connection.
TEST_F(BackendRealtimeCloud, ChannelsRejoinWithinSecondsOfARestartAfterAShortOutage) {
  Recorder roles;
  Recorder users;
  subscribeAccessChannel(roles, users);

  CloudBackend::get().stopGateway();
  // The pause keeps the event loop running, so the client notices the loss and makes its refused
  // attempts while the gateway is down.
  waitUntil([] { return false; }, std::chrono::seconds(4));
  CloudBackend::get().startGateway();
  EXPECT_TRUE(waitUntil([&] { return roles.subscribed == 2; }, std::chrono::seconds(10)))
      << roles.errors.join("; ").toStdString();
}

}  // namespace
