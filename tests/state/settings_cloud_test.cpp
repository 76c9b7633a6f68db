// Two devices of one owner change the business settings, one of them without the cloud: the
// change made later stands in the cloud and on the device, whichever device reaches the cloud
// last, because a device stamps its settings row with the time of its change.
#include <gtest/gtest.h>

#include "backend/support/owner_session.h"
#include "services/cloud/cloud_service.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/app_state_wiring.h"
#include "state/support/fake_state_ports.h"
#include "support/fake_session_view.h"

namespace {

class SettingsCloudTest : public ::testing::Test {
 protected:
  void SetUp() override { resetAll(); }
  void TearDown() override {
    QCoreApplication::processEvents();
    resetAll();
  }
  static void resetAll() {
    AppState::resetForTests();
    LocalStorageService::instance().resetForTests();
    LocalDatabaseService::instance().resetForTests();
  }

  FakeSessionView session;
  FakePermissions permissions;
  FakeEngine engine;
  FakeSync sync;
  FixedClock clock;
};

TEST_F(SettingsCloudTest, TheLaterChangeStandsWhicheverDeviceReachesTheCloudLast) {
  const struct {
    const char* name;
    // When each device renamed the shop, in seconds before now; this device reaches the cloud
    // after the other one has. The later rename is "Newer Name", on whichever device.
    qint64 thisDeviceAgo;
    qint64 otherDeviceAgo;
    const char* standing;
  } cases[] = {
      {"this device's change is the older", 120, 60, "Newer Name"},
      {"this device's change is the newer", 60, 120, "Newer Name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetAll();
    OwnerSession owner;
    session.qrUser = false;
    session.userId = owner.uid;
    CloudService service(*owner.client, session);
    CloudServicePort port(service);
    permissions.granted = {QStringLiteral("settings.edit")};
    AppState& state = AppState::instance();
    // Without the cloud while the shop is renamed here.
    state.configure({.session = &session,
                     .permissions = &permissions,
                     .engine = &engine,
                     .sync = &sync,
                     .cloud = nullptr,
                     .clock = &clock});
    LocalStorageService::instance().init();
    state.bindUser(owner.uid, false);
    QCoreApplication::processEvents();
    const QString thisName =
        QString::fromLatin1(c.thisDeviceAgo > c.otherDeviceAgo ? "Older Name" : "Newer Name");
    const QString otherName =
        QString::fromLatin1(c.thisDeviceAgo > c.otherDeviceAgo ? "Newer Name" : "Older Name");
    clock.current = DateTime::now().addSeconds(-c.thisDeviceAgo).toLocal();
    state.setAppName(thisName);
    QCoreApplication::processEvents();

    // The owner's other device, stamping its row with the time of its change.
    OwnerSettingsValues other;
    other.appName = otherName;
    other.changedAt = DateTime::now().addSeconds(-c.otherDeviceAgo);
    ASSERT_TRUE(runTask(service.pushSettings(owner.uid, other)));

    // This device reaches the cloud last.
    clock.current = DateTime::now().toLocal();
    state.configure({.session = &session,
                     .permissions = &permissions,
                     .engine = &engine,
                     .sync = &sync,
                     .cloud = &port,
                     .clock = &clock});
    ASSERT_TRUE(runTask(state.pushSettingsToCloud(true)));
    const std::optional<QJsonObject> row = runTask(service.pullSettings(owner.uid));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value(QStringLiteral("app_name")).toString(), QLatin1String(c.standing))
        << "in the cloud";
    EXPECT_EQ(state.appName(), QLatin1String(c.standing)) << "on this device";
  }
}

}  // namespace
