// The access-control listener's debounce and flush, with recording hooks.
#include <gtest/gtest.h>

#include "access_control/application/access_control_hooks.h"
#include "access_control/application/auth_service.h"
#include "access_control/application/permission_realtime_service.h"
#include "access_control/application/permission_service.h"
#include "backend/support/run_task.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"

namespace {

// Drives the realtime listener's debounce without a backend: the fixture starts the service for
// owner-1 with a 5 ms interval, and tests pass table events straight to its handler. After the
// quiet period the flush calls the installed hooks, which append a line to the shared log. Each
// expected log therefore shows both which hook ran and how often. Tests must call settle() before
// reading a flush's result, since timers fire only while an event loop runs.
struct Calls {
  QStringList log;
};

class RecordingHooks : public AccessControlHooks {
 public:
  explicit RecordingHooks(Calls& calls) : calls_(calls) {}
  QCoro::Task<bool> syncOwner(QString owner, bool) override {
    calls_.log << "sync:" + owner;
    co_return true;
  }
  QCoro::Task<> refreshSettingsFromCloudIfStale(std::chrono::milliseconds maxAge) override {
    // The age limit goes into the log so that a test also pins the value the flush asks with.
    calls_.log << "settings:" + QString::number(maxAge.count());
    co_return;
  }

 private:
  Calls& calls_;
};

class DebounceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing listens at this address; the channel only needs a client to be made on.
    BackendConfig config;
    config.endpoint = QUrl("http://127.0.0.1:9");
    BackendClient::initialize(config, store_);
    AccessControlHooks::setInstance(std::make_unique<RecordingHooks>(calls_));
    service().setDebounceInterval(std::chrono::milliseconds(5));
    runTask(service().start("owner-1"));
  }
  void TearDown() override {
    // Stopping comes first, while the client and hooks the service works with still exist.
    runTask(service().stop());
    PermissionRealtimeService::resetForTests();
    PermissionService::resetForTests();
    AuthService::resetForTests();
    // The hooks hold a reference to calls_, so they go before the fixture's members are destroyed.
    AccessControlHooks::setInstance(nullptr);
    BackendClient::resetForTests();
  }
  static PermissionRealtimeService& service() { return PermissionRealtimeService::instance(); }
  static void event(const QString& table) {
    service()._onAccessTableEvent(table, RealtimeChange{.eventType = "UPDATE"});
  }
  // Lets every pending timer and flush run.
  static void settle() {
    // 60 ms is twelve times the 5 ms interval, which leaves room for the flush after the timer.
    QEventLoop loop;
    QTimer::singleShot(60, &loop, &QEventLoop::quit);
    loop.exec();
  }

  InMemorySecureStore store_;
  Calls calls_;
};

}  // namespace

TEST_F(DebounceTest, TenEventsGiveOneFlushAfterTheLast) {
  // No event loop runs between these calls, so the timer cannot fire before the empty check, even
  // on a slow machine.
  for (int i = 0; i < 10; ++i) event("role_permissions");
  EXPECT_TRUE(calls_.log.isEmpty());  // nothing before the quiet period
  settle();
  EXPECT_EQ(calls_.log, QStringList{"sync:owner-1"});
}

TEST_F(DebounceTest, ASettingsOnlyBurstRefreshesSettingsWithoutASync) {
  event("user_settings");
  event("user_settings");
  settle();
  EXPECT_EQ(calls_.log, QStringList{"settings:0"});
  // One other table in the burst turns the flush into a sync alone: the log gains "sync:owner-1"
  // but no second "settings:0".
  event("user_settings");
  event("roles");
  settle();
  EXPECT_EQ(calls_.log, (QStringList{"settings:0", "sync:owner-1"}));
}

TEST_F(DebounceTest, StopCancelsAPendingFlush) {
  event("roles");
  runTask(service().stop());
  settle();
  EXPECT_TRUE(calls_.log.isEmpty());
  EXPECT_FALSE(service().isListening());
}

TEST_F(DebounceTest, StartingTwiceForOneOwnerKeepsTheChannel) {
  EXPECT_TRUE(service().isListening());
  runTask(service().start("owner-1"));
  EXPECT_EQ(service().ownerUid(), QString("owner-1"));
  // A blank owner leaves the current one in place, while a different owner replaces it.
  runTask(service().start("  "));
  EXPECT_EQ(service().ownerUid(), QString("owner-1"));
  runTask(service().start("owner-2"));
  EXPECT_EQ(service().ownerUid(), QString("owner-2"));
}
