// The ledger page as a person uses it: the empty state and summary, dates and chips, the view
// mode, the stock report mode, "Generate Receipt", and an item deleted while the page is open.
#include <QTableView>
#include <tuple>

#include "inventory/inventory_screens_fixture.h"
#include "support/painted_row.h"

namespace {

using Kind = LedgerListModel::RowKind;

// Adds a small known stock history to the shared screen fixture. Tests that need other data skip
// seed() and write their own. The totals expected below follow from the seeded numbers, so a
// change to one of them has to be carried through the tests that call it.
class LedgerPageTest : public InventoryScreensTest {
 protected:
  // Rice: 10 by hand two days ago, 20 bought yesterday; Sugar bought yesterday; two sales today.
  void seed() {
    // The clock is changed below, so today is kept first and put back later; the purchases and
    // sales are dated relative to this copy.
    const DateTime today = clock.current;
    Item rice;
    rice.name = QStringLiteral("Rice");
    rice.category = QStringLiteral("Bag");
    rice.quantity = 10;
    rice.price = 100;
    // createManualItem gets no date here, so the clock itself is moved back for the entry to fall
    // two days ago. It must be restored before the rest, since the tests read the clock as today.
    clock.current = today.addDays(-2);
    state().createManualItem(rice);
    clock.current = today;
    buy(QStringLiteral("Hamid Traders"), QStringLiteral("Rice"), 20, 90, QStringLiteral("l1"),
        today.addDays(-1), 11);
    buy(QStringLiteral("Hamid Traders"), QStringLiteral("Sugar"), 5, 40, QStringLiteral("l2"),
        today.addDays(-1), 12);
    const Customer ali = customer(QStringLiteral("Ali"));
    const Customer bilal = customer(QStringLiteral("Bilal"));
    // The sales lie one and two hours ahead of the clock, which fixes their order: Bilal's is the
    // newest movement and its card comes first.
    sell(ali, QStringLiteral("Rice"), 5, 120, 1, today.addSeconds(3600));
    sell(bilal, QStringLiteral("Rice"), 3, 125, 2, today.addSeconds(7200));
    processEvents();
  }
};

TEST_F(LedgerPageTest, EmptyStateSummaryAndNothingToGenerate) {
  LedgerPage* page = openLedger();
  const QModelIndex empty = contentIndex(page);
  EXPECT_EQ(page->model()->kindOf(empty.row()), Kind::empty);
  EXPECT_EQ(empty.data(LedgerListModel::EmptyTitleRole).toString(),
            QStringLiteral("No inventory movements found."));
  EXPECT_EQ(empty.data(LedgerListModel::EmptyLineRole).toString(),
            QStringLiteral("Movements appear when purchases or sales are saved."));
  // The signs belong to the cards and not to the values, so an empty ledger shows +0.0 coming in
  // and -0.0 going out. The middle card has an amount and nothing else, hence its two empty parts.
  EXPECT_EQ(summaryCards(page), (QStringList{"0.00|+0.0|0 Items", "+0.00||", "0.00|-0.0|0 Sale"}));
  EXPECT_FALSE(page->filterCard()->clearButton()->isVisible());
  QTest::mouseClick(page->receiptButton(), Qt::LeftButton);
  EXPECT_EQ(snackText(), QStringLiteral("No movements to generate receipt"));
  // The refusal must stop before a preview page is opened; the message alone would not prove that.
  EXPECT_EQ(topPreview(), nullptr);

  // The items chip switches the page to the stock report, which has its own empty title and its
  // own refusal text for the same receipt button.
  QTest::mouseClick(page->filterCard()->itemsChip(), Qt::LeftButton);
  processEvents();
  EXPECT_TRUE(page->stockReportMode());
  EXPECT_EQ(contentIndex(page).data(LedgerListModel::EmptyTitleRole).toString(),
            QStringLiteral("No stock report rows found."));
  QTest::mouseClick(page->receiptButton(), Qt::LeftButton);
  EXPECT_EQ(snackText(), QStringLiteral("No stock report rows to generate receipt"));
  // With no saved line the default period is today alone: both date chips are selected.
  EXPECT_TRUE(page->filterCard()->startToTodayChip()->isChecked());
  EXPECT_TRUE(page->filterCard()->todayChip()->isChecked());
}

TEST_F(LedgerPageTest, DetailCardsBalancesSummaryAndProfit) {
  seed();
  LedgerPage* page = openLedger();
  // Cards run from newest to oldest: the two sales of today, the two purchases of yesterday, and
  // the direct entry of two days ago at the end.
  EXPECT_EQ(cardTexts(page, LedgerListModel::TitleRole),
            (QStringList{"Rice", "Rice", "Rice", "Sugar", "Rice"}));
  EXPECT_EQ(cardTexts(page, LedgerListModel::BadgeRole),
            (QStringList{"OUT", "OUT", "IN", "IN", "ITEM"}));
  // Sale lines carry no unit; purchases and direct entries carry theirs.
  EXPECT_EQ(cardTexts(page, LedgerListModel::SecondTileRole),
            (QStringList{"Remaining: 22", "Remaining: 25", "Total: 30 Bag", "Total: 5 Bag",
                         "Total: 10 Bag"}));
  // Inwards is 10 x 100 + 20 x 90 + 5 x 40 = 3000 for 35 units. Outwards is 5 x 120 + 3 x 125 =
  // 975 for 8. The middle card is the plain difference, 975 - 3000 = -2025, so goods still in
  // stock weigh on it in full.
  EXPECT_EQ(summaryCards(page),
            (QStringList{"3000.00|+35.0|3 Items", "-2025.00||", "975.00|-8.0|2 Sale"}));
  EXPECT_EQ(page->summaryBar()->cards()[1].color, QColor(0xE6, 0x4A, 0x19));
  // A filter that hides older movements keeps each card's balance over all movements.
  type(page->filterCard()->partyField(), QStringLiteral("Bil"));
  processEvents();
  // "Bil" matches part of a party name and leaves one card. Counted from that card alone the
  // balance would be -3; it stays 22 because balances are worked out before the filter is applied.
  EXPECT_EQ(cardTexts(page, LedgerListModel::SecondTileRole), QStringList{"Remaining: 22"});
  // Filters are passed as typed: a leading blank is part of the text.
  type(page->filterCard()->partyField(), QString());
  // The party filter has to be empty here, or the empty list expected below could come from it
  // instead of from the blank in the item text.
  page->filterCard()->partyField()->clear();
  type(page->filterCard()->itemField(), QStringLiteral(" Rice"));
  processEvents();
  EXPECT_TRUE(cardTexts(page, LedgerListModel::TitleRole).isEmpty());
  EXPECT_EQ(contentIndex(page).data(LedgerListModel::EmptyTitleRole).toString(),
            QStringLiteral("No inventory movements found."));
  EXPECT_TRUE(page->filterCard()->clearButton()->isVisible());
}

// Covers the refused range from the buttons down to the filters: the message appears, and the
// button texts, the stored dates and the cards stay as they were before the second pick.
TEST_F(LedgerPageTest, ARefusedRangeChangesNothing) {
  seed();
  LedgerPage* page = openLedger();
  QTest::mouseClick(page->filterCard()->fromButton(), Qt::LeftButton);
  processEvents();
  pickInDialog(QDate(2026, 3, 9));
  EXPECT_EQ(page->filterCard()->fromButton()->text(), QStringLiteral("2026-03-09"));
  QTest::mouseClick(page->filterCard()->toButton(), Qt::LeftButton);
  processEvents();
  pickInDialog(QDate(2026, 3, 8));
  EXPECT_EQ(snackText(), QStringLiteral("To date cannot be earlier than From date."));
  EXPECT_EQ(page->filterCard()->fromButton()->text(), QStringLiteral("2026-03-09"));
  // A To date that is not set shows as the button's own caption, so this text also proves that the
  // refused day was not painted.
  EXPECT_EQ(page->filterCard()->toButton()->text(), QStringLiteral("To"));
  EXPECT_EQ(*page->filters().fromDate, DateTime::local(2026, 3, 9));
  EXPECT_FALSE(page->filters().toDate);
  // From the 9th on there are two purchases and two sales; the direct entry of the 8th drops out.
  EXPECT_EQ(cardTexts(page, LedgerListModel::TitleRole).size(), 4);

  // The picker offers 1 January five years back to 1 January next year.
  QTest::mouseClick(page->filterCard()->toButton(), Qt::LeftButton);
  processEvents();
  // The cast gives null if another kind of dialog is on top, and the assertion then ends the test
  // before the pointer is used.
  auto* picker = qobject_cast<DateTimePickerDialog*>(topDialog());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2021, 1, 1));
  EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2027, 1, 1));
  QTest::keyClick(picker, Qt::Key_Escape);
  processEvents();
  EXPECT_EQ(topDialog(), nullptr);
  // Escape closes the picker without choosing, so the open To side must survive it.
  EXPECT_FALSE(page->filters().toDate);

  QTest::mouseClick(page->filterCard()->todayChip(), Qt::LeftButton);
  EXPECT_TRUE(page->filterCard()->todayChip()->isChecked());
  // The chip replaces the whole range: From moves from the 9th to the 10th, which takes
  // yesterday's purchases out and leaves today's two sales.
  EXPECT_EQ(cardTexts(page, LedgerListModel::TitleRole), (QStringList{"Rice", "Rice"}));
  QTest::mouseClick(page->filterCard()->todayChip(), Qt::LeftButton);  // again: stays
  EXPECT_TRUE(page->filterCard()->todayChip()->isChecked());
}

