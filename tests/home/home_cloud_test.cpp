// The home and settings pages against the private backend: an owner signs in on the card and
// sees the dashboard, and a stamp picked or designed in the settings is uploaded, becomes the
// stamp's public address and leaves no older stamp object behind.
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "backend/support/cloud_backend.h"
#include "home_fixture.h"
#include "pages/settings_page.h"
#include "pages/stamp/stamp_builder_body.h"
#include "platform/file_dialogs.h"
#include "platform/platform_services.h"
#include "platform/secure_store.h"
#include "services/backend/backend_client.h"
#include "services/stamp_service.h"

namespace {

// Drives the home and settings widgets with mouse and key events against a backend, then checks
// AppState, the labels on screen and the objects in the "stamps" storage. Each test first adds an
// owner through CloudBackend, which returns the email to sign in with. The sign-in test goes
// through the card; the two stamp tests sign in through AuthService and bind AppState themselves.
// Network work goes on after a click returns, so its results are awaited with waitFor before they
// are read.
constexpr const char* kPassword = "stamp and ledger 7";

class HomeCloudTest : public HomeUiTest {
 protected:
  void SetUp() override {
    HomeUiTest::SetUp();
    BackendClient::initialize(CloudBackend::get().config(), SecureStore::instance());
  }
  // Signing out comes first because it needs the services that the following lines reset. The
  // check skips it when no user is left, as after a test that logged out itself.
  void TearDown() override {
    if (AuthService::instance().currentUser()) runTask(AuthService::instance().signOut());
    HomeUiTest::TearDown();
    PlatformServices::resetForTests();
    BackendClient::resetForTests();
  }
  // Clears the field first, as key clicks would add to the text already there. A failed ASSERT
  // leaves only this helper, not the test that called it.
  void type(const QString& field, const QString& text) {
    auto* edit = find<QLineEdit>(field);
    ASSERT_NE(edit, nullptr) << field.toStdString();
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  // Lists what the server holds now, on each call, so it can be polled. The names come without
  // their folder, which is why callers compare them with the last part of the public address.
  QStringList stampObjects(const QString& ownerUid) {
    QStringList names;
    const QList<StorageObject> objects = runTask(
        BackendClient::instance().storage(QStringLiteral("stamps")).list(ownerUid + "/stamps"));
    for (const StorageObject& object : objects) names << object.name;
    return names;
  }
};

TEST_F(HomeCloudTest, AnOwnerSignsInOnTheCardAndSeesTheDashboard) {
  const QString email = CloudBackend::get().addOwner(QString::fromLatin1(kPassword));
  show(new HomePage);
  ASSERT_TRUE(find(QStringLiteral("loginCard"))->isVisible());

  // The blanks around the email are deliberate. The field is not typed again before the successful
  // sign-in below, so that sign-in also shows that they do no harm.
  type(QStringLiteral("loginEmail"), QStringLiteral("  ") + email + QStringLiteral(" "));
  type(QStringLiteral("loginPassword"), QStringLiteral("not the password"));
  click(find(QStringLiteral("loginButton")));
  ASSERT_TRUE(waitFor([&] { return !textsOf(QStringLiteral("loginError")).isEmpty(); }));
  EXPECT_TRUE(find(QStringLiteral("loginCard"))->isVisible());
  EXPECT_FALSE(find<QLineEdit>(QStringLiteral("loginEmail"))->text().isEmpty())
      << "a refused sign-in keeps what was typed";

  type(QStringLiteral("loginPassword"), QString::fromLatin1(kPassword));
  click(find(QStringLiteral("loginButton")));
  ASSERT_TRUE(waitFor([&] { return !find(QStringLiteral("loginCard"))->isVisible(); }));
  EXPECT_FALSE(find(QStringLiteral("signInBarrier"))->isVisible());
  EXPECT_TRUE(find<QLineEdit>(QStringLiteral("loginEmail"))->text().isEmpty());
  const std::optional<AuthUser> user = AuthService::instance().currentUser();
  ASSERT_TRUE(user.has_value());
  // The binding may follow shortly after the card has gone, so it is awaited rather than read
  // once.
  ASSERT_TRUE(waitFor([&] { return AppState::instance().ownerUid() == user->uid; }))
      << "the business state is bound to the owner who signed in";
  EXPECT_TRUE(find(QStringLiteral("mainDashboard"))->isVisible());
  EXPECT_FALSE(AppState::instance().isOfflineMode());

  // Logging out leaves nothing of the business on screen or in memory behind the card.
  Customer customer{.name = QStringLiteral("Ayesha Store")};
  LocalStorageService::instance().upsertCustomer(customer);
  AppState::instance().refreshLocalState();
  // Shows there is something to clear; otherwise the empty list expected after the log-out would
  // prove nothing.
  ASSERT_EQ(AppState::instance().customers().size(), 1);
  click(find(QStringLiteral("logoutButton")));
  click(dialogButton(QStringLiteral("Log Out")));
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("loginCard"))->isVisible(); }));
  EXPECT_TRUE(AppState::instance().customers().isEmpty());
  EXPECT_FALSE(AppState::instance().ownerUid().has_value());
  // A hidden label may still hold the name; only one that is both visible and names the customer
  // fails the test.
  for (QLabel* label : window.findChildren<QLabel*>()) {
    EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral("Ayesha")));
  }
}

