// The settings page's business sections on a real business state: app name, tax, fonts, the
// receipt stamp and the app lock.
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>

#include "access_control/application/auth_service_account.h"
#include "home_fixture.h"
#include "pages/settings_page.h"
#include "platform/file_dialogs.h"
#include "platform/platform_services.h"
#include "services/app_lock_controller.h"
#include "state/app_state_app_lock_store.h"

namespace {

// Runs the settings page on the real AppState, with the app lock controller working through a
// store on top of it. A test chooses its session, guest or staff, before it calls open(), so the
// page is built for that user.
class SettingsCardsTest : public HomeUiTest {
 protected:
  void SetUp() override {
    HomeUiTest::SetUp();
    lockStore = std::make_unique<AppStateAppLockStore>(AppState::instance());
    // The controller gets a plain pointer to the store, while the fixture keeps ownership through
    // lockStore.
    AppLockController::configure(lockStore.get(), std::make_unique<AuthServiceAccount>());
  }
  void TearDown() override {
    HomeUiTest::TearDown();
    // The controller is reset here, while lockStore is still alive; the fixture's members are
    // destroyed only after TearDown().
    AppLockController::resetForTests();
    PlatformServices::resetForTests();
  }
  SettingsPage* open() {
    // A blank home route lies under the settings page, so the page is not the bottom route.
    navigator->push(new QWidget, QStringLiteral("/home"));
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* page = new SettingsPage;
    navigator->push(page, QStringLiteral("settings"));
    processEvents();
    return page;
  }
  // Replaces the text through single key presses, so checks that run on each keystroke see every
  // step, starting with the empty field left by clear().
  void type(QLineEdit* field, const QString& text) {
    field->clear();
    field->setFocus();
    QTest::keyClicks(field, text);
    processEvents();
  }
  QString taxError() const {
    const QStringList texts = textsOf(QStringLiteral("taxError"));
    // value(0) gives an empty string when no error label is found, so "" stands for "no error" in
    // the checks.
    return texts.value(0);
  }
  std::unique_ptr<AppStateAppLockStore> lockStore;
};

TEST_F(SettingsCardsTest, BlankNameStoresTheProductTitleAndCancelRestores) {
  startGuest();
  open();
  click(find(QStringLiteral("editAppName")));
  auto* field = find<QLineEdit>(QStringLiteral("appNameField"));
  type(field, QStringLiteral("Ali Traders"));
  click(find(QStringLiteral("cancelAppName")));
  // Cancel puts back the name in force before the edit, here the product title because nothing was
  // saved yet.
  EXPECT_EQ(field->text(), QStringLiteral("Quorvane"));
  click(find(QStringLiteral("editAppName")));
  type(field, QStringLiteral("   "));
  click(find(QStringLiteral("saveAppName")));
  // A name of blanks only is stored as the product title, although the field still shows the three
  // blanks.
  EXPECT_EQ(AppState::instance().appNameNotifier.value(), QStringLiteral("Quorvane"));
  EXPECT_EQ(field->text(), QStringLiteral("   ")) << "the field keeps what was typed";
  EXPECT_TRUE(field->isReadOnly());
}

TEST_F(SettingsCardsTest, TaxValidatesEveryKeystrokeAndSavesValidText) {
  startGuest();
  open();
  // Switching tax on with an empty percentage raises the error at once, and the stored setting
  // stays off until the text is valid.
  click(find(QStringLiteral("taxSwitch")));
  EXPECT_EQ(taxError(), QStringLiteral("Tax percentage is required"));
  EXPECT_FALSE(AppState::instance().isTaxEnabled()) << "nothing stored while invalid";
  auto* percentage = find<QLineEdit>(QStringLiteral("taxPercentage"));
  // The cases run one after another on the same page with the switch left on. The valid "18" must
  // come last, because the checks after the loop expect it to be stored without any save button.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {{"100.5", "Tax percentage cannot be more than 100"},
               {"-1", "Tax percentage cannot be negative"},
               {"abc", "Tax percentage must be a valid number"},
               {"18", ""}};
  for (const auto& c : cases) {
    type(percentage, QString::fromLatin1(c.text));
    EXPECT_EQ(taxError(), QString::fromLatin1(c.error)) << c.text;
  }
  EXPECT_TRUE(AppState::instance().isTaxEnabled());
  EXPECT_DOUBLE_EQ(AppState::instance().getTaxPercentage(), 18.0);
  click(find(QStringLiteral("taxSwitch")));
  EXPECT_FALSE(AppState::instance().isTaxEnabled());
  // Switching off also makes the percentage read 0, not the 18 typed before.
  EXPECT_DOUBLE_EQ(AppState::instance().getTaxPercentage(), 0.0);
}

