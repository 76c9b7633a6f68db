// The dashboard's lists on a seeded offline book: recent activity ten at a time, and a retail
// row's own dashboard.
#include "home_fixture.h"
#include "pages/page_registry.h"
#include "widgets/recent_activity_widget.h"
#include "widgets/retail_scoped_home.h"
#include "widgets/stat_card.h"

namespace {

// Each test starts as a guest on an empty book. Data goes from LocalStorageService through
// refreshLocalState() into AppState, where the widgets find it. A test seeds first and then builds
// its widget, or calls rebuild() on a widget that already exists.
class HomeWidgetsTest : public HomeUiTest {
 protected:
  void SetUp() override {
    HomeUiTest::SetUp();
    startGuest();
  }
  // Sales of one line each, receipt numbers 1..n, one day apart.
  void seedSales(int n, const std::optional<QString>& customerId,
                 const QString& customerName = QStringLiteral("Walk-in")) {
    // Sale i is dated 1 January plus i days, so the highest receipt number is also the newest.
    // Each one is worth 1 x 100, which makes 12 sales total 1,200.00.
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
    // The sales were written straight to the store, so AppState is refreshed before a widget reads
    // them.
    AppState::instance().refreshLocalState();
  }
  // Keeps the concrete widget type, so callers can go on to use rebuild() or cardTitles(). The
  // exposure check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
  // value.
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
  // The widget takes its current day from this callback. With 1 March 2026 the 25 seeded sales,
  // dated 2 to 26 January, all lie in the past whatever the real date is.
  auto* list = showAlone(new RecentActivityWidget([] { return QDate(2026, 3, 1); }));
  EXPECT_EQ(textsOf(QStringLiteral("activityEmpty")),
            QStringList{QStringLiteral("No recent activity")});
  EXPECT_EQ(find(QStringLiteral("activityCard")), nullptr);

  seedSales(25, std::nullopt);
  // The list was built on an empty book, so it is rebuilt after the seeding to show the new sales.
  list->rebuild();
  processEvents();
  // Traces 25 sales: 10 lines, a press, 20 lines, a press, then 25, where the last press could add
  // only five. The button is looked up afresh on each pass, and on the last one it must be gone.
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
  // Counted by mistake, this line would add 5 x 10 = 50 and turn the total below into 1,250.00.
  withDeletedLine.lines << SaleLine{
      .itemName = QStringLiteral("Void"), .quantity = 5, .rate = 10, .deleted = true};
  QList<Sale> changed{withDeletedLine};
  // The changed copy comes from the stored sale, so the upsert has to replace that sale. A
  // thirteenth sale would lift the total to 1,300.00.
  LocalStorageService::instance().upsertSales(changed);
  AppState::instance().refreshLocalState();

  showAlone(new RetailScopedHome(QStringLiteral("row-1")));
  const QStringList receipts = textsOf(QStringLiteral("retailReceiptNo"));
  // Stops the test here on a wrong count, since first() and last() need a filled list. Ten of
  // twelve receipts run from 12 down to 3; receipts 2 and 1 drop off the list but still count in
  // the total.
  ASSERT_EQ(receipts.size(), 10);
  EXPECT_EQ(receipts.first(), QStringLiteral("Receipt #12"));
  EXPECT_EQ(receipts.last(), QStringLiteral("Receipt #3"));
  EXPECT_EQ(textsOf(QStringLiteral("retailReceiptAmount")).first(), QStringLiteral("100.00"));
  QStringList figures;
  // Collects every card as title=value, so the check does not depend on card order and a failure
  // prints all the figures.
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
  // All three stored sales belong to "other-row", so this row has no sale to take a name from and
  // the title falls back to "Retail".
  EXPECT_EQ(textsOf(QStringLiteral("retailTitle")), QStringList{QStringLiteral("Retail: Retail")})
      << "never the name of an unrelated customer";
  click(find(QStringLiteral("retailSaleBox")));
  // The registered callback refers to the local variable opened. It is removed before the first
  // ASSERT, which could leave the test early and keep a callback to a dead variable in the shared
  // registry.
  PageRegistry::instance().registerSaleForm({});
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->customerId, QStringLiteral("row-1"));
  // Receipt numbers run across the whole book: 1 to 3 belong to another row, and this row's first
  // sale still gets 4.
  EXPECT_EQ(opened->receiptNo, 4);
  EXPECT_TRUE(opened->lines.isEmpty());
}

}  // namespace

#include "access_control/presentation/widgets/permission_gates.h"
#include "widgets/overview_section.h"