TEST_F(HomeCloudTest, AnUploadedStampIsThePublicAddressAndOlderStampsAreRemoved) {
  const QString email = CloudBackend::get().addOwner(QString::fromLatin1(kPassword));
  const AuthUser user = runTask(
      AuthService::instance().signInWithEmailAndPassword(email, QString::fromLatin1(kPassword)));
  // No HomePage is shown in this test, so the owner is bound by hand before the settings page
  // opens.
  AppState::instance().bindUser(user.uid);
  const QString olderPath = StampService::newObjectPath(user.uid, QStringLiteral("png"));
  QImage older(4, 4, QImage::Format_ARGB32);
  older.fill(Qt::red);
  QByteArray olderBytes;
  {
    // The inner block ends the buffer's life before olderBytes is read for the upload.
    QBuffer buffer(&olderBytes);
    buffer.open(QIODevice::WriteOnly);
    older.save(&buffer, "PNG");
  }
  runTask(StampService::uploadStamp(olderPath, olderBytes, QStringLiteral("image/png")));
  // With exactly one object stored beforehand, a single different name at the end means the old
  // one was removed and not merely never there.
  ASSERT_EQ(stampObjects(user.uid).size(), 1);

  auto dialogs = std::make_unique<ScriptedFileDialogs>();
  // The service registry takes ownership in the next line; this plain pointer is kept to set the
  // answer and must not be used once the services are reset.
  ScriptedFileDialogs* picker = dialogs.get();
  PlatformServices::instance().registerService<FileDialogs>(std::move(dialogs));
  QTemporaryDir folder;
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(Qt::darkGreen);
  // The scripted picker hands out this path, so the file must exist before the click, and the
  // folder must live until the upload has read it.
  picker->answer = folder.filePath(QStringLiteral("seal.png"));
  ASSERT_TRUE(picture.save(*picker->answer, "PNG"));
  navigator->push(new QWidget, QStringLiteral("/home"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  navigator->push(new SettingsPage, QStringLiteral("settings"));
  processEvents();

  click(find(QStringLiteral("uploadStamp")));
  // The public address of an empty object name serves as the prefix shared by the stamps'
  // addresses. Waiting for that prefix, not just for a value, tells an uploaded stamp from a path
  // of another kind.
  const QString base =
      BackendClient::instance().storage(QStringLiteral("stamps")).publicUrl(QString()).toString();
  ASSERT_TRUE(waitFor([&] {
    return AppState::instance().stampImagePath().value_or(QString()).startsWith(base);
  })) << AppState::instance().stampImagePath().value_or(QString()).left(80).toStdString();
  const QString stored = *AppState::instance().stampImagePath();
  EXPECT_TRUE(stored.endsWith(QStringLiteral(".png"))) << stored.toStdString();
  EXPECT_TRUE(stored.contains(user.uid + QStringLiteral("/stamps/stamp_"))) << stored.toStdString();

  // The older object goes; only the stamp in use stays.
  const QString storedName = stored.section(QLatin1Char('/'), -1);
  // Removal may finish after the new address is set, so the list is polled. An address ending in
  // "/stamps/stamp_x.png" gives "stamp_x.png", and the equality demands that this one object
  // remains and no other.
  ASSERT_TRUE(waitFor([&] { return stampObjects(user.uid) == QStringList{storedName}; }))
      << stampObjects(user.uid).join(QLatin1Char(',')).toStdString();
}

TEST_F(HomeCloudTest, ADesignedStampIsUploadedAsAPngAndOlderStampsAreRemoved) {
  const QString email = CloudBackend::get().addOwner(QString::fromLatin1(kPassword));
  const AuthUser user = runTask(
      AuthService::instance().signInWithEmailAndPassword(email, QString::fromLatin1(kPassword)));
  AppState::instance().bindUser(user.uid);
  const QString olderPath = StampService::newObjectPath(user.uid, QStringLiteral("jpg"));
  // These bytes are no picture; the object only has to exist. Its jpg ending differs from the new
  // stamp's png, so the removal cannot depend on equal endings.
  runTask(StampService::uploadStamp(olderPath, QByteArrayLiteral("older"),
                                    QStringLiteral("image/jpeg")));
  ASSERT_EQ(stampObjects(user.uid).size(), 1);
  navigator->push(new QWidget, QStringLiteral("/home"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  navigator->push(new SettingsPage, QStringLiteral("settings"));
  processEvents();

  click(find(QStringLiteral("createStamp")));
  // The builder opens as a route of its own, and its body is looked up under the top route, so the
  // route's name is awaited first.
  ASSERT_TRUE(waitFor([&] { return navigator->top()->name() == QStringLiteral("stamp_builder"); }));
  auto* body = navigator->top()->findChild<StampBuilderBody*>();
  ASSERT_NE(body, nullptr);
  body->centerField()->setFocus();
  QTest::keyClicks(body->centerField(), QStringLiteral("Received"));
  click(body->saveButton());

  const QString base =
      BackendClient::instance().storage(QStringLiteral("stamps")).publicUrl(QString()).toString();
  ASSERT_TRUE(waitFor([&] {
    return AppState::instance().stampImagePath().value_or(QString()).startsWith(base);
  })) << AppState::instance().stampImagePath().value_or(QString()).left(80).toStdString();
  const QString stored = *AppState::instance().stampImagePath();
  EXPECT_TRUE(stored.contains(user.uid + QStringLiteral("/stamps/stamp_"))) << stored.toStdString();
  EXPECT_TRUE(stored.endsWith(QStringLiteral(".png"))) << stored.toStdString();
  // snackText joins the texts of the bar's labels with blanks, so the equality also rules out
  // further text in the bar.
  EXPECT_EQ(snackText(), QStringLiteral("Stamp saved successfully."));
  const QString storedName = stored.section(QLatin1Char('/'), -1);
  ASSERT_TRUE(waitFor([&] { return stampObjects(user.uid) == QStringList{storedName}; }))
      << stampObjects(user.uid).join(QLatin1Char(',')).toStdString();
}

}  // namespace
