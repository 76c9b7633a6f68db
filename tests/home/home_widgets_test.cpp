// The dashboard's lists on a seeded offline book: recent activity ten at a time, and a retail
// row's own dashboard.
#include "home_fixture.h"
#include "pages/page_registry.h"
#include "widgets/recent_activity_widget.h"
#include "widgets/retail_scoped_home.h"
#include "widgets/stat_card.h"

namespace {

class HomeWidgetsTest : public HomeUiTest {
 protected:
  void SetUp() override {
    HomeUiTest::SetUp();
    startGuest();
  }
  // Sales of one line each, receipt numbers 1..n, one day apart.
  void seedSales(int n, const std::optional<QString>& customerId,
                 const QString& customerName = QStringLiteral("Walk-in")) {
    QList<Sale> sales;
    for (int i = 1; i <= n; ++i) {
      Sale sale{.receiptNo = i,
                .date = DateTime::local(2026, 1, 1).addDays(i),
                .customerName = customerName,
                .customerId = customerId};
      sale.lines = {SaleLine{
          .itemName = QStringLiteral("Tea"), .quantity = 1, .rate = 100, .dateTime = sale.date}};
      sales << sale;
    }
    LocalStorageService::instance().upsertSales(sales);
    AppState::instance().refreshLocalState();
  }
  template <class W>
  W* showAlone(W* widget) {
    navigator->push(widget);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    processEvents();
    return widget;
  }
};

TEST_F(HomeWidgetsTest, RecentActivityShowsTenMoreWithEachPress) {
  auto* list = showAlone(new RecentActivityWidget([] { return QDate(2026, 3, 1); }));
  EXPECT_EQ(textsOf(QStringLiteral("activityEmpty")),
            QStringList{QStringLiteral("No recent activity")});
  EXPECT_EQ(find(QStringLiteral("activityCard")), nullptr);

  seedSales(25, std::nullopt);
  list->rebuild();
  processEvents();
  for (const int expected : {10, 20, 25}) {
    EXPECT_EQ(window.findChildren<QWidget*>(QStringLiteral("activityLine")).size(), expected);
    QWidget* more = find(QStringLiteral("seeMore"));
    if (expected < 25) {
      click(more);
    } else {
      EXPECT_EQ(more, nullptr) << "no See More once everything shows";
    }
  }
}

TEST_F(HomeWidgetsTest, RetailRowListsItsTenNewestReceipts) {
  seedSales(12, QStringLiteral("row-1"));
  // A line deleted inside a live sale counts nowhere.
  Sale withDeletedLine = AppState::instance().sales().last();
  withDeletedLine.lines << SaleLine{
      .itemName = QStringLiteral("Void"), .quantity = 5, .rate = 10, .deleted = true};
  QList<Sale> changed{withDeletedLine};
  LocalStorageService::instance().upsertSales(changed);
  AppState::instance().refreshLocalState();

  showAlone(new RetailScopedHome(QStringLiteral("row-1")));
  const QStringList receipts = textsOf(QStringLiteral("retailReceiptNo"));
  ASSERT_EQ(receipts.size(), 10);
  EXPECT_EQ(receipts.first(), QStringLiteral("Receipt #12"));
  EXPECT_EQ(receipts.last(), QStringLiteral("Receipt #3"));
  EXPECT_EQ(textsOf(QStringLiteral("retailReceiptAmount")).first(), QStringLiteral("100.00"));
  QStringList figures;
  for (StatCard* card : window.findChildren<StatCard*>()) {
    figures << card->title() + QStringLiteral("=") + card->valueText();
  }
  EXPECT_TRUE(figures.contains(QStringLiteral("Total Sale=1,200.00")))
      << figures.join(' ').toStdString();
  EXPECT_EQ(textsOf(QStringLiteral("retailTitle")), QStringList{QStringLiteral("Retail: Walk-in")})
      << "no customer record: the row's own latest sale names it";
}

TEST_F(HomeWidgetsTest, AnEmptyRetailRowOpensANewSaleWithTheNextNumber) {
  seedSales(3, QStringLiteral("other-row"), QStringLiteral("Someone Else"));
  std::optional<Sale> opened;
  PageRegistry::instance().registerSaleForm([&opened](const Sale& sale) {
    opened = sale;
    return new QWidget;
  });
  showAlone(new RetailScopedHome(QStringLiteral("row-1")));
  EXPECT_EQ(textsOf(QStringLiteral("retailEmpty")),
            QStringList{QStringLiteral("No activity yet for this retail row.")});
  EXPECT_EQ(textsOf(QStringLiteral("retailTitle")), QStringList{QStringLiteral("Retail: Retail")})
      << "never the name of an unrelated customer";
  click(find(QStringLiteral("retailSaleBox")));
  PageRegistry::instance().registerSaleForm({});
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->customerId, QStringLiteral("row-1"));
  EXPECT_EQ(opened->receiptNo, 4);
  EXPECT_TRUE(opened->lines.isEmpty());
}

}  // namespace
