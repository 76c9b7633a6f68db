// Against the private backend: an owner issues a one-time code for a custom role of the Sales
// module on the real generator screen, and a staff login with that code ends up holding exactly
// that module.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest/QTest>

#include "access_control/application/permission_realtime_service.h"
#include "access_control/application/staff_code_login.h"
#include "access_control/cloud_fixture.h"
#include "access_control/presentation/pages/credentials_page.h"
#include "access_control/presentation/pages/qr_generator_page.h"
#include "access_control/presentation/pages/user_management_page.h"
#include "support/fake_session_view.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar_helper.h"

namespace {

class CodeLoginCloud : public AccessCloudTest {
 protected:
  void SetUp() override {
    AccessCloudTest::SetUp();
    window_ = std::make_unique<QMainWindow>();
    navigator_ = new Navigator;
    window_->setCentralWidget(navigator_);
    setAppNavigator(navigator_);
    window_->resize(1280, 900);
    window_->show();
    navigator_->push(new QLabel(QStringLiteral("settings")));
  }
  void TearDown() override {
    SnackBarHelper::close();
    setAppNavigator(nullptr);
    window_.reset();
    if (auth().currentUser()) runTask(auth().signOut());
    AccessCloudTest::TearDown();
  }
  template <class W>
  W* find(const QString& name) const {
    return window_->findChild<W*>(name);
  }
  template <class Done>
  bool waitFor(Done done, int rounds = 500) {
    for (int i = 0; i < rounds && !done(); ++i) QTest::qWait(20);
    return done();
  }

  QAbstractButton* buttonWithText(const QString& text) const {
    for (QAbstractButton* b : window_->findChildren<QAbstractButton*>()) {
      if (b->isVisibleTo(window_.get()) && b->text() == text) return b;
    }
    return nullptr;
  }
  // Brings the owner's roles, credentials and users into this device's store, as its sync would.
  void pullAccessRows(const QString& owner) {
    CloudService& cloud = CloudService::instance();
    store().setScope(owner);
    for (Role& role : runTask(cloud.pullRoles(owner, DateTime::now().addDays(-1)))) {
      store().upsertRole(role);
    }
    QList<QRLoginToken> tokens = runTask(cloud.pullQRTokens(DateTime::now().addDays(-1)));
    store().saveQRTokens(tokens);
    QList<AppUser> users = runTask(cloud.pullAppUsers(owner, DateTime::now().addDays(-1)));
    store().saveAppUsers(users);
  }
  // The staff user's row as the cloud keeps it.
  static QJsonObject cloudUser(OwnerSession& owner, const QString& userId) {
    return runTask(owner.client->from("app_users").select().eq("user_id", userId).single());
  }
  // A role of the owner's business, made in the cloud as the owner's other device would.
  static QString cloudRole(OwnerSession& owner, const QString& name) {
    const QString roleId = "role-" + newId();
    runTask(owner.client->from("roles").upsert(
        QJsonArray{QJsonObject{{"id", roleId},
                               {"owner_uid", owner.uid},
                               {"name", name},
                               {"updated_at", DateTime::now().toCloudText()}}},
        "id"));
    return roleId;
  }
  // A one-time code named as the generator names it, published by the owner's other device.
  static QString publishNamedCode(OwnerSession& owner, const QString& code, const QString& roleId,
                                  const QString& name) {
    FakeSessionView ownerView;
    ownerView.userId = owner.uid;
    CloudService ownerCloud(*owner.client, ownerView);
    QRLoginToken row{.tokenId = newId()};
    row.ownerUid = owner.uid;
    row.roleId = roleId;
    row.name = name;
    row.expiresAt = DateTime::now().addSeconds(3600);
    row.maxUses = 1;
    row.credentialType = "otp";
    runTask(ownerCloud.pushOtpToken(row, code));
    return row.tokenId;
  }
  // A staff device of its own claims the code and takes its slot under that device name; the
  // session token.
  static QString claimOnOtherDevice(const QString& owner, const QString& code,
                                    const QString& userId, const QString& deviceName) {
    InMemorySecureStore secure;
    BackendClient other(CloudBackend::get().config(), secure);
    const QJsonObject claim =
        runTask(other.rpc("claim_otp_code", QJsonObject{{"p_code", code}, {"p_user_id", userId}}))
            .toObject();
    EXPECT_TRUE(claim.value("ok").toBool()) << claim.value("reason").toString().toStdString();
    const QString session = claim.value("session_token").toString();
    const QJsonObject slot =
        runTask(other.rpc("claim_device_slot", QJsonObject{{"p_user_id", userId},
                                                           {"p_owner_uid", owner},
                                                           {"p_device_id", "device-" + userId},
                                                           {"p_device_name", deviceName},
                                                           {"p_platform", "linux"},
                                                           {"p_qr_token", session}}))
            .toObject();
    EXPECT_TRUE(slot.value("ok").toBool()) << slot.value("reason").toString().toStdString();
    return session;
  }
  // Whether that staff device's session still works: its heartbeat is answered.
  static bool sessionWorks(const QString& userId, const QString& session) {
    InMemorySecureStore secure;
    BackendClient other(CloudBackend::get().config(), secure);
    return runTask(
               other.rpc("touch_device_last_seen", QJsonObject{{"p_user_id", userId},
                                                               {"p_device_id", "device-" + userId},
                                                               {"p_qr_token", session}}))
        .toObject()
        .value("ok")
        .toBool();
  }
  // This device signs in as staff with the code, as the staff login screen does.
  AppUser signInWithCode(const QString& owner, const QString& code) {
    const QRLoginResult result = runTask(QRAuthService::instance().claimOtpDetailed(code));
    EXPECT_TRUE(result.isSuccess()) << result.error.value_or("").toStdString();
    const AppUser staff = result.appUser.value_or(AppUser{});
    auth().setUserForQRLogin(AuthUser{staff.userId, staff.email}, owner, result.token.value_or(""),
                             staff.userId);
    return staff;
  }
  CredentialsPage* openCredentials() {
    auto* page = new CredentialsPage;
    navigator_->push(page, QStringLiteral("credentials"));
    EXPECT_TRUE(waitFor([&] { return !page->isLoading(); }));
    return page;
  }

