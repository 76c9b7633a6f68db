// Realtime channels: joins are authorised per caller and filter, and events carry full rows.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "cloud_test_env.h"
#include "realtime_channel.h"

using namespace cloudtest;

// Two owners listen to the same table, each with its own filter, while a third socket tries joins
// that must fail. Only then does one owner write, so each socket's events show whether its join
// had any effect.
TEST(Realtime, EventsWithFullOldRowsReachOnlyTheAuthorisedSubscriber) {
  const Owner a = Backend::newOwner("rt-a");
  const Owner b = Backend::newOwner("rt-b");
  Channel channelA, channelB;
  // Sent before any join: a socket answers heartbeats even while it has no channel.
  ASSERT_TRUE(channelA.heartbeat());
  ASSERT_EQ(channelA.join("access-control:" + a.uid, "roles", "owner_uid=eq." + a.uid,
                          {{"access_token", a.accessToken}}),
            "ok");
  ASSERT_EQ(channelB.join("access-control:" + b.uid, "roles", "owner_uid=eq." + b.uid,
                          {{"access_token", b.accessToken}}),
            "ok");
  // B may not listen to A's rows, and nobody may listen without a token.
  Channel spy;
  // The token is valid, since channelB has just joined with it; what is refused is the pairing
  // with another owner's filter.
  EXPECT_EQ(spy.join("access-control:" + a.uid, "roles", "owner_uid=eq." + a.uid,
                     {{"access_token", b.accessToken}}),
            "error");
  EXPECT_EQ(spy.join("x", "roles", "owner_uid=eq." + a.uid, {}), "error");
  // Here the token and the filter belong together, so the table itself is the reason: "sales"
  // cannot be listened to, even by its owner.
  EXPECT_EQ(spy.join("y", "sales", "owner_uid=eq." + b.uid, {{"access_token", b.accessToken}}),
            "error");

  // Created after the joins, so this is the first event; the write below updates the same row and
  // is the second.
  const QString role = Backend::createRole(a, "viewer");
  // The timestamp lies 30 seconds ahead, which makes it later than the one the role was created
  // with.
  QJsonObject renamed{{"id", role},
                      {"owner_uid", a.uid},
                      {"name", "manager"},
                      {"description", "long text"},
                      {"updated_at", nowIso(30)}};
  ASSERT_EQ(Backend::upsert(a, "roles", {renamed}, "id"), 201);

  const QList<QJsonObject> events = channelA.changes(1500);
  // ASSERT, because the lines below index both events.
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[0].value("type").toString(), "INSERT");
  EXPECT_EQ(events[1].value("type").toString(), "UPDATE");
  EXPECT_EQ(events[1].value("table").toString(), "roles");
  EXPECT_EQ(events[1].value("new").toObject().value("name").toString(), "manager");
  // The old row is complete, not only its key.
  EXPECT_EQ(events[1].value("old").toObject().value("name").toString(), "viewer");
  // Besides the name, the old row must hold columns that did not change.
  EXPECT_EQ(events[1].value("old").toObject().value("owner_uid").toString(), a.uid);
  EXPECT_TRUE(channelB.changes(300).isEmpty());
  // A refused join must leave no subscription behind; all three of the spy's attempts would show
  // up here.
  EXPECT_TRUE(spy.changes(100).isEmpty());
}

