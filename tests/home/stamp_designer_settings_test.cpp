// "Create Stamp" on the settings page: the designer opens over the page, and its saved PNG
// becomes the business's stamp on the device, shown by the stamp card and on sale receipts.
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include "home_fixture.h"
#include "pages/settings_page.h"
#include "pages/stamp/stamp_builder_body.h"
#include "platform/platform_services.h"
#include "services/local_storage_service.h"
#include "widgets/sale_receipt.h"
#include "widgets/share_service.h"
#include "widgets/stamp_image.h"

namespace {

// Walks from the settings page into the stamp designer and back. The window's width when the
// designer opens decides its form, so a test that needs a narrow window resizes it first.
class StampDesignerSettingsTest : public HomeUiTest {
 protected:
  void TearDown() override {
    HomeUiTest::TearDown();
    PlatformServices::resetForTests();
  }
  void openSettings() {
    navigator->push(new QWidget, QStringLiteral("/home"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    navigator->push(new SettingsPage, QStringLiteral("settings"));
    processEvents();
  }
  // Returns null when the designer does not open in time or has no body, so callers check the
  // result before using it.
  StampBuilderBody* openDesigner() {
    click(find(QStringLiteral("createStamp")));
    if (!waitFor([this] { return navigator->top()->name() == QStringLiteral("stamp_builder"); })) {
      return nullptr;
    }
    return navigator->top()->findChild<StampBuilderBody*>();
  }
  // Takes what follows the first comma as base64 and decodes it as PNG. Data that cannot be
  // decoded leaves a null image, which the caller's size check catches.
  static QImage decodeDataUrl(const QString& url) {
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    QImage image;
    image.loadFromData(QByteArray::fromBase64(url.mid(comma + 1).toLatin1()), "PNG");
    return image;
  }
  // Pixels with some ink, on a coarse grid.
  static int inked(const QImage& image) {
    // Samples every eighth pixel both ways: a 1024 x 1024 stamp gives 128 x 128 = 16,384 samples.
    // The test's limit of 500 is about 3 percent of them, enough to tell a drawn stamp from an
    // empty one.
    int count = 0;
    for (int y = 0; y < image.height(); y += 8) {
      for (int x = 0; x < image.width(); x += 8) {
        if (qAlpha(image.pixel(x, y)) > 0) ++count;
      }
    }
    return count;
  }
};

TEST_F(StampDesignerSettingsTest, ASavedDesignBecomesTheStampOnTheCardAndOnReceipts) {
  startGuest();
  // Set before the designer opens, because its top text starts from the business name.
  AppState::instance().appNameNotifier.setValue(QStringLiteral("Ali Traders"));
  openSettings();
  QAbstractButton* create = qobject_cast<QAbstractButton*>(find(QStringLiteral("createStamp")));
  ASSERT_NE(create, nullptr);
  EXPECT_TRUE(create->isVisibleTo(&window));
  EXPECT_TRUE(create->isEnabled());

  StampBuilderBody* body = openDesigner();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(navigator->top()->kind(), Route::Kind::overlay) << "1280 px opens the side panel";
  EXPECT_EQ(body->design().topText, QStringLiteral("Ali Traders"));
  body->centerField()->setFocus();
  QTest::keyClicks(body->centerField(), QStringLiteral("Paid"));
  click(body->saveButton());

  ASSERT_TRUE(waitFor([] { return AppState::instance().stampImagePath().has_value(); }));
  const QString stamp = *AppState::instance().stampImagePath();
  ASSERT_TRUE(stamp.startsWith(QStringLiteral("data:image/png;base64,")));
  const QImage image = decodeDataUrl(stamp);
  // The size is settled before the corner pixels are read, since coordinates up to 1023 are valid
  // only in an image this large.
  ASSERT_EQ(image.size(), QSize(1024, 1024));
  EXPECT_TRUE(image.hasAlphaChannel());
  for (const QPoint corner : {QPoint(0, 0), QPoint(1023, 0), QPoint(0, 1023), QPoint(1023, 1023)}) {
    // Transparent corners show that the stamp is saved without a background behind it.
    EXPECT_EQ(qAlpha(image.pixel(corner)), 0);
  }
  EXPECT_GT(inked(image), 500);
  // Waits separately for the message, which need not be there yet when the stamp is stored.
  ASSERT_TRUE(waitFor([this] { return !snackText().isEmpty(); }));
  EXPECT_EQ(snackText(), QStringLiteral("Stamp saved on this device."));
  EXPECT_EQ(
      LocalStorageService::instance()
          .loadUserSetting(*AppState::instance().ownerUid(), QStringLiteral("stamp_cloud_url"))
          .value_or(QString()),
      QString())
      << "offline, nothing goes to the cloud";
  EXPECT_EQ(navigator->top()->name(), QStringLiteral("settings"));

  // The card shows the stamp and is free again.
  ASSERT_TRUE(waitFor([this] { return find(QStringLiteral("createStamp"))->isEnabled(); }));
  QWidget* card = find(QStringLiteral("stampCard"));
  ASSERT_NE(card, nullptr);
  StampImage* shown = card->findChild<StampImage*>();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->showing(), StampImage::Showing::picture);
  // With a stamp in place the upload button offers a change, just as after an uploaded picture.
  EXPECT_EQ(qobject_cast<QAbstractButton*>(find(QStringLiteral("uploadStamp")))->text(),
            QStringLiteral("Change Stamp"));
  EXPECT_TRUE(find(QStringLiteral("removeStamp"))->isVisibleTo(&window));

  // A sale receipt carries it, as the sale form builds one from the business state.
  SaleReceiptInput input;
  input.sale.receiptNo = 7;
  input.sale.customerName = QStringLiteral("City Hardware");
  input.date = DateTime::local(2026, 12, 14, 10, 30);
  // The receipt gets the same data URL that AppState holds, so this also shows that a designed
  // stamp needs no conversion for receipts.
  input.stampImagePath = AppState::instance().stampImagePath();
  input.appName = AppState::instance().appName();
  SaleReceipt receipt(input);
  StampImage* onReceipt = receipt.findChild<StampImage*>();
  ASSERT_NE(onReceipt, nullptr);
  EXPECT_EQ(onReceipt->showing(), StampImage::Showing::picture);
  // Saving an image does not create missing folders, so the folder is made first.
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  EXPECT_TRUE(ShareService::renderAtOnePixelPerPoint(&receipt).save(
      QStringLiteral(QUORVANE_SCREENSHOT_DIR "/sale_receipt_designed_stamp.png")));
}

TEST_F(StampDesignerSettingsTest, LeavingTheDesignerStoresNothingAndANarrowWindowGetsThePage) {
  startGuest();
  // Resized before anything opens: at 420 pixels the designer comes as a full page instead of the
  // side panel of the wide window.
  window.resize(420, 800);
  openSettings();
  StampBuilderBody* body = openDesigner();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(navigator->top()->kind(), Route::Kind::page);
  QTest::keyClick(body, Qt::Key_Escape);
  ASSERT_TRUE(waitFor([this] { return navigator->top()->name() == QStringLiteral("settings"); }));
  // Nothing is expected to happen, so there is no state to wait for; the pause gives an unwanted
  // save time to show up.
  QTest::qWait(50);
  EXPECT_FALSE(AppState::instance().stampImagePath().has_value());
  EXPECT_TRUE(snackText().isEmpty());
  EXPECT_TRUE(find(QStringLiteral("createStamp"))->isEnabled());
  // And the button opens it again.
  EXPECT_NE(openDesigner(), nullptr);
}

TEST_F(StampDesignerSettingsTest, OnlyUsersWhoMayEditSettingsMayCreateAStamp) {
  AuthService::instance().setUserForQRLogin(AuthUser{.uid = QStringLiteral("staff-7")},
                                            QStringLiteral("owner-1"), QString(),
                                            QStringLiteral("staff-7"));
  AppState::instance().bindUser(QStringLiteral("staff-7"), false);
  // A permission from another area is not enough: the button stays in view but is disabled.
  publish(holding({QStringLiteral("sales.create")}));
  openSettings();
  QWidget* create = find(QStringLiteral("createStamp"));
  ASSERT_NE(create, nullptr);
  EXPECT_TRUE(create->isVisibleTo(&window));
  EXPECT_FALSE(create->isEnabled());
  publish(holding({QStringLiteral("settings.edit")}));
  processEvents();
  // The pointer found earlier is checked again, so the open page has to enable the same button in
  // place when the permission arrives.
  EXPECT_TRUE(create->isEnabled());
}

}  // namespace