  std::unique_ptr<QMainWindow> window_;
  Navigator* navigator_ = nullptr;
};

TEST_F(CodeLoginCloud, AnOwnersSalesOnlyCodeLogsTheStaffDeviceInWithThatModule) {
  const QString email = newOwnerEmail();
  runTask(auth().signInWithEmailAndPassword(email, QString::fromLatin1(kPassword)));
  ASSERT_TRUE(
      waitFor([] { return PermissionService::instance().hasPermission("admin.manage_users"); }));

  auto* page = new QRGeneratorPage;
  navigator_->push(page, QStringLiteral("qr_generator"));
  find<QPushButton>("modeOtp")->click();
  auto* role = find<QComboBox>("roleChoice");
  role->setCurrentIndex(role->findData(QRGeneratorPage::kCustomRole));
  Q_EMIT role->activated(role->currentIndex());
  find<QCheckBox>("module_sales.access")->click();
  find<QPushButton>("generateButton")->click();
  ASSERT_TRUE(waitFor([&] { return !page->isGenerating(); }));
  auto* code = find<QLabel>("otpCode");
  ASSERT_NE(code, nullptr) << "no code shown";
  const QString typed = code->text().toLower();
  EXPECT_EQ(find<QLabel>("roleLine")->text(), "Role: Custom (1 access)");

  // The owner's next sync brings the cloud's rows of the new role, under the cloud's own ids:
  // the device keeps those, one per permission, and no copy under the ids it made itself.
  const QString owner = auth().currentUser()->uid;
  QList<RolePermission> pulled =
      runTask(CloudService::instance().pullRolePermissions(owner, DateTime::now().addDays(-1)));
  ASSERT_FALSE(pulled.isEmpty());
  const QString roleId = pulled.first().roleId;
  QStringList cloudIds;
  for (const RolePermission& row : pulled) {
    if (row.roleId == roleId && !row.deleted) cloudIds << row.rolePermissionId;
  }
  store().setScope(owner);
  store().saveRolePermissions(pulled);
  QStringList keptIds;
  QStringList keptNames;
  for (const RolePermission& row : store().loadRolePermissions(roleId)) {
    keptIds << row.rolePermissionId;
    keptNames << row.permissionName;
  }
  cloudIds.sort();
  keptIds.sort();
  EXPECT_EQ(keptIds, cloudIds);
  EXPECT_EQ(keptNames.size(), QSet<QString>(keptNames.begin(), keptNames.end()).size())
      << keptNames.join(", ").toStdString();

  // The staff device: the owner has left, and someone types the code in small letters.
  navigator_->popRouteOf(page);
  runTask(auth().signOut());
  restartServices();
  const StaffCodeLoginOutcome outcome = runTask(StaffCodeLogin::run(typed));
  ASSERT_EQ(outcome.kind, StaffCodeLoginOutcome::Kind::signedIn) << outcome.message.toStdString();
  EXPECT_TRUE(auth().isQRUser());
  EXPECT_EQ(hooks_.syncs, 1) << "one full sync before the session is usable";
  PermissionService& permissions = PermissionService::instance();
  EXPECT_TRUE(permissions.hasPermission("sales.access"));
  EXPECT_TRUE(permissions.hasPermission("sales.create"));
  EXPECT_TRUE(permissions.hasPermission("customers.view"));
  EXPECT_FALSE(permissions.hasPermission("purchases.create"));
  EXPECT_FALSE(permissions.hasPermission("employees.view"));
  EXPECT_FALSE(permissions.hasPermission("admin.manage_users"));

  // The code was single-use: a second device is refused.
  runTask(auth().signOut());
  restartServices();
  const StaffCodeLoginOutcome again = runTask(StaffCodeLogin::run(typed));
  EXPECT_EQ(again.kind, StaffCodeLoginOutcome::Kind::refused);
  EXPECT_EQ(again.message,
            "This access code was already used. Generate a new one for this employee.");
}

// A code whose session could not open (here the first full sync fails) is not lost with the
// claim the server counted: typed again on the same device, it signs in with that claim.
TEST_F(CodeLoginCloud, ACodeWhoseSessionDidNotOpenSignsInWhenTypedAgain) {
  OwnerSession owner;
  const QString code = QRAuthService::instance().makeOtpCode();
  publishCode(owner, code);
  hooks_.failingSyncs = 1;
  const StaffCodeLoginOutcome first = runTask(StaffCodeLogin::run(code));
  ASSERT_EQ(first.kind, StaffCodeLoginOutcome::Kind::syncRejected) << first.message.toStdString();
  EXPECT_FALSE(auth().currentUser());

  restartServices();
  const StaffCodeLoginOutcome again = runTask(StaffCodeLogin::run(code));
  ASSERT_EQ(again.kind, StaffCodeLoginOutcome::Kind::signedIn) << again.message.toStdString();
  ASSERT_TRUE(auth().isQRUser());
  // The session is the one the server made for the first claim: one staff user, not two.
  const QJsonArray credentials = runTask(owner.client->rpc(QStringLiteral("list_login_credentials"),
                                                           QJsonObject{{"p_owner_uid", owner.uid}}))
                                     .toObject()
                                     .value("rows")
                                     .toArray();
  ASSERT_EQ(credentials.size(), 1);
  EXPECT_EQ(credentials[0].toObject().value("used_by").toString(), auth().currentUser()->uid);
  EXPECT_EQ(credentials[0].toObject().value("use_count").toInt(), 1);

  // Signed in once, the claim is let go: the code is used, as any used code.
  runTask(auth().signOut());
  restartServices();
  EXPECT_EQ(runTask(StaffCodeLogin::run(code)).kind, StaffCodeLoginOutcome::Kind::refused);
}

// A code of a few seconds: past its expiry, the sign-in it opened keeps working, so the owner's
// list keeps it with its Revoke, and Revoke ends it in the cloud; a code nobody claimed is over.
TEST_F(CodeLoginCloud, AClaimedCodeStaysListedPastItsExpiryUntilItsSignInIsRevoked) {
  OwnerSession owner;
  runTask(auth().signInWithEmailAndPassword(owner.email, QString::fromLatin1(kPassword)));
  ASSERT_TRUE(
      waitFor([] { return PermissionService::instance().hasPermission("admin.manage_users"); }));
  QRAuthService& qr = QRAuthService::instance();
  qr.setOwnerUid(owner.uid);
  const QString manager = cloudRole(owner, "manager");
  const GeneratedOtpCredential claimed = runTask(qr.generateOtp(
      std::nullopt, std::chrono::seconds(3), QString("Bilal Staff"), std::nullopt, manager));
  const GeneratedOtpCredential unclaimed = runTask(qr.generateOtp(
      std::nullopt, std::chrono::seconds(3), QString("Sana"), std::nullopt, manager));
  const QString staffUser = "qr_" + newId();
  const QString session = claimOnOtherDevice(
      owner.uid, QRAuthService::normalizeOtpCode(claimed.code), staffUser, "Till 2");
  ASSERT_TRUE(waitFor([&] { return DateTime::now() > *unclaimed.token.expiresAt; }));
  ASSERT_TRUE(sessionWorks(staffUser, session)) << "a code's session outlives the code";
  pullAccessRows(owner.uid);

  CredentialsPage* page = openCredentials();
  ASSERT_EQ(page->model()->rowCount(), 1) << page->statusText().toStdString();
  const CredentialRow row = page->model()->rows()[0];
  EXPECT_EQ(row.title, "Bilal Staff");
  EXPECT_EQ(row.roleLine, "Role: Manager");
  EXPECT_EQ(row.statusLine, "Status: Claimed - Signed in, code expired");
  // The code nobody claimed reads expired, and claiming it now says so.
  const std::optional<QRLoginToken> over = store().getQRLoginTokenById(unclaimed.token.tokenId);
  ASSERT_TRUE(over);
  EXPECT_EQ(credentialRow(*over, {}, DateTime::now()).statusLine, "Status: Expired");
  InMemorySecureStore secure;
  BackendClient late(CloudBackend::get().config(), secure);
  EXPECT_EQ(
      runTask(late.rpc("claim_otp_code",
                       QJsonObject{{"p_code", QRAuthService::normalizeOtpCode(unclaimed.code)},
                                   {"p_user_id", "qr_" + newId()}}))
          .toObject()
          .value("reason")
          .toString(),
      "expired");

  page->confirmAndRevoke(row);
  QAbstractButton* revoke = nullptr;
  ASSERT_TRUE(waitFor([&] { return (revoke = buttonWithText("Revoke")) != nullptr; }));
  revoke->click();
  ASSERT_TRUE(waitFor([&] { return page->statusText() == "No active credentials."; }))
      << page->model()->rowCount();
  EXPECT_FALSE(sessionWorks(staffUser, session));
  EXPECT_FALSE(cloudUser(owner, staffUser).value("is_active").toBool(true))
      << "a revoked sign-in is inactive in the cloud";
}

// Four sign-ins with codes of one name: one signed out, one revoked, one moved to another role
// (its device signs itself out), one still working. The cloud holds the ended ones inactive; the
// owner's user list tells them apart by time and device and marks the one signed in now, and the
// credentials list no longer shows the ended ones as claimed.
TEST_F(CodeLoginCloud, EndedSignInsReadAsEndedAndTheLiveOneIsMarked) {
  OwnerSession owner;
  const QString manager = cloudRole(owner, "manager");
  const QString viewer = cloudRole(owner, "viewer");
  auto newCode = [&] {
    const QString code = QRAuthService::instance().makeOtpCode();
    publishNamedCode(owner, code, manager, "Bilal Staff");
    return QRAuthService::normalizeOtpCode(code);
  };

  // 1. On this device, signed out by the person at it.
  const AppUser signedOut = signInWithCode(owner.uid, newCode());
  runTask(auth().signOut());
  restartServices();
  // 2. On another device, revoked by the owner.
  const QString revokedCode = newCode();
  const QString revoked = "qr_" + newId();
  claimOnOtherDevice(owner.uid, revokedCode, revoked, "Till 2");
  QString revokedToken;
  for (const QJsonValue& credential :
       runTask(owner.client->rpc("list_login_credentials", QJsonObject{{"p_owner_uid", owner.uid}}))
           .toObject()
           .value("rows")
           .toArray()) {
    if (credential.toObject().value("used_by").toString() == revoked) {
      revokedToken = credential.toObject().value("token_id").toString();
    }
  }
  ASSERT_TRUE(
      runTask(owner.client->rpc("revoke_qr_token", QJsonObject{{"p_token_id", revokedToken}}))
          .toObject()
          .value("ok")
          .toBool());
  // 3. On this device, moved to another role: the device signs itself out.
  const AppUser moved = signInWithCode(owner.uid, newCode());
  runTask(PermissionService::instance().initializeSession(moved.userId));
  runTask(PermissionRealtimeService::instance().start(owner.uid));
  ASSERT_TRUE(waitFor([] { return PermissionRealtimeService::instance().isJoined(); }));
  FakeSessionView ownerView;
  ownerView.userId = owner.uid;
  CloudService ownerCloud(*owner.client, ownerView);
  ASSERT_TRUE(
      runTask(ownerCloud.updateAppUserAccessAtomic(owner.uid, moved.userId, viewer, std::nullopt)));
  ASSERT_TRUE(waitFor([&] { return !auth().currentUser().has_value(); }));
  restartServices();
  // 4. On another device, still working.
  const QString live = "qr_" + newId();
  claimOnOtherDevice(owner.uid, newCode(), live, "Till 4");

  EXPECT_FALSE(cloudUser(owner, signedOut.userId).value("is_active").toBool(true));
  EXPECT_FALSE(cloudUser(owner, revoked).value("is_active").toBool(true));
  EXPECT_FALSE(cloudUser(owner, moved.userId).value("is_active").toBool(true));
  EXPECT_TRUE(cloudUser(owner, live).value("is_active").toBool(false));

  // The owner's device.
  runTask(auth().signInWithEmailAndPassword(owner.email, QString::fromLatin1(kPassword)));
  ASSERT_TRUE(
      waitFor([] { return PermissionService::instance().hasPermission("admin.manage_users"); }));
  pullAccessRows(owner.uid);
  auto* users = new UserManagementPage;
  navigator_->push(users, QStringLiteral("users"));
  QHash<QString, QString> shown;
  ASSERT_TRUE(waitFor([&] {
    shown.clear();
    for (int i = 0; i < users->model()->rowCount(); ++i) {
      const QModelIndex index = users->model()->index(i);
      shown.insert(users->model()->rows()[i].user.userId,
                   index.data(Qt::AccessibleDescriptionRole).toString());
    }
    return shown.value(live).contains("SIGNED IN NOW");
  })) << QStringList(shown.values()).join(" | ").toStdString();
  const struct {
    QString userId;
    const char* mark;
    const char* role;
    const char* device;
  } expected[] = {{signedOut.userId, "ENDED", "Role: Manager", nullptr},
                  {revoked, "ENDED", "Role: Manager", " on Till 2"},
                  {moved.userId, "ENDED", "Role: Viewer", nullptr},
                  {live, "SIGNED IN NOW", "Role: Manager", " on Till 4"}};
  int marked = 0;
  for (const auto& e : expected) {
    const QString text = shown.value(e.userId);
    EXPECT_TRUE(text.startsWith(QString("Bilal Staff\n") + e.mark)) << text.toStdString();
    EXPECT_TRUE(text.contains(e.role)) << text.toStdString();
    EXPECT_TRUE(text.contains("\nSigned in ")) << text.toStdString();
    if (e.device) {
      EXPECT_TRUE(text.contains(e.device)) << text.toStdString();
    }
    marked += text.contains("SIGNED IN NOW") ? 1 : 0;
  }
  EXPECT_EQ(marked, 1);

  // Of the four credentials only the live sign-in's is still listed.
  navigator_->popRouteOf(users);
  CredentialsPage* credentials = openCredentials();
  ASSERT_EQ(credentials->model()->rowCount(), 1) << credentials->statusText().toStdString();
  EXPECT_TRUE(credentials->model()->rows()[0].statusLine.startsWith("Status: Claimed - Expires: "));
}

}  // namespace