TEST_F(LedgerPageTest, ModeToggleCollapsesCardsAndStoresTheMode) {
  seed();
  LedgerPage* page = openLedger();
  // This index is used for the first click and the check after it. Once the mode changes the rows
  // are rebuilt, so later checks look the card up again rather than trust an old row number.
  const QModelIndex first = contentIndex(page);
  QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {},
                    page->list()->visualRect(first).center());
  processEvents();
  EXPECT_TRUE(first.data(LedgerListModel::ExpandedRole).toBool());
  QTest::mouseClick(page->summaryButton(), Qt::LeftButton);
  processEvents();
  EXPECT_EQ(page->viewMode(), LedgerViewMode::summary);
  // Switching the mode drops the expanded cards, since a merged summary row is not the card that
  // was opened. Going back to detail does not reopen it, as checked further down.
  EXPECT_TRUE(page->model()->expandedKeys().isEmpty());
  EXPECT_EQ(state().getLedgerViewMode(), LedgerViewMode::summary);
  // Rows merge by item and kind, so five movements become four rows: the two Rice sales join,
  // while the Rice purchase and the Rice direct entry stay apart.
  EXPECT_EQ(cardTexts(page, LedgerListModel::TitleRole),
            (QStringList{"Rice", "Rice", "Sugar", "Rice"}));
  EXPECT_EQ(cardTexts(page, LedgerListModel::EntryCountRole),
            (QStringList{"2 entries", "1 entry", "1 entry", "1 entry"}));
  // The merged sales went to Ali and Bilal, so no single party name would be right for the row.
  EXPECT_EQ(cardTexts(page, LedgerListModel::PartyRole)[0], QStringLiteral("Multiple"));
  EXPECT_EQ(cardTexts(page, LedgerListModel::SummaryKindRole),
            (QStringList{"Sale", "Purchase", "Purchase", "Direct Entry"}));
  QTest::mouseClick(page->detailButton(), Qt::LeftButton);
  processEvents();
  EXPECT_EQ(state().getLedgerViewMode(), LedgerViewMode::detail);
  EXPECT_FALSE(contentIndex(page).data(LedgerListModel::ExpandedRole).toBool());
  // A new page reads the stored mode once.
  state().setLedgerViewMode(LedgerViewMode::summary);
  // The mode was set on the state directly and not through a button, so the second page can have
  // learned it from nowhere else.
  LedgerPage* second = openLedger();
  EXPECT_EQ(second->viewMode(), LedgerViewMode::summary);
}