// One socket joins properly and another collects the refusals. The slot is then claimed and
// released, so that the first must hear both steps and the second neither.
TEST(Realtime, StaffSessionListensToItsOwnDeviceSlot) {
  const Owner owner = Backend::newOwner("rt-staff");
  const Staff staff = Backend::newStaff(owner, "viewer");
  Channel channel;
  ASSERT_EQ(channel.join("device-slot:" + staff.userId, "user_devices",
                         "user_id=eq." + staff.userId,
                         {{"session_token", staff.sessionToken}, {"user_id", staff.userId}}),
            "ok");
  Channel other;
  // The session and its user match, but the filter names the owner's id instead of the session's
  // own user.
  EXPECT_EQ(
      other.join("device-slot:" + owner.uid, "user_devices", "user_id=eq." + owner.uid,
                 {{"session_token", staff.sessionToken}, {"user_id", staff.userId}}),
      "error");
  // The session counts only with its own user: without one, or with another, the join fails.
  EXPECT_EQ(other.join("device-slot:" + staff.userId, "user_devices",
                       "user_id=eq." + staff.userId, {{"session_token", staff.sessionToken}}),
            "error");
  EXPECT_EQ(other.join("device-slot:" + staff.userId, "user_devices",
                       "user_id=eq." + staff.userId,
                       {{"session_token", staff.sessionToken}, {"user_id", owner.uid}}),
            "error");
  EXPECT_EQ(other.join("device-slot:x", "user_devices", "user_id=eq." + staff.userId,
                       {{"session_token", "FORGED"}}),
            "error");

  // The session token is passed as p_qr_token, so the device is claimed by the same session that
  // is listening.
  const auto claim = [&](const QString& device) {
    return Backend::rpc("claim_device_slot", {{"p_user_id", staff.userId},
                                              {"p_owner_uid", owner.uid},
                                              {"p_device_id", device},
                                              {"p_device_name", device},
                                              {"p_platform", "macos"},
                                              {"p_qr_token", staff.sessionToken}})
        .toObject();
  };
  ASSERT_TRUE(claim("d1").value("ok").toBool());
  // Released with the owner's access token, not the staff session: the channel hears changes to
  // its slot whoever makes them.
  ASSERT_TRUE(Backend::rpc("force_release_device",
                           {{"p_target_user_id", staff.userId}, {"p_target_device_id", "d1"}},
                           owner.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
  const QList<QJsonObject> events = channel.changes(1500);
  ASSERT_EQ(events.size(), 2);
  // The second event is the release. Its old row shows the device as primary, the state the claim
  // left behind, and its new row no longer does.
  EXPECT_TRUE(events[1].value("old").toObject().value("is_primary").toBool());
  EXPECT_FALSE(events[1].value("new").toObject().value("is_primary").toBool());
  EXPECT_TRUE(other.changes(100).isEmpty());
}

TEST(Realtime, LargeRowsArriveWhole) {
  const Owner owner = Backend::newOwner("rt-large");
  Channel channel;
  ASSERT_EQ(channel.join("access-control:" + owner.uid, "roles", "owner_uid=eq." + owner.uid,
                         {{"access_token", owner.accessToken}}),
            "ok");
  // As long as the description in the ordering test below, where an event of this size does not
  // fit into the notification and has to be fetched.
  const QString big(20000, 'x');
  ASSERT_EQ(Backend::upsert(owner, "roles",
                            {QJsonObject{{"id", uniqueId("r")},
                                         {"owner_uid", owner.uid},
                                         {"name", "big"},
                                         {"description", big},
                                         {"updated_at", nowIso()}}},
                            "id"),
            201);
  const QList<QJsonObject> events = channel.changes(1500);
  ASSERT_EQ(events.size(), 1);
  // Compares the whole text, so a description cut short on the way fails as well as a missing one.
  EXPECT_EQ(events[0].value("new").toObject().value("description").toString(), big);
}

// The change that takes away the session's access is also one it must hear, so that the device
// learns why it goes quiet. The order matters: the deactivation comes first and another write
// follows.
TEST(Realtime, DeactivatedStaffHearsItsDeactivationAndThenNothing) {
  const Owner owner = Backend::newOwner("rt-deact");
  const Staff staff = Backend::newStaff(owner, "viewer");
  Channel channel;
  ASSERT_EQ(
      channel.join("access-control:" + owner.uid, "app_users", "owner_uid=eq." + owner.uid,
                   {{"session_token", staff.sessionToken}, {"user_id", staff.userId}}),
      "ok");
  // The role is passed as null and only the active flag is set to false.
  ASSERT_TRUE(Backend::rpc("update_app_user_access",
                           {{"p_owner_uid", owner.uid},
                            {"p_target_user_id", staff.userId},
                            {"p_role_id", QJsonValue()},
                            {"p_is_active", false}},
                           owner.accessToken)
                  .toObject()
                  .value("ok")
                  .toBool());
  // A later change under the same owner filter. If it reached the channel, the count below would
  // be 2.
  ASSERT_EQ(Backend::upsert(owner, "app_users",
                            {QJsonObject{{"user_id", uniqueId("u")},
                                         {"owner_uid", owner.uid},
                                         {"email", "e"},
                                         {"updated_at", nowIso()}}},
                            "user_id"),
            201);
  const QList<QJsonObject> events = channel.changes(1500);
  ASSERT_EQ(events.size(), 1);
  EXPECT_FALSE(events[0].value("new").toObject().value("is_active").toBool());
  // The old row still shows the user as active, which identifies the event as the deactivation
  // itself.
  EXPECT_TRUE(events[0].value("old").toObject().value("is_active").toBool());
}

// The join has to happen while the token is still valid, so the token lives just long enough for
// that and the expiry falls within the wait for the error frame.
TEST(Realtime, AChannelWhoseTokenRunsOutHearsAChannelError) {
  const Owner owner = Backend::newOwner("rt-expiry");
  Channel channel;
  ASSERT_EQ(channel.join("access-control:" + owner.uid, "roles", "owner_uid=eq." + owner.uid,
                         {{"access_token", Backend::shortLivedToken(owner, 2)}}),
            "ok");
  const std::optional<QJsonObject> error = channel.frame("error", 8000);
  ASSERT_TRUE(error.has_value()) << "the gateway went quiet instead of reporting the expiry";
  // The frame names its channel and gives a reason, which lets a client tell an expired token from
  // other errors.
  EXPECT_EQ(error->value("channel").toString(), "access-control:" + owner.uid);
  EXPECT_EQ(error->value("body").toObject().value("reason").toString(), "token_expired");
  // The channel is gone: later changes do not reach it.
  Backend::createRole(owner, "after-expiry");
  // The new role matches the channel's table and filter, so it would have been heard had the
  // channel still been open.
  EXPECT_TRUE(channel.changes(500).isEmpty());
}

// Sends two rows in one request whose events take different routes to the listener. Delivering
// each event as soon as it is ready would put the small one first.
TEST(Realtime, ChangesOfOneWriteArriveInTheirOrderWhateverTheirSize) {
  const Owner owner = Backend::newOwner("rt-order");
  Channel channel;
  ASSERT_EQ(channel.join("access-control:" + owner.uid, "roles", "owner_uid=eq." + owner.uid,
                         {{"access_token", owner.accessToken}}),
            "ok");
  // The first row's event is too large to travel in the notification itself and is fetched;
  // the second's travels at once and must still come second.
  const QJsonObject big{{"id", uniqueId("big")},
                        {"owner_uid", owner.uid},
                        {"name", "big"},
                        {"description", QString(20000, 'x')},
                        {"updated_at", nowIso()}};
  // Same table and owner as the big row, so both events belong to the same channel and their order
  // can be compared.
  const QJsonObject small{{"id", uniqueId("small")},
                          {"owner_uid", owner.uid},
                          {"name", "small"},
                          {"description", ""},
                          {"updated_at", nowIso()}};
  // The order of the array is the order expected below: big, then small.
  ASSERT_EQ(Backend::upsert(owner, "roles", {big, small}, "id"), 201);
  const QList<QJsonObject> events = channel.changes(1500);
  ASSERT_EQ(events.size(), 2);
  EXPECT_EQ(events[0].value("new").toObject().value("name").toString(), "big");
  EXPECT_EQ(events[1].value("new").toObject().value("name").toString(), "small");
}

// Covers both sides of disabling an account: the channel already open must be closed, and a new
// join with the same token must be refused.
TEST(Realtime, ADisabledOwnerLosesItsChannelsAndCannotJoin) {
  const Owner owner = Backend::newOwner("rt-disabled");
  Channel channel;
  ASSERT_EQ(channel.join("access-control:" + owner.uid, "roles", "owner_uid=eq." + owner.uid,
                         {{"access_token", owner.accessToken}}),
            "ok");
  // The command returns 0 on success. It acts on the account and leaves the token alone, so
  // nothing in the token tells the gateway.
  ASSERT_EQ(Backend::operatorCommand({"user", "disable", "--email", owner.email}), 0);
  // The access token is still signed and unexpired; only the database knows.
  const std::optional<QJsonObject> closed = channel.frame("closed", 20000);
  ASSERT_TRUE(closed.has_value()) << "the open channel kept running for a disabled owner";
  EXPECT_EQ(closed->value("channel").toString(), "access-control:" + owner.uid);
  Channel later;
  // The same arguments as the join that succeeded above; only the state of the account has
  // changed.
  EXPECT_EQ(later.join("access-control:" + owner.uid, "roles", "owner_uid=eq." + owner.uid,
                       {{"access_token", owner.accessToken}}),
            "error");
}