TEST_F(SettingsCardsTest, FontChoicesKeepTheOtherFamilyAndOfflineJameelWaits) {
  startGuest();
  open();
  // The expand arrow sits at the right end of the header, closed and open.
  QWidget* card = find(QStringLiteral("fontCard"));
  QWidget* toggle = find(QStringLiteral("fontToggle"));
  // Measures the arrow's right edge in the card's own coordinates, which must lie within 24 pixels
  // of the card's right side. The arrow is looked up on each call, after pending layout work has
  // run.
  const auto arrowRight = [&] {
    processEvents();
    QWidget* arrow = find(QStringLiteral("fontArrow"));
    return arrow->mapTo(card, QPoint(arrow->width(), 0)).x();
  };
  EXPECT_GE(arrowRight(), card->width() - 24);
  click(toggle);
  EXPECT_GE(arrowRight(), card->width() - 24);
  auto* english = find<QComboBox>(QStringLiteral("englishFont"));
  auto* urdu = find<QComboBox>(QStringLiteral("urduFont"));
  ASSERT_TRUE(english->isVisibleTo(&window));
  // The activated signal is emitted by hand, because setting a combo box's index from code does
  // not emit it. The English font is found by its visible text, the Urdu one by its data key.
  english->activated(english->findText(QStringLiteral("Lato")));
  urdu->activated(urdu->findData(QStringLiteral("noto")));
  processEvents();
  // Read after both choices: saving the Urdu font must not have put the English one back.
  const FontSettings fonts = AppState::instance().fontSettingsNotifier.value();
  EXPECT_EQ(fonts.english, QStringLiteral("Lato"));
  EXPECT_EQ(fonts.urdu, QStringLiteral("noto"));
  EXPECT_FALSE(JameelFontService::instance().progress().has_value()) << "noto downloads nothing";
  urdu->activated(urdu->findData(QStringLiteral("jameel")));
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Jameel will download next time you open the app online "
                                        "— using Noto for now."));
}

TEST_F(SettingsCardsTest, StampsAreCheckedAndKeptOnTheDeviceOffline) {
  startGuest();
  auto dialogs = std::make_unique<ScriptedFileDialogs>();
  // The service registry takes ownership of the dialogs; this plain pointer is kept to change the
  // scripted answer between the two uploads. It stays usable until TearDown() resets the services.
  ScriptedFileDialogs* picker = dialogs.get();
  PlatformServices::instance().registerService<FileDialogs>(std::move(dialogs));
  QTemporaryDir folder;
  // The name ends in .png but the content is text, so a check of the file name alone would let it
  // through.
  const QString notPicture = folder.filePath(QStringLiteral("note.png"));
  QFile text(notPicture);
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a picture");
  // Closing writes the buffered text to disk before the page opens the file.
  text.close();
  open();
  picker->answer = notPicture;
  click(find(QStringLiteral("uploadStamp")));
  QTest::qWait(50);
  EXPECT_TRUE(snackText().startsWith(QStringLiteral("Failed to save stamp: ")))
      << snackText().toStdString();
  EXPECT_FALSE(AppState::instance().stampImagePath().has_value()) << "nothing stored";

  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(Qt::blue);
  // The upper-case ending checks that the type is still recognised: the stored stamp must be an
  // image/jpeg data URL.
  const QString picture = folder.filePath(QStringLiteral("photo.JPG"));
  ASSERT_TRUE(image.save(picture, "JPG"));
  picker->answer = picture;
  click(find(QStringLiteral("uploadStamp")));
  // The stamp is saved some time after the click, so the test polls for it and stops here if it
  // never arrives.
  ASSERT_TRUE(waitFor([] { return AppState::instance().stampImagePath().has_value(); }));
  EXPECT_TRUE(
      AppState::instance().stampImagePath()->startsWith(QStringLiteral("data:image/jpeg;base64,")));
  EXPECT_EQ(snackText(), QStringLiteral("Stamp saved on this device."));
  // A missing setting and an empty one both pass, since value_or() turns the missing one into an
  // empty string.
  EXPECT_EQ(
      LocalStorageService::instance()
          .loadUserSetting(*AppState::instance().ownerUid(), QStringLiteral("stamp_cloud_url"))
          .value_or(QString()),
      QString())
      << "offline keeps the cloud address as it was";
  EXPECT_TRUE(find(QStringLiteral("removeStamp"))->isVisibleTo(&window));
  EXPECT_EQ(qobject_cast<QAbstractButton*>(find(QStringLiteral("uploadStamp")))->text(),
            QStringLiteral("Change Stamp"));
}