TEST_F(LedgerPageTest, StockReportModeKeepsDatesAndClearResetsTheRange) {
  seed();
  LedgerPage* page = openLedger();
  // This sets From to 1 March first, so the checks below prove that entering the report replaces
  // the range that was there.
  QTest::mouseClick(page->filterCard()->thisMonthChip(), Qt::LeftButton);
  QTest::mouseClick(page->filterCard()->itemsChip(), Qt::LeftButton);
  processEvents();
  // Entering sets the default period: from the first saved line (yesterday's purchase).
  EXPECT_TRUE(page->stockReportMode());
  // The direct entry of the 8th is earlier but does not move the start, because it is neither a
  // purchase nor a sale. It shows up as opening stock instead.
  EXPECT_EQ(*page->filters().fromDate, DateTime::local(2026, 3, 9));
  EXPECT_EQ(*page->filters().toDate, DateTime::local(2026, 3, 10));
  EXPECT_TRUE(page->filterCard()->startToTodayChip()->isChecked());
  EXPECT_FALSE(page->filterCard()->partyField()->isVisible());
  EXPECT_FALSE(page->detailButton()->isVisible());
  ASSERT_NE(page->stockTable(), nullptr);
  // This pointer is read again after the period changes, so the test relies on the page refreshing
  // the same model instead of making a new one.
  StockReportTableModel* table = page->stockTable()->model();
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->index(0, 1).data().toString(), QStringLiteral("Rice"));
  // From the 9th through today: opening 10, received 20, sold 8, closing 22.
  QStringList rice;
  // Columns 3 to 6 hold opening, received, sold and closing, and in each row closing is opening
  // plus received minus sold.
  for (int c = 3; c < 7; ++c) rice << table->index(0, c).data().toString();
  EXPECT_EQ(rice, (QStringList{"10.0", "20.0", "8.0", "22.0"}));
  // The tiles add up both items: Sugar brings 5 received and 5 closing, which turns 20 into 25 and
  // 22 into 27.
  EXPECT_EQ(summaryCards(page),
            (QStringList{"10.0||Opening", "25.0||Received", "8.0||Consumption", "27.0||Closing"}));
  // "Today": the one-day report.
  QTest::mouseClick(page->filterCard()->todayChip(), Qt::LeftButton);
  rice.clear();
  for (int c = 3; c < 7; ++c) rice << table->index(0, c).data().toString();
  // With the period cut to today, yesterday's 20 move from received into opening (10 + 20 = 30),
  // while closing stays 22.
  EXPECT_EQ(rice, (QStringList{"30.0", "0.0", "8.0", "22.0"}));

  // A type chip leaves the mode and keeps the dates.
  QTest::mouseClick(page->filterCard()->saleChip(), Qt::LeftButton);
  processEvents();
  EXPECT_FALSE(page->stockReportMode());
  EXPECT_EQ(page->filters().typeFilter, MovementType::outwards);
  EXPECT_TRUE(isTodaySelected(page->filters(), clock.current));
  EXPECT_TRUE(page->filterCard()->clearButton()->isVisible());
  // The kept day and the new type filter work together: today has nothing but the two sales.
  EXPECT_EQ(cardTexts(page, LedgerListModel::BadgeRole), (QStringList{"OUT", "OUT"}));
  // "Clear Filters" outside the mode removes the dates.
  QTest::mouseClick(page->filterCard()->clearButton(), Qt::LeftButton);
  EXPECT_FALSE(page->filters().fromDate);
  EXPECT_FALSE(page->filters().typeFilter);
  EXPECT_FALSE(page->filterCard()->clearButton()->isVisible());
  // Inside the mode it resets the period and stays.
  QTest::mouseClick(page->filterCard()->itemsChip(), Qt::LeftButton);
  QTest::mouseClick(page->filterCard()->todayChip(), Qt::LeftButton);
  type(page->filterCard()->itemField(), QStringLiteral("zzz"));
  processEvents();
  QTest::mouseClick(page->receiptButton(), Qt::LeftButton);
  // The receipt check looks at the filtered rows, so a search without a match is refused even
  // though the stock itself is not empty.
  EXPECT_EQ(snackText(), QStringLiteral("No stock report rows to generate receipt"));
  QTest::mouseClick(page->filterCard()->clearButton(), Qt::LeftButton);
  processEvents();
  EXPECT_TRUE(page->stockReportMode());
  EXPECT_EQ(*page->filters().fromDate, DateTime::local(2026, 3, 9));
  // Clearing resets the item text along with the period. Otherwise "zzz" would still hide both
  // rows counted next.
  EXPECT_EQ(page->filterCard()->itemField()->text(), QString());
  EXPECT_EQ(page->stockTable()->model()->rowCount(), 2);
}

