// The access-control listener against the private backend: what the owner's other device changes
// reaches this device as one sync and a reload, or a sign-out when it concerns this user.
#include "access_control/cloud_fixture.h"
#include "support/fake_session_view.h"

namespace {

class AccessRealtimeCloudTest : public AccessCloudTest {
 protected:
  void SetUp() override {
    AccessCloudTest::SetUp();
    PermissionRealtimeService::instance().setDebounceInterval(std::chrono::milliseconds(50));
  }
  static bool listening() {
    return waitUntil([] { return PermissionRealtimeService::instance().isJoined(); });
  }
  // Gives the debounce and the flush time to run.
  static void settle() {
    waitUntil([] { return false; }, std::chrono::milliseconds(800));
  }
  static QString now() { return DateTime::now().toCloudText(); }
};

}  // namespace

TEST_F(AccessRealtimeCloudTest, ARolePermissionChangeGivesOneSyncAndKeepsTheSession) {
  OwnerSession other;
  runTask(auth().signInWithEmailAndPassword(other.email, OwnerSession::kPassword));
  ASSERT_TRUE(listening());
  // The owner's first push of their own app user is an insert: no sign-out.
  runTask(other.client->from("app_users")
              .upsert(QJsonArray{QJsonObject{{"user_id", other.uid},
                                             {"owner_uid", other.uid},
                                             {"role_id", "some-role"},
                                             {"is_active", true},
                                             {"updated_at", now()}}},
                      "user_id"));
  settle();
  EXPECT_EQ(hooks_.syncs, 1);
  EXPECT_TRUE(auth().currentUser());

  QJsonArray rows;
  for (int i = 0; i < 5; ++i) {
    rows.append(QJsonObject{{"id", newId()},
                            {"owner_uid", other.uid},
                            {"role_id", "r1"},
                            {"permission_id", QString("p%1").arg(i)},
                            {"permission_name", "sales.view"},
                            {"updated_at", now()}});
  }
  runTask(other.client->from("role_permissions").upsert(rows, "owner_uid,role_id,permission_id"));
  settle();
  EXPECT_EQ(hooks_.syncs, 2);
  EXPECT_TRUE(auth().currentUser());
  EXPECT_TRUE(PermissionService::instance().hasPermission("admin.manage_users"));
}

TEST_F(AccessRealtimeCloudTest, ADeactivatedStaffUserIsSignedOut) {
  OwnerSession owner;
  const AppUser staff = codeLogin(owner, QRAuthService::instance().makeOtpCode());
  runTask(PermissionService::instance().initializeSession(staff.userId));
  runTask(PermissionRealtimeService::instance().start(owner.uid));
  ASSERT_TRUE(listening());
  ASSERT_EQ(auth().currentUser()->uid, staff.userId);

  // The owner's own device: its client and its session belong together.
  FakeSessionView ownerView;
  ownerView.userId = owner.uid;
  CloudService ownerCloud(*owner.client, ownerView);
  ASSERT_TRUE(
      runTask(ownerCloud.updateAppUserAccessAtomic(owner.uid, staff.userId, std::nullopt, false)));
  EXPECT_TRUE(waitUntil([&] { return !auth().currentUser().has_value(); }));
  EXPECT_EQ(hooks_.syncs, 1);
  EXPECT_FALSE(auth().qrToken());
  EXPECT_EQ(PermissionService::instance().state(), PermissionState::signedOut());
}

// The hub closes a revoked session's channels at once: the device asks the server about its
// session then (a sync run, which ends a refused session with its sentence), not at its next
// write or the next press of Sync.
TEST_F(AccessRealtimeCloudTest, ARevokedStaffSessionIsCheckedAsSoonAsItsChannelCloses) {
  OwnerSession owner;
  const AppUser staff = codeLogin(owner, QRAuthService::instance().makeOtpCode());
  runTask(PermissionService::instance().initializeSession(staff.userId));
  runTask(PermissionRealtimeService::instance().start(owner.uid));
  ASSERT_TRUE(listening());
  settle();
  const int before = hooks_.syncs;

  const QJsonValue revoked = runTask(owner.client->rpc(QStringLiteral("revoke_qr_token"),
                                                       QJsonObject{{"p_token_id", lastTokenId_}}));
  ASSERT_TRUE(revoked.toObject().value("ok").toBool());
  EXPECT_TRUE(waitUntil([&] { return hooks_.syncs > before; }, std::chrono::seconds(3)))
      << "the closed channel was taken for a lost connection";
}