TEST_F(SettingsCardsTest, OfflineEnableShowsTheRecoveryCodeAndCancelLeavesTheLockOff) {
  startGuest();
  open();
  click(find(QStringLiteral("appLockEnable")));
  ASSERT_EQ(navigator->top()->name(), QStringLiteral("app_lock_setup"));
  // " 123 " has five characters but only three once the outer blanks are dropped, below the
  // minimum of four. Both fields get the same text, so a mismatch cannot be the reason for the
  // refusal.
  type(find<QLineEdit>(QStringLiteral("newSecret")), QStringLiteral(" 123 "));
  type(find<QLineEdit>(QStringLiteral("confirmSecret")), QStringLiteral(" 123 "));
  click(dialogButton(QStringLiteral("Enable")));
  EXPECT_EQ(textsOf(QStringLiteral("dialogError")),
            QStringList{QStringLiteral("Use at least 4 characters.")})
      << "blanks at the ends do not count";
  // Four characters is exactly the minimum, so this secret passes and leads on to the recovery
  // code.
  type(find<QLineEdit>(QStringLiteral("newSecret")), QStringLiteral("2468"));
  type(find<QLineEdit>(QStringLiteral("confirmSecret")), QStringLiteral("2468"));
  click(dialogButton(QStringLiteral("Enable")));
  ASSERT_TRUE(waitFor([&] { return navigator->top()->name() == QStringLiteral("recovery_code"); }));
  EXPECT_FALSE(dialogButton(QStringLiteral("Enable Lock"))->isEnabled());
  click(dialogButton(QStringLiteral("Cancel")));
  // A valid secret alone does not turn the lock on: leaving the recovery code dialog with Cancel
  // keeps it off in the stored settings and on the card.
  EXPECT_FALSE(AppState::instance().loadAppLockSettings().enabled);
  EXPECT_EQ(textsOf(QStringLiteral("appLockChip")), QStringList{QStringLiteral("Off")});
}

TEST_F(SettingsCardsTest, AStaffLoginSeesTheOwnerNoteOnly) {
  AuthService::instance().setUserForQRLogin(AuthUser{.uid = QStringLiteral("staff-7")},
                                            QStringLiteral("owner-1"), QString(),
                                            QStringLiteral("staff-7"));
  AppState::instance().bindUser(QStringLiteral("staff-7"), false);
  // The staff user may edit settings and still cannot touch the app lock, so that permission alone
  // does not open it.
  publish(holding({QStringLiteral("settings.edit")}));
  open();
  EXPECT_EQ(textsOf(QStringLiteral("appLockOwnerNote")),
            QStringList{QStringLiteral("Only the owner can change app lock settings.")});
  EXPECT_FALSE(find(QStringLiteral("appLockTimeout"))->isEnabled());
  EXPECT_FALSE(find(QStringLiteral("appLockEnable"))->isVisibleTo(&window));
}

}  // namespace