// "چینی 1kg" reads as typed wherever the ledger paints it, as in the items list: read right to
// left, "1kg" stands to the left of "چینی", not "1" before it and "kg" after it.
TEST_F(LedgerPageTest, AnUrduNameKeepsItsOrderWhereverTheLedgerPaintsIt) {
  const QString sugar = QStringLiteral("چینی 1kg");
  // One purchase and one sale of the same item give it detail cards, summary rows and a line in
  // the stock report, so one set of data serves the three places.
  buy(QStringLiteral("Hamid Traders"), sugar, 5, 40, QStringLiteral("l1"),
      clock.current.addDays(-1));
  sell(customer(QStringLiteral("Ali")), sugar, 2, 50, 1, clock.current);
  processEvents();
  // The lambdas below capture this variable by reference and read it when they run. It is null
  // until the loop opens a page, so none of them may be called before that.
  LedgerPage* page = nullptr;
  const auto showCards = [&](QToolButton* mode) {
    QTest::mouseClick(mode, Qt::LeftButton);
    processEvents();
    return paintListRow(page->list(), page->delegate(), contentIndex(page));
  };
  // In this order on a page opened at each width: the stock report mode comes last.
  const struct {
    const char* place;
    std::function<std::unique_ptr<PaintedTexts>()> paint;
  } places[] = {
      {"detail card", [&] { return showCards(page->detailButton()); }},
      {"summary card", [&] { return showCards(page->summaryButton()); }},
      {"stock report table",
       [&] {
         // The detail button is hidden while the report is shown, so the card entries have to run
         // before this one on the same page.
         QTest::mouseClick(page->filterCard()->itemsChip(), Qt::LeftButton);
         processEvents();
         QTableView* view = page->stockTable()->view();
         return paintListRow(view, view->itemDelegate(),
                             view->model()->index(0, StockReportTableModel::description));
       }},
  };
  // 420 lies below the bounds for wide cards and for the tablet table, so the narrow layouts are
  // painted there. The page is opened after the resize so that it is laid out for that width.
  for (const int width : {1280, 420}) {
    window_->resize(width, 800);
    page = openLedger();
    for (const auto& [place, paint] : places) {
      SCOPED_TRACE(testing::Message() << place << " at " << width);
      EXPECT_TRUE(urduNameKeepsItsOrder(*paint(), QStringLiteral("چینی"), QStringLiteral("kg")));
    }
  }
}

