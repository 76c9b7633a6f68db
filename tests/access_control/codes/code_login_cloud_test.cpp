// Against the private backend: an owner issues a one-time code for a custom role of the Sales
// module on the real generator screen, and a staff login with that code ends up holding exactly
// that module.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest/QTest>

#include "access_control/application/staff_code_login.h"
#include "access_control/cloud_fixture.h"
#include "access_control/presentation/pages/qr_generator_page.h"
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

}  // namespace
