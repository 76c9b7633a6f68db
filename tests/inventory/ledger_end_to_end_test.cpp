// From the items screen to the ledger, its summary, its stock report and its printed page, on
// a fixed clock; and the screens' pictures at a wide and a narrow window, for looking at.
#include <QImage>

#include "inventory/inventory_screens_fixture.h"

namespace {

class LedgerEndToEndTest : public InventoryScreensTest {
 protected:
  // Day 1: "Rice" 10 at 100 typed on the items screen. Day 2: 20 bought at 90, added to stock.
  // Day 3: 5 sold at 120 to Ali, then 3 at 125 to Bilal.
  void seedThreeDays() {
    // Kept because the clock is moved back to date the first two entries; it is put forward again
    // from this value.
    const DateTime day3 = clock.current;
    clock.current = day3.addDays(-2);
    AddItemPage* items = openItems();
    type(items->nameField(), QStringLiteral("Rice"));
    type(items->quantityField(), QStringLiteral("10"));
    type(items->priceField(), QStringLiteral("100"));
    QTest::mouseClick(items->addButton(), Qt::LeftButton);
    processEvents();
    // ASSERT needs a function that returns void, and a failure here leaves this helper, not the
    // test that called it.
    ASSERT_EQ(snackText(), QStringLiteral("Item saved"));
    navigator_->popRouteOf(items);
    clock.current = day3.addDays(-1);
    buy(QStringLiteral("Hamid Traders"), QStringLiteral("Rice"), 20, 90, QStringLiteral("l1"),
        clock.current, 7);
    clock.current = day3;
    // The two sales are a minute apart, which settles their order in the ledger.
    sell(customer(QStringLiteral("Ali")), QStringLiteral("Rice"), 5, 120, 1, day3.addSeconds(60));
    sell(customer(QStringLiteral("Bilal")), QStringLiteral("Rice"), 3, 125, 2,
         day3.addSeconds(120));
    processEvents();
  }
  // `settleMs`: time for what paints on a thread of its own after each resize.
  void shoot(const QString& name, int settleMs = 0) {
    // A snack bar left from an earlier step would otherwise be in the picture.
    SnackBarHelper::close();
    window_->resize(1280, 800);
    QTest::qWait(settleMs);
    saveScreenshot(name + QStringLiteral("_wide"));
    window_->resize(420, 800);
    QTest::qWait(settleMs);
    saveScreenshot(name + QStringLiteral("_narrow"), {420, 800});
    // Back to the wide window, so the steps after a picture start from the same layout.
    window_->resize(1280, 800);
    processEvents();
  }
};

TEST_F(LedgerEndToEndTest, ItemsPurchaseAndSalesReachTheLedgerItsReportAndItsPage) {
  seedThreeDays();
  LedgerPage* page = openLedger();
  // Newest first: the sales to Bilal and Ali, the purchase, then the item typed on day 1.
  EXPECT_EQ(cardTexts(page, LedgerListModel::BadgeRole), (QStringList{"OUT", "OUT", "IN", "ITEM"}));
  EXPECT_EQ(cardTexts(page, LedgerListModel::SubtitleRole)[3].section(" • ", 0, 0),
            QStringLiteral("Direct Entry"));
  // Read from the bottom: 10 typed in, 30 after buying 20, 25 after selling 5 and 22 after selling
  // 3.
  EXPECT_EQ(cardTexts(page, LedgerListModel::SecondTileRole),
            (QStringList{"Remaining: 22", "Remaining: 25", "Total: 30 Bag", "Total: 10 General"}));
  // In: 10 x 100 + 20 x 90 = 2800 for 30 units. Out: 5 x 120 + 3 x 125 = 975 for 8 units. The
  // middle card is 975 - 2800 = -1825.
  EXPECT_EQ(summaryCards(page),
            (QStringList{"2800.00|+30.0|2 Items", "-1825.00||", "975.00|-8.0|2 Sale"}));

  QTest::mouseClick(page->summaryButton(), Qt::LeftButton);
  processEvents();
  ASSERT_EQ(cardTexts(page, LedgerListModel::SummaryKindRole).first(), QStringLiteral("Sale"));
  EXPECT_EQ(cardTexts(page, LedgerListModel::QuantityRole).first(), QStringLiteral("-8.0"));
  // The summary folds both sales of Rice into one row of -8; Ali and Bilal differ, so no single
  // name can stand for the party.
  EXPECT_EQ(cardTexts(page, LedgerListModel::PartyRole).first(), QStringLiteral("Multiple"));
  EXPECT_EQ(cardTexts(page, LedgerListModel::EntryCountRole).first(), QStringLiteral("2 entries"));
  QTest::mouseClick(page->detailButton(), Qt::LeftButton);

  QTest::mouseClick(page->filterCard()->itemsChip(), Qt::LeftButton);
  QTest::mouseClick(page->filterCard()->todayChip(), Qt::LeftButton);
  processEvents();
  // The items and today chips together bring up the stock report, so the table exists from here
  // on.
  ASSERT_NE(page->stockTable(), nullptr);
  // value(0) gives a default row when the table is empty, so the checks below fail instead of
  // reading past the end.
  const StockReportRow rice = page->stockTable()->model()->rows().value(0);
  EXPECT_EQ(rice.description, QStringLiteral("Rice"));
  // Opening is what the two earlier days left, 10 + 20 = 30. Nothing came in today and 5 + 3 = 8
  // went out, so closing is 30 + 0 - 8 = 22, the same as on the newest card.
  EXPECT_DOUBLE_EQ(rice.opening, 30);
  EXPECT_DOUBLE_EQ(rice.received, 0);
  EXPECT_DOUBLE_EQ(rice.consumption, 8);
  EXPECT_DOUBLE_EQ(rice.closing, 22);

  // The item and date filters are dropped first, so the printed page is not narrowed to today.
  QTest::mouseClick(page->filterCard()->allChip(), Qt::LeftButton);
  QTest::mouseClick(page->filterCard()->clearButton(), Qt::LeftButton);
  QTest::mouseClick(page->receiptButton(), Qt::LeftButton);
  processEvents();
  ReportPreviewPage* preview = topPreview();
  ASSERT_NE(preview, nullptr);
  // The document is built in the background; its status and pages mean nothing before this wait is
  // over.
  waitForBuild(preview);
  ASSERT_EQ(preview->document()->status(), QPdfDocument::Status::Ready);
  const QImage first = preview->document()->render(0, QSize(595, 842));
  EXPECT_FALSE(isFlat(first));
  // QImage::save() does not create folders, so the folder has to be there first.
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  EXPECT_TRUE(first.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/ledger_pdf_page1.png")));
}

TEST_F(LedgerEndToEndTest, Screenshots) {
  seedThreeDays();
  Item salt;
  salt.name = QStringLiteral("Salt");
  salt.quantity = 0;
  salt.price = 20;
  salt.category = QStringLiteral("KG");
  state().createManualItem(salt);
  LedgerPage* page = openLedger();
  page->delegate()->toggle(contentIndex(page, 2));
  QTest::qWait(250);
  shoot(QStringLiteral("ledger_detail"));
  page->setViewMode(LedgerViewMode::summary);
  processEvents();
  shoot(QStringLiteral("ledger_summary"));
  page->setViewMode(LedgerViewMode::detail);
  page->enterStockReport();
  processEvents();
  shoot(QStringLiteral("ledger_stock_report"));
  // Undoes the stock report's filters before the receipt is made, as the two clicks do in the test
  // above.
  page->chooseType(std::nullopt);
  page->clearFilters();
  page->generateReceipt();
  processEvents();
  ReportPreviewPage* preview = topPreview();
  ASSERT_NE(preview, nullptr);
  waitForBuild(preview);
  shoot(QStringLiteral("ledger_preview"), 1000);
}

}  // namespace