// A detail card of an Urdu party reads as a Latin party's does: the name, then the date, then
// the time with its AM or PM, never "PM 09:45 17-12-2026 • name".
TEST_F(LedgerPageTest, ADateAndTimeBesideAnUrduPartyKeepTheirOrder) {
  const QString party = QStringLiteral("احمد کریانہ");
  const DateTime bought = clock.current.addDays(-1);
  buy(party, QStringLiteral("Rice"), 5, 40, QStringLiteral("l1"), bought);
  processEvents();
  // The year serves as the mark for finding the painted date, as it stays the same whatever order
  // the day and month are written in. It is taken in local time because the card shows local
  // dates.
  const QString year = QString::number(bought.toLocal().year());
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    LedgerPage* page = openLedger();
    QTest::mouseClick(page->detailButton(), Qt::LeftButton);
    processEvents();
    const std::unique_ptr<PaintedTexts> painted =
        paintListRow(page->list(), page->delegate(), contentIndex(page));
    const QString runs = painted->texts().join(QStringLiteral(" | "));
    const int nameAt = painted->leftOfRunHolding(QStringLiteral("احمد"));
    const int dateAt = painted->leftOfRunHolding(year);
    // One of the two marks is missing from the card, and a missing text gives a negative position,
    // so the larger value is the one that was really found.
    const int meridiemAt = std::max(painted->leftOfRunHolding(QStringLiteral("AM")),
                                    painted->leftOfRunHolding(QStringLiteral("PM")));
    // These assertions come before the order checks because a text that was not found would sit at
    // a negative position and could pass as standing to the left.
    ASSERT_GE(nameAt, 0) << runs.toStdString();
    ASSERT_GE(dateAt, 0) << runs.toStdString();
    ASSERT_GE(meridiemAt, 0) << runs.toStdString();
    EXPECT_LT(nameAt, dateAt) << runs.toStdString();
    // Equality is allowed here because date and time may be painted as one run, and both searches
    // then return the same left edge. The name must be strictly to the left of the date.
    EXPECT_LE(dateAt, meridiemAt) << runs.toStdString();
    // The page is taken off the navigator so that the next width starts from a freshly opened one
    // and not on top of this.
    navigator_->remove(navigator_->top());
    processEvents();
  }
}

