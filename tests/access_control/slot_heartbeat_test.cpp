// The slot touch a sync run ends with: an answer that the slot was revoked marks the device as
// taken over, unless the person signed out while the touch was on its way.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

#include "access_control/access_fixture.h"
#include "backend/support/run_task.h"
#include "backend/support/scripted_auth_server.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_service.h"

namespace {

// Every procedure is answered {"ok": true} at once, except the slot touch, which waits for the
// test's answer.
std::optional<ScriptedAuthServer::Answer> holdTheTouch(const ScriptedAuthServer::Request& request) {
  if (request.path.endsWith("/touch_device_last_seen")) return std::nullopt;
  return ScriptedAuthServer::Answer{200, QJsonObject{{"ok", true}}};
}

bool spinUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 10'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

class SlotHeartbeatTest : public AccessStoreTest {
 protected:
  void SetUp() override {
    AccessStoreTest::SetUp();
    BackendConfig config;
    config.endpoint = server.endpoint();
    config.clientKey = QStringLiteral("client-key");
    config.requestTimeout = std::chrono::seconds(10);
    BackendClient::initialize(config, SecureStore::instance());
    CloudService::initialize(BackendClient::instance(), AuthService::instance());
  }
  void TearDown() override {
    CloudService::resetForTests();
    BackendClient::resetForTests();
    AccessStoreTest::TearDown();
  }

  ScriptedAuthServer server{holdTheTouch};
};

TEST_F(SlotHeartbeatTest, ARevokedSlotMarksATakeoverOnlyWhileTheSessionLasts) {
  const struct {
    const char* name;
    bool signOutBeforeTheAnswer;
    DeviceSlotState expected;
  } cases[] = {
      {"answered while signed in", false, DeviceSlotState::displaced()},
      {"answered after a sign-out", true, DeviceSlotState::idle()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceSlotService& slot = DeviceSlotService::instance();
    runTask(slot.claimOnLogin(QStringLiteral("owner-1"), QStringLiteral("owner-1")));
    ASSERT_EQ(slot.currentState(), DeviceSlotState::active());

    QCoro::Task<> touch = slot.heartbeat();
    ASSERT_TRUE(spinUntil([&] { return !server.held().isEmpty(); }));
    if (c.signOutBeforeTheAnswer) {
      EXPECT_TRUE(runTask(slot.releaseOnSignOut()));
    }
    server.answer(server.held().first(),
                  {200, QJsonObject{{"ok", false}, {"reason", "slot_revoked"}}});
    runTask(std::move(touch));
    EXPECT_EQ(slot.currentState(), c.expected);
    DeviceSlotService::resetForTests();
  }
}

}  // namespace
