#pragma once
// The device under test against the private backend: its own store, secure store, backend client
// and cloud service, with the access-control services fresh for every test. A second client of
// the same backend plays the owner's other device or the staff device.

#include <gtest/gtest.h>

#include "access_control/access_fixture.h"
#include "backend/support/cloud_backend.h"
#include "backend/support/owner_session.h"
#include "backend/support/run_task.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_service.h"

// Records what the access-control services ask of the sync run and the business state.
class RecordingHooks : public AccessControlHooks {
 public:
  struct Log {
    int syncs = 0;
    int settingsRefreshes = 0;
    // This many of the next syncs fail.
    int failingSyncs = 0;
  };
  explicit RecordingHooks(Log& log) : log_(log) {}
  QCoro::Task<bool> syncOwner(QString, bool) override {
    ++log_.syncs;
    if (log_.failingSyncs > 0) {
      --log_.failingSyncs;
      co_return false;
    }
    co_return true;
  }
  QCoro::Task<> refreshSettingsFromCloudIfStale(std::chrono::milliseconds) override {
    ++log_.settingsRefreshes;
    co_return;
  }

 private:
  Log& log_;
};

class AccessCloudTest : public AccessStoreTest {
 protected:
  static constexpr const char* kPassword = "correct horse 42";

  void SetUp() override {
    AccessStoreTest::SetUp();
    BackendClient::initialize(CloudBackend::get().config(), SecureStore::instance());
    CloudService::initialize(BackendClient::instance(), AuthService::instance());
    AccessControlHooks::setInstance(std::make_unique<RecordingHooks>(hooks_));
  }
  void TearDown() override {
    runTask(DeviceSlotRealtimeService::instance().stop());
    runTask(PermissionRealtimeService::instance().stop());
    CloudService::resetForTests();
    BackendClient::resetForTests();
    AccessStoreTest::TearDown();
  }

  AuthService& auth() { return AuthService::instance(); }
  DeviceSlotService& slot() { return DeviceSlotService::instance(); }
  // A fresh owner account; returns the e-mail.
  static QString newOwnerEmail(const QString& password = QString::fromLatin1(kPassword)) {
    return CloudBackend::get().addOwner(password);
  }
  // Forgets the running services as a restart of the program would, keeping store and sessions.
  void restartServices() {
    runTask(DeviceSlotRealtimeService::instance().stop());
    runTask(PermissionRealtimeService::instance().stop());
    CloudService::resetForTests();
    resetAccessServices();
    AccessControlHooks::setInstance(std::make_unique<RecordingHooks>(hooks_));
    CloudService::initialize(BackendClient::instance(), AuthService::instance());
  }

  // A viewer role and a one-time code for it, published from the owner's other device; the
  // credential's id.
  static QString publishCode(OwnerSession& owner, const QString& code) {
    const QString roleId = "role-" + newId();
    runTask(owner.client->from("roles").upsert(
        QJsonArray{QJsonObject{{"id", roleId},
                               {"owner_uid", owner.uid},
                               {"name", "viewer"},
                               {"updated_at", DateTime::now().toCloudText()}}},
        "id"));
    CloudService ownerCloud(*owner.client, AuthService::instance());
    QRLoginToken row{.tokenId = newId()};
    row.ownerUid = owner.uid;
    row.roleId = roleId;
    row.expiresAt = DateTime::now().addSeconds(3600);
    row.maxUses = 1;
    row.credentialType = "otp";
    runTask(ownerCloud.pushOtpToken(row, code));
    return row.tokenId;
  }
  // Logs this device in as staff of the owner with a new code, as the staff login screen does.
  AppUser codeLogin(OwnerSession& owner, const QString& code) {
    lastTokenId_ = publishCode(owner, code);
    const QRLoginResult result = runTask(QRAuthService::instance().claimOtpDetailed(code));
    EXPECT_TRUE(result.isSuccess()) << result.error.value_or("").toStdString();
    const AppUser staff = result.appUser.value_or(AppUser{});
    auth().setUserForQRLogin(AuthUser{staff.userId, staff.email}, owner.uid,
                             result.token.value_or(""), staff.userId);
    return staff;
  }

  RecordingHooks::Log hooks_;
  // The credential of the last codeLogin.
  QString lastTokenId_;
};
