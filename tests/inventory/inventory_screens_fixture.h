/*
 * Drives the inventory pages through a real navigator and window, and reads back what their models
 * and delegates show. A test seeds the business state with purchases and sales, opens a page, acts
 * on it with synthetic clicks and keys, then compares plain strings or looks the item up in the
 * state. The helpers that push a page or send input also process pending events, so queued work
 * runs before the next check. Printing and link opening go to recording doubles, which the fixture
 * keeps reachable through raw pointers.
 */
#pragma once
// The inventory screens over the real business state on a temporary store, with the sales
// screens' setting: an owner with every right, the shell's navigator, scripted file dialogs.
#include <QComboBox>
#include <QMenu>

#include <QCalendarWidget>
#include <QPdfDocument>
#include <QPdfView>
#include <QProgressBar>

#include "pages/inventory/add_item_page.h"
#include "pages/inventory/ledger_filter_card.h"
#include "pages/inventory/ledger_movement_delegate.h"
#include "pages/inventory/ledger_page.h"
#include "pages/inventory/ledger_previews.h"
#include "pages/inventory/ledger_summary_bar.h"
#include "pages/inventory/report_preview_page.h"
#include "pages/inventory/stock_report_table.h"
#include "platform/report_printer.h"
#include "platform/url_opener.h"
#include "sales/sales_staff_fixture.h"
#include "support/image_checks.h"
#include "widgets/date_time_picker_dialog.h"
#include "widgets/memory_text_field.h"

// SetUp spells out the same three strings in its grant call, so a right added here needs adding
// there too.
inline const QStringList kAllInventory{"inventory.update", "inventory.adjust", "ledger.access"};

class InventoryScreensTest : public SalesStaffTest {
 protected:
  void SetUp() override {
    SalesStaffTest::SetUp();
    grant({"inventory.update", "inventory.adjust", "ledger.access"});
    publish(kAllSales + kAllInventory);
    // The raw pointer is taken before the move, because the unique_ptr is null afterwards. The
    // opener below follows the same order.
    auto printer = std::make_unique<RecordingReportPrinter>();
    printer_ = printer.get();
    PlatformServices::instance().registerService<ReportPrinter>(std::move(printer));
    auto opener = std::make_unique<RecordingUrlOpener>();
    opener_ = opener.get();
    PlatformServices::instance().registerService<UrlOpener>(std::move(opener));
  }

  // A purchase of one line from `party`, added to stock as the purchase screen adds it.
  void buy(const QString& party, const QString& item, double quantity, double price,
           const QString& lineId, const DateTime& when, qint64 receiptNo = 1) {
    // The line is marked as already synced because the stock itself is added by the separate state
    // call at the end of this method.
    PurchaseLine line(PurchaseLineFields{.lineId = lineId,
                                         .product = item,
                                         .category = QStringLiteral("Bag"),
                                         .quantity = quantity,
                                         .price = price,
                                         .addToInventory = true,
                                         .isSaved = true,
                                         .syncedToInventory = true,
                                         .dateTime = when});
    // Ids derive from the arguments: lineId "a1" gives purchase "pur-a1", and party "X" gives
    // "party-X". Use a fresh lineId for each purchase, while repeated buys from one party share
    // its id. The receipt number stays 1 unless passed.
    const QString purchaseId = QStringLiteral("pur-") + lineId;
    state().addPurchase(Purchase{.purchaseId = purchaseId,
                                 .receiptNo = receiptNo,
                                 .date = when,
                                 .partyName = party,
                                 .partyId = QStringLiteral("party-") + party,
                                 .lines = {line}});
    // This is the stock half of the purchase. It repeats the line id, purchase id and time
    // recorded above, so that both records refer to the same purchase.
    state().addOrUpdateItemFromPurchase(line.category, when, lineId, item, price, purchaseId,
                                        quantity, std::nullopt);
  }
  // A saved sale of one line to a wholesale customer.
  void sell(const Customer& to, const QString& item, double quantity, double rate, qint64 receiptNo,
            const DateTime& when) {
    SaleLine line = sales_fixtures::line(item, quantity, rate);
    // Set before the line goes into the sale, since the braced list copies it and a later change
    // would not reach the sale.
    line.dateTime = when;
    // The receipt number also forms the id, so 7 gives "sale-7" and each sale in a test needs its
    // own number.
    Sale sale =
        sales_fixtures::sale(QStringLiteral("sale-%1").arg(receiptNo), {line}, receiptNo, when);
    sale.customerId = to.customerId;
    sale.customerName = to.name;
    state().addSale(sale);
  }

