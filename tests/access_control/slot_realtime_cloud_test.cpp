// The device slot and the access-control listener against the private backend. The owner's
// other device is a second client of the same account.
#include "access_control/cloud_fixture.h"

namespace {

// The second client keeps its session in otherStore_, apart from this device's store, so both can
// be signed in to one account at once. The store is a fixture member and so outlives the client,
// which each test holds in a local pointer.
class SlotCloudTest : public AccessCloudTest {
 protected:
  // Signs this device in as a fresh owner and gives a second device of the same account.
  AuthUser signInWithOtherDevice(std::unique_ptr<BackendClient>& other) {
    // The other client signs in but claims nothing, so the slot is still free when this device
    // signs in after it. Callers still wait for active() before they rely on the slot.
    const QString email = newOwnerEmail();
    other = std::make_unique<BackendClient>(CloudBackend::get().config(), otherStore_);
    runTask(other->auth().signInWithPassword(email, kPassword));
    return runTask(auth().signInWithEmailAndPassword(email, kPassword));
  }
  // Calls the procedure directly instead of going through the slot service, so a test can choose
  // the device id and name of the rival holder. The reply's "ok" field tells whether the claim won
  // the slot.
  static QJsonObject claimOn(BackendClient& client, const QString& uid, const QString& device,
                             const QString& name) {
    return runTask(client.rpc("claim_device_slot", QJsonObject{{"p_user_id", uid},
                                                               {"p_owner_uid", uid},
                                                               {"p_device_id", device},
                                                               {"p_device_name", name},
                                                               {"p_platform", "linux"},
                                                               {"p_qr_token", QJsonValue()}}))
        .toObject();
  }
  QString myDeviceId() { return runTask(DeviceIdentityService::instance().resolve()).deviceId; }

  InMemorySecureStore otherStore_;
};

}  // namespace

TEST_F(SlotCloudTest, AnotherHolderMakesTheSlotTakenWithItsName) {
  const QString email = newOwnerEmail();
  InMemorySecureStore otherStore;
  BackendClient other(CloudBackend::get().config(), otherStore);
  const QString uid = runTask(other.auth().signInWithPassword(email, kPassword)).user->id;
  // The rival must hold the slot before this device signs in; otherwise this device would find it
  // free and become active.
  ASSERT_TRUE(claimOn(other, uid, "other-device", "Front desk").value("ok").toBool());

  runTask(auth().signInWithEmailAndPassword(email, kPassword));
  EXPECT_TRUE(
      waitUntil([&] { return slot().currentState() == DeviceSlotState::taken("Front desk"); }));
  EXPECT_TRUE(slot().currentState().isReadOnly());
  // Nothing to touch while the slot is another's.
  runTask(slot().heartbeat());
  EXPECT_EQ(slot().currentState(), DeviceSlotState::taken("Front desk"));
}

TEST_F(SlotCloudTest, ForceReleaseHeardOnTheChannelDisplacesThisDevice) {
  std::unique_ptr<BackendClient> other;
  const AuthUser owner = signInWithOtherDevice(other);
  ASSERT_TRUE(waitUntil([&] { return slot().currentState() == DeviceSlotState::active(); }));
  // The release below is sent once. If it went out before the channel was joined, this device
  // could miss it and the wait for displaced() would run out.
  ASSERT_TRUE(waitUntil([] { return DeviceSlotRealtimeService::instance().isJoined(); }));

  CloudService otherCloud(*other, AuthService::instance());
  const QList<UserDeviceRow> devices = runTask(otherCloud.pullUserDevicesForOwner(owner.uid));
  // One row, though two clients are signed in: the second never claimed the slot, so only this
  // device is listed.
  ASSERT_EQ(devices.size(), 1);
  EXPECT_EQ(devices.first().platform, "linux");
  EXPECT_TRUE(devices.first().isPrimary);
  EXPECT_EQ(devices.first().deviceId, myDeviceId());

  EXPECT_TRUE(runTask(otherCloud.forceReleaseDevice(myDeviceId(), owner.uid)));
  EXPECT_TRUE(waitUntil([&] { return slot().currentState() == DeviceSlotState::displaced(); }));
  EXPECT_FALSE(runTask(otherCloud.forceReleaseDevice("no-such-device", owner.uid)));
}

TEST_F(SlotCloudTest, AHeartbeatAfterLosingTheSlotDisplacesAndReleaseEndsIdle) {
  std::unique_ptr<BackendClient> other;
  const AuthUser owner = signInWithOtherDevice(other);
  ASSERT_TRUE(waitUntil([&] { return slot().currentState() == DeviceSlotState::active(); }));
  runTask(DeviceSlotRealtimeService::instance().stop());  // only the heartbeat may notice
  runTask(other->rpc("force_release_device", QJsonObject{{"p_target_user_id", owner.uid},
                                                         {"p_target_device_id", myDeviceId()}}));
  // The claim comes after the forced release because a slot held by this device would be refused
  // to another one.
  ASSERT_TRUE(claimOn(*other, owner.uid, "other-device", "Front desk").value("ok").toBool());

  runTask(slot().heartbeat());
  EXPECT_EQ(slot().currentState(), DeviceSlotState::displaced());
  // Reclaiming asks the backend again and meets the new holder, so the state moves from displaced
  // to taken, now with the holder's name.
  const DeviceSlotClaimResult again = runTask(slot().reclaim());
  EXPECT_EQ(again, (DeviceSlotClaimResult{DeviceSlotState::taken("Front desk"), false}));

  // Signing out from the taken state still returns true and ends idle. The second call starts from
  // idle, has nothing left to release and returns false.
  EXPECT_TRUE(runTask(slot().releaseOnSignOut()));
  EXPECT_EQ(slot().currentState(), DeviceSlotState::idle());
  EXPECT_FALSE(runTask(slot().releaseOnSignOut()));
}