// The Items tab at 420 pixels with 999,999 of an item bought: each quantity of the stock table
// shows whole, its column as wide as its figures need, never "9999…".
TEST_F(LedgerPageTest, TheStockTableShowsTheLargestQuantitiesWholeAt420Pixels) {
  buy(QStringLiteral("Hamid Traders"), QStringLiteral("Rice"), 999999, 1, QStringLiteral("l1"),
      clock.current.addDays(-1));
  window_->resize(420, 800);
  LedgerPage* page = openLedger();
  QTest::mouseClick(page->filterCard()->itemsChip(), Qt::LeftButton);
  processEvents();
  ASSERT_NE(page->stockTable(), nullptr);
  QTableView* view = page->stockTable()->view();
  ASSERT_EQ(view->model()->rowCount(), 1);
  // The loop walks the column numbers from opening to closing, so the columns between them must
  // stay next to each other in the enum.
  for (int column = StockReportTableModel::opening; column <= StockReportTableModel::closing;
       ++column) {
    const QModelIndex cell = view->model()->index(0, column);
    const QString figure = cell.data().toString();
    SCOPED_TRACE(figure.toStdString());
    const auto painted = paintListRow(view, view->itemDelegate(), cell);
    // The painted texts must hold the whole figure as one entry. A shortened text is a different
    // string, so a column that is too narrow fails here.
    EXPECT_TRUE(painted->texts().contains(figure))
        << painted->texts().join(QStringLiteral(" | ")).toStdString();
  }
  // Confirms that the large number really was among the cells checked above, and not just small
  // figures that fit anyway.
  EXPECT_EQ(view->model()->index(0, StockReportTableModel::received).data().toString(),
            QStringLiteral("999999.0"));
  saveScreenshot(QStringLiteral("ledger_items_largest_420"), {420, 800});
  saveScreenshot(QStringLiteral("ledger_items_largest_1280"));
}