  LedgerPage* openLedger() {
    auto* page = new LedgerPage;
    navigator_->push(page);
    processEvents();
    return page;
  }
  // The card rows' values of one role, top to bottom.
  static QStringList cardTexts(LedgerPage* page, int role) {
    QStringList texts;
    LedgerListModel* model = page->model();
    // Header rows and rows of other kinds are left out, so a position in the result is a card's
    // ordinal and not its model row.
    for (int row = LedgerListModel::kHeaderRows; row < model->rowCount(); ++row) {
      if (model->kindOf(row) != LedgerListModel::RowKind::card) continue;
      texts << model->index(row).data(role).toString();
    }
    return texts;
  }
  // Here n counts rows of every kind after the headers. If a non-card row comes first, the first
  // entry of cardTexts belongs to n = 1.
  static QModelIndex contentIndex(LedgerPage* page, int n = 0) {
    return page->model()->index(LedgerListModel::kHeaderRows + n);
  }
  // "amount|quantity|caption" per summary card.
  static QStringList summaryCards(LedgerPage* page) {
    QStringList cards;
    for (const LedgerSummaryBar::Card& card : page->summaryBar()->cards()) {
      // Empty fields keep their separators, so a card without a quantity reads "amount||caption".
      cards << card.amount + "|" + card.quantity + "|" + card.caption;
    }
    return cards;
  }
  // Picks `day` in the date picker the page opened and confirms with Enter.
  void pickInDialog(const QDate& day) {
    auto* picker = qobject_cast<DateTimePickerDialog*>(topDialog());
    // A failed ASSERT leaves only this helper, and the calling test runs on unless it checks for a
    // fatal failure itself.
    ASSERT_NE(picker, nullptr);
    picker->calendar()->setSelectedDate(day);
    QTest::keyClick(picker, Qt::Key_Return);
    processEvents();
  }
  // Null when the navigator is empty or its top route holds some other page.
  ReportPreviewPage* topPreview() {
    Route* top = navigator_->top();
    return top ? qobject_cast<ReportPreviewPage*>(top->content()) : nullptr;
  }
  // Waits until the preview's build has ended.
  static void waitForBuild(ReportPreviewPage* preview) {
    // Gives up after 1000 waits of 10 ms, about ten seconds, without failing. A test that depends
    // on the finished build should check isBuilding afterwards.
    for (int i = 0; i < 1000 && preview->isBuilding(); ++i) {
      QTest::qWait(10);
    }
    processEvents();
  }

  // Neither pointer owns its object; both are null until SetUp has registered the services.
  RecordingReportPrinter* printer_ = nullptr;
  RecordingUrlOpener* opener_ = nullptr;

  AddItemPage* openItems() {
    auto* page = new AddItemPage;
    navigator_->push(page);
    processEvents();
    return page;
  }
  const Item* heldItem(const QString& name) {
    for (const Item& item : state().items()) {
      // Deleted items are passed over, so a name deleted and added again finds the live one. The
      // match is exact, including case.
      if (item.name == name && !item.deleted) return &item;
    }
    return nullptr;
  }
  QStringList shownNames(AddItemPage* page) {
    QStringList names;
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      names << page->model()->index(row).data(ItemListModel::NameRole).toString();
    }
    return names;
  }
  // Returns the first exact match, or an invalid index when no row has the name.
  QModelIndex rowNamed(AddItemPage* page, const QString& name) {
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      const QModelIndex index = page->model()->index(row);
      if (index.data(ItemListModel::NameRole).toString() == name) return index;
    }
    return {};
  }
  void clickPart(AddItemPage* page, const QModelIndex& index, ItemListDelegate::Part part) {
    // The delegate supplies the rectangle, so the click follows its layout instead of fixed
    // offsets. It is used in viewport coordinates.
    const QRect rect = page->delegate()->hitRect(index, part);
    ASSERT_TRUE(rect.isValid());
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, rect.center());
    processEvents();
  }
  // The dialog card on top of the navigator, when one is shown.
  QWidget* topDialog() {
    Route* top = navigator_->top();
    // A page on top gives null, which lets a test assert that no dialog is open.
    return top && top->kind() == Route::Kind::dialog ? top->content() : nullptr;
  }
  QPushButton* button(QWidget* card, const QString& text) {
    // Searches nested children too and compares the whole text, so a mnemonic ampersand in a label
    // must be part of the argument.
    for (QPushButton* b : card->findChildren<QPushButton*>()) {
      if (b->text() == text) return b;
    }
    return nullptr;
  }
  void saveScreenshot(const QString& name, QSize size = {1280, 800}) {
    window_->resize(size);
    processEvents();
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    // Rendering at one pixel per point makes the image size equal the window size on any display
    // scale. The flatness check catches a blank render.
    const QImage shot = ShareService::renderAtOnePixelPerPoint(window_.get());
    EXPECT_EQ(shot.size(), size);
    EXPECT_FALSE(isFlat(shot));
    EXPECT_TRUE(shot.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/") + name + ".png"));
  }
};
