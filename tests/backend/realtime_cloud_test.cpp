// Realtime channels against the real gateway: row changes with old rows, removal, and re-join
// after the gateway restarts.
#include <gtest/gtest.h>

#include "backend/support/cloud_backend.h"
#include "backend/support/owner_session.h"
#include "backend/support/run_task.h"
#include "services/backend/realtime_channel.h"
#include "services/backend/realtime_client.h"

namespace {

struct Recorder {
  QList<RealtimeChange> changes;
  int subscribed = 0;
  QStringList errors;

  RealtimeChannel::ChangeCallback listener() {
    return [this](const RealtimeChange& change) { changes.append(change); };
  }
  RealtimeChannel::StatusCallback status() {
    return [this](RealtimeSubscribeStatus status, const QString& error) {
      if (status == RealtimeSubscribeStatus::Subscribed) ++subscribed;
      if (!error.isEmpty()) errors << error;
    };
  }
};

// The server keeps a row unless the update is strictly newer, so every write stamps now.
QJsonObject role(const QString& owner, const QString& id, const QString& name) {
  return QJsonObject{{"id", id},
                     {"owner_uid", owner},
                     {"name", name},
                     {"deleted", false},
                     {"updated_at", DateTime::now().toCloudText()}};
}

class BackendRealtimeCloud : public ::testing::Test {
 protected:
  RealtimeChannel* subscribeAccessChannel(Recorder& roles, Recorder& users) {
    RealtimeChannel* channel = owner.client->channel("access-control:" + owner.uid);
    const QString filter = "owner_uid=eq." + owner.uid;
    channel->onPostgresChanges("*", "public", "roles", filter, roles.listener())
        .onPostgresChanges("*", "public", "app_users", filter, users.listener())
        .subscribe(roles.status());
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
  ASSERT_TRUE(waitUntil([&] { return roles.changes.size() == 1; }));
  runTask(owner.client->from("roles").upsert({role(owner.uid, id, "second")}, "id"));
  ASSERT_TRUE(waitUntil([&] { return roles.changes.size() == 2; }));
  runTask(owner.client->from("roles").select().eq("id", id).remove());
  ASSERT_TRUE(waitUntil([&] { return roles.changes.size() == 3; }));

  const RealtimeChange& inserted = roles.changes[0];
  EXPECT_EQ(inserted.eventType, "INSERT");
  EXPECT_EQ(inserted.table, "roles");
  EXPECT_EQ(inserted.schema, "public");
  EXPECT_EQ(inserted.newRow.value("name").toString(), "first");
  EXPECT_TRUE(inserted.oldRow.isEmpty());

  const RealtimeChange& updated = roles.changes[1];
  EXPECT_EQ(updated.eventType, "UPDATE");
  EXPECT_EQ(updated.newRow.value("name").toString(), "second");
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
  runTask(owner.client->from("roles").upsert({role(owner.uid, owner.uid + "-y", "y")}, "id"));
  ASSERT_TRUE(waitUntil([&] { return roles.changes.size() == 1; }));
  EXPECT_EQ(roles.changes[0].newRow.value("owner_uid").toString(), owner.uid);
}

TEST_F(BackendRealtimeCloud, ASubscriptionOutsideTheCallersScopeIsRefused) {
  Recorder refused;
  OwnerSession other;
  RealtimeChannel* channel = owner.client->channel("access-control:" + other.uid);
  channel
      ->onPostgresChanges("*", "public", "roles", "owner_uid=eq." + other.uid, refused.listener())
      .subscribe(refused.status());
  ASSERT_TRUE(waitUntil([&] { return !refused.errors.isEmpty(); }));
  EXPECT_EQ(refused.subscribed, 0);
  EXPECT_FALSE(channel->isJoined());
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
  owner.client->channel("device-slot:" + owner.uid)
      ->onPostgresChanges("*", "public", "roles", "owner_uid=eq." + owner.uid, slot.listener())
      .subscribe(slot.status());
  ASSERT_TRUE(waitUntil([&] { return slot.subscribed == 1; }));
  runTask(owner.client->from("roles").upsert({role(owner.uid, owner.uid + "-z", "z")}, "id"));
  ASSERT_TRUE(waitUntil([&] { return slot.changes.size() == 1; }));
  EXPECT_TRUE(roles.changes.isEmpty());
}

TEST_F(BackendRealtimeCloud, ChannelsRejoinAfterTheGatewayRestarts) {
  Recorder roles;
  Recorder users;
  subscribeAccessChannel(roles, users);

  CloudBackend::get().restartGateway();
  ASSERT_TRUE(waitUntil([&] { return roles.subscribed == 2; }, std::chrono::seconds(30)))
      << roles.errors.join("; ").toStdString();

  runTask(
      owner.client->from("roles").upsert({role(owner.uid, owner.uid + "-after", "after")}, "id"));
  ASSERT_TRUE(waitUntil([&] { return roles.changes.size() == 1; }));
  EXPECT_EQ(roles.changes[0].newRow.value("name").toString(), "after");
}

}  // namespace
