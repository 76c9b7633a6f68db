// The installation's identity: made once, kept, and a failed name probe retried next start.
#include "access_control/access_fixture.h"
#include "backend/support/run_task.h"
#include "platform/device_info.h"

namespace {

// Checks how the device identity is resolved across simulated restarts. Each restart installs a
// fake computer name and drops the service's held identity, while the fixture's store stays, so
// whatever survives must have come from the store.
class DeviceIdentityTest : public AccessStoreTest {
 protected:
  void TearDown() override {
    DeviceInfo::setInstance(nullptr);
    AccessStoreTest::TearDown();
  }
  // A new process of the same installation with the given computer name.
  DeviceIdentity resolveAsNewProcess(const QString& machineName) {
    // The fake goes in before resolve(), which may probe the name; its "darwin" is expected back
    // as "macos".
    DeviceInfo::setInstance(std::make_unique<FixedDeviceInfo>(machineName, "darwin"));
    DeviceIdentityService::resetForTests();
    return runTask(DeviceIdentityService::instance().resolve());
  }
};

}  // namespace

TEST_F(DeviceIdentityTest, IdAndNameAreStoredOnceAndReused) {
  const DeviceIdentity first = resolveAsNewProcess("desk-1");
  EXPECT_TRUE(first.deviceId.startsWith("device_"));
  // The prefix has 7 characters, so the whole id has 43.
  EXPECT_EQ(first.deviceId.size(), QString("device_").size() + 36);
  EXPECT_EQ(first.deviceName, "desk-1");
  EXPECT_EQ(first.platform, "macos");
  EXPECT_EQ(runTask(DeviceIdentityService::instance().resolve()), first);  // held for the process
  EXPECT_EQ(store().loadAppSetting("business_mutation_device_name"), QString("desk-1"));

  // The stored name wins over the new probe, so renaming the computer changes neither id nor name.
  const DeviceIdentity renamed = resolveAsNewProcess("desk-renamed");
  EXPECT_EQ(renamed.deviceId, first.deviceId);
  EXPECT_EQ(renamed.deviceName, "desk-1");
}

TEST_F(DeviceIdentityTest, AFailedProbeIsUsedForThisRunOnly) {
  for (const char* failed : {"", "localhost"}) {
    const DeviceIdentity identity = resolveAsNewProcess(failed);
    EXPECT_EQ(identity.deviceName, "Unknown device");
    // The fallback name must stay out of the store; once saved, it would be reused like desk-1
    // above and desk-2 would never be picked up.
    EXPECT_FALSE(store().loadAppSetting("business_mutation_device_name"));
  }
  EXPECT_EQ(resolveAsNewProcess("desk-2").deviceName, "desk-2");
  EXPECT_EQ(store().loadAppSetting("business_mutation_device_name"), QString("desk-2"));
}