namespace {

// Adds a book with both sales and purchases to the guest session. Quantities are 1, so the two
// amounts given to seedBook() are the totals themselves, and both records carry the test clock's
// time.
class OverviewTest : public HomeWidgetsTest {
 protected:
  // Sales of `sales` and a purchase of `purchases` from a live party, both today.
  void seedBook(double sales, double purchases) {
    LocalStorageService& store = LocalStorageService::instance();
    Party party{.partyId = QStringLiteral("p-1"), .name = QStringLiteral("Mills")};
    store.upsertParty(party);
    Purchase purchase{.receiptNo = 1,
                      .date = clock.current,
                      .partyName = QStringLiteral("Mills"),
                      .partyId = QStringLiteral("p-1")};
    purchase.lines = {PurchaseLine({.product = QStringLiteral("Yarn"),
                                    .quantity = 1,
                                    .price = purchases,
                                    .dateTime = clock.current})};
    QList<Purchase> purchaseList{purchase};
    store.upsertPurchases(purchaseList);
    Sale sale{.receiptNo = 1, .date = clock.current, .customerId = QStringLiteral("c-1")};
    sale.lines = {SaleLine{.itemName = QStringLiteral("Shirt"),
                           .quantity = 1,
                           .rate = sales,
                           .dateTime = clock.current}};
    QList<Sale> saleList{sale};
    store.upsertSales(saleList);
    AppState::instance().refreshLocalState();
  }
};

TEST_F(OverviewTest, CardsFollowTheModuleAccesses) {
  auto* overview = showAlone(new OverviewSection([](const QString&) {}));
  // The same section stays on screen through all three publish() calls, so each check covers its
  // reaction to changed accesses and not a fresh build. The title lists are compared in order.
  publish(holding({}, {QStringLiteral("sales.access")}));
  EXPECT_EQ(overview->cardTitles(),
            (QStringList{QStringLiteral("Total Sales"), QStringLiteral("Customer Pending")}));
  EXPECT_EQ(overview->cardsPerRow(), 2) << "two cards share one row in equal cells";
  publish(holding({}, {QStringLiteral("employees.access")}));
  EXPECT_EQ(overview->cardTitles(), QStringList{QStringLiteral("Salaries Paid")});
  publish(holding({}, {QStringLiteral("ledger.access")}));
  EXPECT_TRUE(overview->cardTitles().isEmpty());
  EXPECT_EQ(find(QStringLiteral("overviewHeading")), nullptr) << "no heading without a card";
}

TEST_F(OverviewTest, NetResultOfThePeriod) {
  seedBook(100, 150);
  // The card is built on its own, without the navigator. 100 of sales less 150 of purchases gives
  // -50, shown as the label "Net Loss" with the amount unsigned.
  ProfitCard card([] { return QStringLiteral("all_time"); });
  EXPECT_EQ(card.labelText(), QStringLiteral("Net Loss"));
  EXPECT_EQ(card.amountText(), QStringLiteral("50.00"));
  EXPECT_FALSE(card.isProfit());

  // Another 50 of sales evens it out: a profit of 0.00, never "-0.00".
  Sale sale{.receiptNo = 2, .date = clock.current, .customerId = QStringLiteral("c-1")};
  sale.lines = {SaleLine{
      .itemName = QStringLiteral("Cap"), .quantity = 1, .rate = 50, .dateTime = clock.current}};
  QList<Sale> more{sale};
  LocalStorageService::instance().upsertSales(more);
  AppState::instance().refreshLocalState();
  // 100 + 50 - 150 is exactly 0, and zero counts as a profit. The card needs the rebuild to pick
  // up the second sale.
  card.rebuild();
  EXPECT_EQ(card.labelText(), QStringLiteral("Net Profit"));
  EXPECT_EQ(card.amountText(), QStringLiteral("0.00"));
}

TEST_F(OverviewTest, ProfitCardNeedsAllThreeAccesses) {
  showAlone(
      new AllPermissionsGate({QStringLiteral("purchase.access"), QStringLiteral("sales.access"),
                              QStringLiteral("expense.access")},
                             new ProfitCard([] { return QStringLiteral("all_time"); })));
  // Two of the three accesses are held, so a gate that accepted any one of them would show the
  // card here.
  publish(holding({QStringLiteral("purchase.access"), QStringLiteral("sales.access")}));
  ProfitCard* hidden = window.findChild<ProfitCard*>();
  // Accepts either way of closing the gate: the card is absent from the window, or present but
  // hidden.
  EXPECT_TRUE(hidden == nullptr || !hidden->isVisibleTo(&window));
  publish(holding({QStringLiteral("purchase.access"), QStringLiteral("sales.access"),
                   QStringLiteral("expense.access")}));
  EXPECT_NE(window.findChild<ProfitCard*>(), nullptr);
  EXPECT_TRUE(window.findChild<ProfitCard*>()->isVisibleTo(&window));
}

}  // namespace