// A staff user whose role has the sales and the ledger but no purchase right holds the batches
// the owner's purchases filled, not the purchases: the page shows the owner's remainders, and the
// stock report's period starts at the first purchase, as on the owner's device.
TEST_F(LedgerPageTest, AStaffLedgerWithoutPurchasesShowsTheOwnersStock) {
  // The data is written straight to the store under the owner's uid, before the staff user signs
  // in. The numbers have to agree by hand: 20 + 30 bought less 5 + 9 sold leaves the item's 36.
  const DateTime today = clock.current;
  store().setScope(kOwner);
  QList<StockBatch> batches;
  for (const auto& [lineId, quantity, cost, day] :
       {std::tuple{QStringLiteral("l1"), 20.0, 50.0, -2},
        std::tuple{QStringLiteral("l2"), 30.0, 60.0, -1}}) {
    batches.append(StockBatch{.ownerUid = kOwner,
                              .productName = QStringLiteral("Rice"),
                              .category = QStringLiteral("Bag"),
                              .totalQuantity = quantity,
                              .remainingQuantity = quantity,
                              .sourceType = StockSourceType::purchase,
                              .sourceId = QStringLiteral("pur-1::") + lineId,
                              .costPrice = cost,
                              .createdAt = today.addDays(day)});
  }
  store().upsertStockBatches(batches);
  Item rice{.ownerUid = kOwner,
            .name = QStringLiteral("Rice"),
            .category = QStringLiteral("Bag"),
            .quantity = 36,
            .price = 60,
            .sourcePurchaseId = QStringLiteral("pur-1")};
  store().upsertItem(rice);
  QList<Sale> sold;
  for (const auto& [receiptNo, quantity] : {std::pair{1, 5.0}, std::pair{2, 9.0}}) {
    SaleLine line = sales_fixtures::line(QStringLiteral("Rice"), quantity, 80);
    line.dateTime = today.addSeconds(3600 * receiptNo);
    Sale sale = sales_fixtures::sale(QStringLiteral("sale-%1").arg(receiptNo), {line}, receiptNo,
                                     line.dateTime);
    sale.ownerUid = kOwner;
    sale.customerName = QStringLiteral("Ali");
    // The item's 36 already has these quantities taken off, so the sales are stored as applied to
    // the stock.
    sale.stockApplied = true;
    sold.append(sale);
  }
  store().upsertSales(sold);
  // The rights have to be reduced before signInStaff() so that the session starts without the
  // purchase right.
  permissions.tenantOwner = false;
  permissions.granted.remove(QStringLiteral("purchases.create"));
  signInStaff();
  // The rest of the test means something only if no purchase was loaded; the stock shown below
  // then has to come from the batches.
  ASSERT_TRUE(state().purchases().isEmpty());

  LedgerPage* page = openLedger();
  // Read from the end: 20 after the first batch, 50 after the second, 45 after the sale of 5 and
  // 36 after the sale of 9.
  EXPECT_EQ(cardTexts(page, LedgerListModel::SecondTileRole),
            (QStringList{"Remaining: 36", "Remaining: 45", "Total: 50 Bag", "Total: 20 Bag"}));
  // The quantity comes through as 50, but the amount stays 0.00: the batches' cost, 20 x 50 + 30 x
  // 60 = 2800, is not shown as a purchase amount.
  EXPECT_EQ(summaryCards(page).first(), QStringLiteral("0.00|+50.0|2 Items"));

  QTest::mouseClick(page->filterCard()->itemsChip(), Qt::LeftButton);
  processEvents();
  EXPECT_EQ(*page->filters().fromDate, dateOnly(today.addDays(-2)));
  ASSERT_NE(page->stockTable(), nullptr);
  QStringList report;
  for (int c = 3; c < 7; ++c) report << page->stockTable()->model()->index(0, c).data().toString();
  // The period starts on the day of the first batch, so nothing is opening stock, both batches
  // count as received, and 50 - 14 gives 36.
  EXPECT_EQ(report, (QStringList{"0.0", "50.0", "14.0", "36.0"}));
}

TEST_F(LedgerPageTest, AnItemDeletedWhileOpenLeavesTheLedger) {
  Item salt;
  salt.name = QStringLiteral("Salt");
  salt.quantity = 10;
  salt.price = 5;
  state().createManualItem(salt);
  seed();
  // The sale is dated 2.5 hours ahead, later than the two from seed(), so its card is the first
  // one and can be fetched without a search.
  sell(customer(QStringLiteral("Kamran")), QStringLiteral("Salt"), 2, 8, 3,
       clock.current.addSeconds(9000));
  LedgerPage* page = openLedger();
  ASSERT_TRUE(cardTexts(page, LedgerListModel::TitleRole).contains(QStringLiteral("Salt")));
  const QModelIndex saltSale = contentIndex(page);
  ASSERT_EQ(saltSale.data(LedgerListModel::TitleRole).toString(), QStringLiteral("Salt"));
  page->delegate()->toggle(saltSale);
  // The key is copied as text now, because the index cannot be relied on once the deletion has
  // changed the rows.
  const QString staleKey = saltSale.data(LedgerListModel::KeyRole).toString();
  state().deleteItem(heldItem("Salt")->itemId);
  processEvents();
  EXPECT_FALSE(cardTexts(page, LedgerListModel::TitleRole).contains(QStringLiteral("Salt")));
  // The deleted item's sale leaves the totals too. Still counted, its 2 x 8 = 16 would make this
  // 991.00, -10.0 and 3 sales.
  EXPECT_EQ(summaryCards(page).last(), QStringLiteral("975.00|-8.0|2 Sale"));
  EXPECT_TRUE(page->model()->isExpanded(staleKey));  // harmless
  QTest::mouseClick(page->filterCard()->itemsChip(), Qt::LeftButton);
  processEvents();
  QStringList names;
  for (const StockReportRow& row : page->stockTable()->model()->rows()) names << row.description;
  // The stock report is built from the same data, so the deleted item must be missing from its
  // rows as well.
  EXPECT_EQ(names, (QStringList{"Rice", "Sugar"}));
}

