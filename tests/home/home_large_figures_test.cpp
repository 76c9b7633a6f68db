// The home page with the largest figures the program accepts, at 420 pixels, on every road to
// it: opened narrow, narrowed from a wide window, and back after a font change, a log-out and
// "Use Offline App". Nothing scrolls sideways, every card and the period box lie inside the
// window, and every figure shows whole: a figure cut or ended with "…" reads as another amount.
#include <QComboBox>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>

#include "home_fixture.h"
#include "support/text_fit_checks.h"
#include "widgets/app_theme.h"
#include "widgets/recent_activity_widget.h"
#include "widgets/stat_card.h"

namespace {

// 999,999 × 1,000,001: the largest row a purchase or a sale takes.
constexpr double kQuantity = 999999;
constexpr double kRate = 1000001;

class HomeLargeFiguresTest : public HomeUiTest {
 protected:
  void SetUp() override {
    HomeUiTest::SetUp();
    startGuest();
    seedLargestBook();
  }

  // Two parties each owed a purchase of the largest row, a credit sale of it, an expense and
  // stock of the ceiling: the overview, the net loss and the recent activity all carry figures
  // of twelve and thirteen digits.
  void seedLargestBook() {
    LocalStorageService& store = LocalStorageService::instance();
    const DateTime today = clock.current;
    QList<Purchase> purchases;
    for (const QString& name : {QStringLiteral("Karim Mills"), QStringLiteral("Rafiq Traders")}) {
      Party party{.partyId = name, .name = name};
      store.upsertParty(party);
      Purchase purchase{.receiptNo = purchases.size() + 1,
                        .date = today.addSeconds(-60 * (purchases.size() + 1)),
                        .partyName = name,
                        .partyId = name};
      purchase.lines = {PurchaseLine({.product = QStringLiteral("Rice"),
                                      .quantity = kQuantity,
                                      .price = kRate,
                                      .dateTime = purchase.date})};
      purchases << purchase;
    }
    store.upsertPurchases(purchases);
    Customer customer{.customerId = QStringLiteral("c-ayesha"),
                      .name = QStringLiteral("Ayesha Store")};
    store.upsertCustomer(customer);
    Sale sale{.receiptNo = 1,
              .date = today.addSeconds(-30),
              .customerName = customer.name,
              .customerId = customer.customerId};
    sale.lines = {SaleLine{.itemName = QStringLiteral("Rice"),
                           .quantity = kQuantity,
                           .rate = kRate,
                           .dateTime = sale.date}};
    QList<Sale> sales{sale};
    store.upsertSales(sales);
    FactoryExpense expense{.date = today.addSeconds(-10)};
    expense.lines = {ExpenseLine{.name = QStringLiteral("Freight"),
                                 .expenseValue = 999999999999.0,
                                 .dateTime = expense.date}};
    store.upsertFactoryExpense(expense);
    Item rice{.name = QStringLiteral("Rice"), .quantity = 999999999999.0, .price = 1};
    store.upsertItem(rice);
    AppState::instance().refreshLocalState();
  }

  // What a person sees of the page at the window's width, after `road`.
  void expectFits(const char* road) {
    SCOPED_TRACE(road);
    QTest::qWait(30);
    processEvents();
    ASSERT_EQ(window.width(), 420) << "the window did not have to grow";
    auto* scroll = find<QScrollArea>(QStringLiteral("homeScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    const QRect inside(scroll->viewport()->mapTo(&window, QPoint(0, 0)),
                       scroll->viewport()->size());
    auto* period = find<QComboBox>(QStringLiteral("periodBox"));
    ASSERT_NE(period, nullptr);
    EXPECT_TRUE(inside.contains(QRect(period->mapTo(&window, QPoint(0, 0)), period->size())))
        << "the period box lies outside the window";
    for (const char* part : {"profitCard", "overviewSection", "quickActions", "recentActivity"}) {
      QWidget* widget = find(QString::fromLatin1(part));
      ASSERT_NE(widget, nullptr) << part;
      const QRect at(widget->mapTo(&window, QPoint(0, 0)), widget->size());
      EXPECT_LE(at.right(), inside.right()) << part << " is cut";
    }
    for (StatCard* card : window.findChildren<StatCard*>()) {
      const QRect at(card->mapTo(&window, QPoint(0, 0)), card->size());
      EXPECT_LE(at.right(), inside.right()) << card->title().toStdString() << " is cut";
    }
    auto* home = find(QStringLiteral("homeScroll"));
    EXPECT_EQ(TextFit::listed(TextFit::textsCutWithoutEllipsis(home)), "");
    EXPECT_EQ(TextFit::listed(figuresEndingInEllipsis(home)), "");
  }

  // Labels holding a figure that ends in "…".
  static QStringList figuresEndingInEllipsis(QWidget* root) {
    QStringList elided;
    for (QLabel* label : root->findChildren<QLabel*>()) {
      const QString text = label->text();
      if (label->isVisibleTo(root) && text.endsWith(QChar(0x2026)) &&
          text.contains(QRegularExpression(QStringLiteral("[0-9]")))) {
        elided << label->objectName() + QStringLiteral(" '") + text + QLatin1Char('\'');
      }
    }
    return elided;
  }

  // The window, and the whole page down to its last line.
  void shoot(const QString& name) {
    processEvents();
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    const QString path = QStringLiteral(QUORVANE_SCREENSHOT_DIR "/") + name;
    window.grab().save(path + QStringLiteral(".png"));
    find<QScrollArea>(QStringLiteral("homeScroll"))
        ->widget()
        ->grab()
        .save(path + QStringLiteral("_page.png"));
  }
};

TEST_F(HomeLargeFiguresTest, TheNarrowPageFitsTheLargestFiguresOnEveryRoad) {
  window.resize(420, 800);
  show(new HomePage);
  auto* period = find<QComboBox>(QStringLiteral("periodBox"));
  ASSERT_NE(period, nullptr);
  period->setCurrentIndex(period->findText(QStringLiteral("All Time")));
  Q_EMIT period->activated(period->currentIndex());
  processEvents();
  expectFits("opened at 420 pixels");
  shoot(QStringLiteral("home_largest_420"));

  window.resize(1280, 800);
  processEvents();
  shoot(QStringLiteral("home_largest_1280"));
  window.resize(420, 800);
  expectFits("narrowed from 1280 pixels");

  const QFont startFont = QApplication::font();
  AppTheme::applyFonts(QStringLiteral("DejaVu Sans"), {});
  click(find(QStringLiteral("logoutButton")));
  click(dialogButton(QStringLiteral("Log Out")));
  click(find(QStringLiteral("useOfflineButton")));
  expectFits("after a font change, a log-out and Use Offline App");
  QApplication::setFont(startFont);
}

}  // namespace
