// Pictures of the home page (wide and narrow) and of the settings page on a small demo book
// with a fixed clock, written to the build folder's "screenshots/" for a person to look at.
// Only the size and that a picture is not one flat colour are checked: fonts differ between
// machines.
#include <QDir>
#include <QImage>

#include "home_fixture.h"
#include "pages/settings_page.h"
#include "support/image_checks.h"

namespace {

class HomeScreenshots : public HomeUiTest {
 protected:
  void SetUp() override {
    HomeUiTest::SetUp();
    startGuest();
    AppState::instance().appNameNotifier.setValue(QStringLiteral("Quorvane"));
    AppState::instance().appVersion = QStringLiteral("1.4.0");
    seedDemoBook();
  }
  void seedDemoBook() {
    LocalStorageService& store = LocalStorageService::instance();
    const DateTime today = clock.current;
    // The overview counts only sales of a customer and purchases of a live party.
    Party party{.partyId = QStringLiteral("p-karim"), .name = QStringLiteral("Karim Mills")};
    store.upsertParty(party);
    Customer customer{.customerId = QStringLiteral("c-ayesha"),
                      .name = QStringLiteral("Ayesha Store")};
    store.upsertCustomer(customer);
    Purchase purchase{.receiptNo = 1,
                      .date = today.addDays(-1),
                      .partyName = QStringLiteral("Karim Mills"),
                      .partyId = QStringLiteral("p-karim")};
    purchase.lines = {PurchaseLine({.product = QStringLiteral("Cotton yarn"),
                                    .quantity = 40,
                                    .price = 310,
                                    .dateTime = today.addDays(-1)})};
    QList<Purchase> purchases{purchase};
    store.upsertPurchases(purchases);
    QList<Sale> sales;
    const QStringList items = {QStringLiteral("Shirt"), QStringLiteral("Trousers"),
                               QStringLiteral("Scarf")};
    for (int i = 0; i < 3; ++i) {
      Sale sale{.receiptNo = i + 1,
                .date = today.addSeconds(-3600 * (i + 1)),
                .customerName = QStringLiteral("Ayesha Store"),
                .customerId = QStringLiteral("c-ayesha")};
      sale.lines = {SaleLine{.itemName = items[i],
                             .quantity = double(3 + i),
                             .rate = 250.0 + 50 * i,
                             .dateTime = sale.date}};
      sales << sale;
    }
    store.upsertSales(sales);
    Payment payment{.receiptNo = 1,
                    .date = today.addDays(-3),
                    .partyName = QStringLiteral("Karim Mills"),
                    .partyId = QStringLiteral("p-karim"),
                    .amount = 5000};
    store.upsertPayment(payment);
    AppState::instance().refreshLocalState();
  }
  void shoot(QWidget* page, QSize size, const QString& name) {
    open(page, size);
    save(name);
  }
  void open(QWidget* page, QSize size) {
    window.resize(size);
    navigator->push(page, QStringLiteral("/home"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    processEvents();
  }
  QImage save(const QString& name) {
    processEvents();
    QTest::qWait(80);
    const QImage image = window.grab().toImage();
    EXPECT_EQ(image.size(), window.size());
    EXPECT_FALSE(isFlat(image)) << name.toStdString();
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    EXPECT_TRUE(
        image.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
    return image;
  }
  // The colour at the middle of `widget`'s left edge, a few pixels in, in the window's picture.
  QColor colorInside(const QImage& image, QWidget* widget) const {
    const QPoint at = widget->mapTo(&window, QPoint(6, widget->height() / 2));
    return image.pixelColor(at);
  }
};

TEST_F(HomeScreenshots, HomeWide) {
  shoot(new HomePage, QSize(1280, 800), QStringLiteral("home_1280"));
}

TEST_F(HomeScreenshots, HomeNarrow) {
  shoot(new HomePage, QSize(420, 800), QStringLiteral("home_420"));
  const auto* name = window.findChild<QLabel*>(QStringLiteral("homeAppName"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), QStringLiteral("Quorvane"));
  EXPECT_GE(name->width(), name->sizeHint().width()) << "the name is never cut";
}

// The Log Out question sits on its white card above the dimmed dashboard, wide and narrow.
TEST_F(HomeScreenshots, LogoutDialogHasItsCardAndBarrier) {
  open(new HomePage, QSize(1280, 800));
  for (const auto& [size, name] : {std::pair{QSize(1280, 800), QStringLiteral("logout_1280")},
                                   std::pair{QSize(420, 800), QStringLiteral("logout_420")}}) {
    window.resize(size);
    processEvents();
    click(find(QStringLiteral("logoutButton")));
    const QImage image = save(name);
    auto* card = find(QStringLiteral("logoutDialog"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(colorInside(image, card), QColor(Qt::white)) << name.toStdString();
    const QColor barrier = image.pixelColor(2, window.height() - 3);
    EXPECT_LT(barrier.lightness(), 140) << "the dashboard under the dialog is dimmed";
    click(dialogButton(QStringLiteral("Cancel")));
    processEvents();
  }
}

// Signed out, the dashboard lies under black at 55 %: nothing of it is readable.
TEST_F(HomeScreenshots, SignedOutBarrierDimsThePage) {
  AppState::instance().exitOfflineModeSession();
  open(new HomePage, QSize(1280, 800));
  for (const auto& [size, name] : {std::pair{QSize(1280, 800), QStringLiteral("signed_out_1280")},
                                   std::pair{QSize(420, 800), QStringLiteral("signed_out_420")}}) {
    window.resize(size);
    const QImage image = save(name);
    const QColor corner = image.pixelColor(2, window.height() - 3);
    // 45 % of a light page colour: about 110 of 255.
    EXPECT_LT(corner.lightness(), 125) << name.toStdString();
    EXPECT_GT(corner.lightness(), 80) << name.toStdString();
    // The app bar with the business's name and the welcome header lie under it too.
    for (const QPoint at : {QPoint(4, 4), QPoint(4, 150)}) {
      EXPECT_LT(image.pixelColor(at).lightness(), 140)
          << name.toStdString() << " at " << at.x() << "," << at.y();
    }
  }
}

TEST_F(HomeScreenshots, Settings) {
  shoot(new SettingsPage, QSize(1280, 800), QStringLiteral("settings_1280"));
}

}  // namespace