TEST_F(LedgerPageTest, KeyboardOnly) {
  seed();
  LedgerPage* page = openLedger();
  LedgerFilterCard* card = page->filterCard();
  // Space chooses a chip; typing filters at once.
  card->saleChip()->setFocus();
  QTest::keyClick(card->saleChip(), Qt::Key_Space);
  processEvents();
  EXPECT_EQ(page->filters().typeFilter, MovementType::outwards);
  // The key goes to whichever widget has the focus and not to a named one, so the test follows the
  // real tab order: sale chip, items chip, item field.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), card->itemsChip());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), card->itemField());
  QTest::keyClicks(card->itemField(), QStringLiteral("ric"));
  processEvents();
  // The search ignores case, and it works together with the sale filter chosen before: the Rice
  // purchase and the direct entry stay hidden.
  EXPECT_EQ(cardTexts(page, LedgerListModel::TitleRole), (QStringList{"Rice", "Rice"}));
  // The list changed while typing, and the field must keep the focus or the next letters would be
  // lost.
  EXPECT_EQ(QApplication::focusWidget(), card->itemField());
  // Up/Down move through the cards; Enter expands one.
  page->list()->setFocus();
  QTest::keyClick(page->list(), Qt::Key_Down);
  // With no current card yet, the first Down lands on the first card instead of skipping to the
  // second.
  EXPECT_EQ(page->list()->currentIndex(), contentIndex(page));
  QTest::keyClick(page->list(), Qt::Key_Return);
  processEvents();
  EXPECT_TRUE(contentIndex(page).data(LedgerListModel::ExpandedRole).toBool());
  QTest::keyClick(page->list(), Qt::Key_Down);
  QTest::keyClick(page->list(), Qt::Key_Space);
  // Enter and Space both expand the current card; Space is tried on the second one, which the Down
  // before it has reached.
  EXPECT_TRUE(contentIndex(page, 1).data(LedgerListModel::ExpandedRole).toBool());
  // Stock report mode, and a To date picked with the keyboard.
  card->itemsChip()->setFocus();
  QTest::keyClick(card->itemsChip(), Qt::Key_Space);
  processEvents();
  EXPECT_TRUE(page->stockReportMode());
  card->toButton()->setFocus();
  QTest::keyClick(card->toButton(), Qt::Key_Space);
  processEvents();
  auto* picker = qobject_cast<DateTimePickerDialog*>(topDialog());
  ASSERT_NE(picker, nullptr);
  // The picker opens on the current To date, the 10th, so one step left gives the 9th. That equals
  // From, and a range of a single day is accepted.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);  // one day back
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  processEvents();
  EXPECT_EQ(topDialog(), nullptr);
  EXPECT_EQ(*page->filters().toDate, DateTime::local(2026, 3, 9));
  // Ctrl+P opens the preview.
  page->list()->setFocus();
  QTest::keyClick(page->list(), Qt::Key_P, Qt::ControlModifier);
  processEvents();
  ReportPreviewPage* preview = topPreview();
  ASSERT_NE(preview, nullptr);
  // The item text typed in the card list is still in force in the report and reaches the preview,
  // while the sale filter has no part in this line.
  EXPECT_EQ(preview->filterSummary(),
            QStringLiteral("Items  |  Item: ric  |  2026-03-09 -> 2026-03-09"));
  // The document has to be finished before the save below, which needs its content.
  waitForBuild(preview);
  // Ctrl+S saves.
  const QString target = dir_.filePath(QStringLiteral("stock"));
  // The fake dialog answers with a path that has no extension; the check for the file shows that
  // saving adds ".pdf" itself.
  dialogs_->answer = target;
  preview->setFocus();
  QTest::keyClick(preview, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(dialogs_->suggestions, QStringList{"stock_report.pdf"});
  EXPECT_TRUE(QFile::exists(target + ".pdf"));
  EXPECT_EQ(snackText(), QStringLiteral("Saved"));
  QTest::keyClick(preview, Qt::Key_Escape);
  processEvents();
  // Escape must lead back to the very page that opened the preview, not to a new one, so the
  // pointers are compared.
  EXPECT_EQ(navigator_->top()->content(), page);
}

}  // namespace
