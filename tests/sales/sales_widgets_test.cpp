// The sales screens' shared widgets on screen: the receipt and out pass saved as JPEG, the
// stock badge, the hold-to-undo button, the bank picker and the date-and-time picker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "core/detached.h"
#include "pages/sales/saved_payment_layout.h"
#include "platform/file_dialogs.h"
#include "platform/platform_services.h"
#include "sales/sales_test_support.h"
#include "utils/two_line_text.h"
#include "widgets/bank_picker.h"
#include "widgets/date_time_picker_dialog.h"
#include "widgets/navigator.h"
#include "widgets/sale_receipt.h"
#include "widgets/share_service.h"
#include "widgets/stock_warning_badge.h"
#include "widgets/undo_sell_button.h"

using namespace sales_fixtures;

namespace {

// Builds the shared sales widgets without their pages, drives them with mouse and key events, and
// checks their state, label texts and rendered pictures. The receipt tests start from one input
// builder and save or render through ShareService, with a scripted file dialog registered for the
// length of a test. The picker tests put a page on a navigator, start the picker's coroutine
// detached and wait for its answer in an optional. Holds and answers arrive through the event
// loop, so those checks wait with QTRY macros or qWait instead of reading the value at once.
bool isOneFlatColour(const QImage& image) {
  // The first pixel is the reference, so the image must not be empty; the caller checks its size
  // beforehand. Taking every third pixel both ways leaves 140 × 198 samples of a 420 × 594
  // picture.
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) {
      if (image.pixel(x, y) != first) return false;
    }
  }
  return true;
}

void saveScreenshot(QWidget* widget, const QString& name) {
  // Saving an image does not create missing directories, so the directory has to be there first.
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  const QImage image = ShareService::renderAtOnePixelPerPoint(widget);
  // ASSERT_TRUE needs a function returning void, and it leaves only this helper: after a failed
  // save the calling test runs on, already marked as failed.
  ASSERT_TRUE(image.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/") + name + ".png"));
}

// Line i has quantity i + 1, rate 950 and 17 percent tax, so the first comes to 950 + 161.50 =
// 1111.50. Only the first line is on loan, which is enough for the receipt to say "Credit Sale". A
// lineCount of 0 leaves the lines to the caller.
SaleReceiptInput receiptInput(bool outPass, int lineCount = 3) {
  Sale s = sale("s12", {}, 12, DateTime::local(2026, 12, 14, 10, 30));
  s.customerName = QStringLiteral("City Hardware");
  for (int i = 0; i < lineCount; ++i) {
    s.lines.append(line(QStringLiteral("Rice %1").arg(i + 1), i + 1, 950, i == 0, 17));
  }
  SaleReceiptInput input;
  input.sale = s;
  input.balance = 1250.5;
  input.phone = QStringLiteral("0300-1234567");
  input.date = s.date;
  input.taxRegistrationNumber = QStringLiteral("NTN-4455");
  input.appName = QStringLiteral("Quorvane Traders");
  input.isOutPass = outPass;
  if (outPass) {
    input.driverName = QStringLiteral("Bashir Ahmed");
    input.vehicleNumber = QStringLiteral("LES-1234");
  }
  return input;
}

class SalesWidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Services are reset before and after a test, so a scripted dialog from one test cannot answer
    // in the next.
    PlatformServices::resetForTests();
    auto dialogs = std::make_unique<ScriptedFileDialogs>();
    // The pointer is taken before the move, as the unique_ptr is empty afterwards. The registry
    // owns the dialogs from then on, so dialogs_ may be used only until the reset in TearDown.
    dialogs_ = dialogs.get();
    PlatformServices::instance().registerService<FileDialogs>(std::move(dialogs));
  }
  void TearDown() override { PlatformServices::resetForTests(); }

  QTemporaryDir dir_;
  ScriptedFileDialogs* dialogs_ = nullptr;
};

TEST_F(SalesWidgetsTest, ReceiptAndOutPassSaveAs420By594Jpeg) {
  for (const bool outPass : {false, true}) {
    SaleReceipt receipt(receiptInput(outPass));
    EXPECT_EQ(receipt.size(), QSize(420, 594));
    const QString path = dir_.filePath(outPass ? "outpass.jpg" : "receipt.jpg");
    // The scripted dialog returns this path in place of a user's choice, so it has to be set
    // before the save asks for it.
    dialogs_->answer = path;
    ASSERT_TRUE(ShareService::saveWidgetAsJpg(&receipt, QStringLiteral("r")));
    // The file is read back from disk with the format named, so a picture written in another
    // format under a .jpg name would not decode to the expected size.
    const QImage decoded(path, "JPG");
    EXPECT_EQ(decoded.size(), QSize(420, 594));
    EXPECT_FALSE(isOneFlatColour(decoded));
    saveScreenshot(&receipt,
                   outPass ? QStringLiteral("sale_outpass") : QStringLiteral("sale_receipt"));

    QStringList shown;
    for (QLabel* label : receipt.findChildren<QLabel*>()) shown << label->text();
    // Comparing with outPass checks both ways: the dispatch words and the driver must be on the
    // out pass and must be missing from the plain receipt.
    EXPECT_EQ(shown.contains(QStringLiteral("Goods Dispatched")), outPass);
    EXPECT_EQ(shown.contains(QStringLiteral("Driver: Bashir Ahmed")), outPass);
    EXPECT_TRUE(shown.contains(QStringLiteral("Tax Reg: NTN-4455")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Credit Sale")));
  }
}

TEST_F(SalesWidgetsTest, ATallReceiptGrowsDownwardsInsteadOfCuttingLines) {
  SaleReceipt receipt(receiptInput(false, 30));
  EXPECT_EQ(receipt.width(), 420);
  EXPECT_GT(receipt.height(), 594);
  QLabel* total = receipt.findChild<QLabel*>(QStringLiteral("receiptTotal"));
  ASSERT_NE(total, nullptr);
  receipt.show();
  // The point at the label's full height lies just below its last row of pixels, so it may equal
  // the receipt's height but not pass it. The receipt is shown first so that the layout has placed
  // the label.
  EXPECT_LE(total->mapTo(&receipt, QPoint(0, total->height())).y(), receipt.height())
      << "the total stays inside the picture";
  saveScreenshot(&receipt, QStringLiteral("sale_receipt_long"));
}

// Amounts are never cut: four-digit rates and taxes show whole in their cells in the saved
// picture, which is drawn from a receipt that is never shown.
TEST_F(SalesWidgetsTest, EveryAmountCellShowsItsWholeText) {
  SaleReceipt receipt(receiptInput(false));
  // Rendering comes before the measuring: the receipt is never shown, and its cells need their
  // final sizes before their widths mean anything.
  ASSERT_FALSE(ShareService::renderAtOnePixelPerPoint(&receipt).isNull());
  const QFrame* table = receipt.findChild<QFrame*>(QStringLiteral("receiptTable"));
  ASSERT_NE(table, nullptr);
  int amounts = 0;
  for (const QLabel* label : table->findChildren<QLabel*>()) {
    // Right alignment is what tells the amount cells from the item and category cells. The count
    // at the end keeps the test from passing when no label matches.
    if (!(label->alignment() & Qt::AlignRight)) continue;
    ++amounts;
    const QFontMetrics metrics(label->font());
    // A label with a frame (the cell borders) and no indent of its own keeps half an "x" free
    // beside the text on its aligned side; the text is drawn clipped to what is left.
    const int indent = label->indent() >= 0      ? label->indent()
                       : label->frameWidth() > 0 ? metrics.horizontalAdvance(QLatin1Char('x')) / 2
                                                 : 0;
    EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width() - indent)
        << label->text().toStdString() << " in a cell " << label->width() << " px wide";
  }
  EXPECT_EQ(amounts, 4 * 4) << "four amount columns, a header and three rows";
}

// A name too wide for its column goes on to a second line before anything is cut.
TEST_F(SalesWidgetsTest, ReceiptItemNamesWrapToTwoLinesBeforeTheEllipsis) {
  SaleReceiptInput input = receiptInput(false, 0);
  input.sale.lines = {
      line(QStringLiteral("Steel Rod"), 2, 950),
      line(QStringLiteral("Galvanised steel binding wire, 16 gauge, 25 kg coil"), 1, 4200)};
  SaleReceipt receipt(input);
  saveScreenshot(&receipt, QStringLiteral("sale_receipt_names"));
  QStringList names;
  for (QLabel* label : receipt.findChildren<QLabel*>()) {
    // The tooltip is used to find the names because the label's own text may hold a line break or
    // an ellipsis. The checks below rely on the Steel Rod label being found first.
    if (label->toolTip().startsWith(QStringLiteral("Steel Rod")) ||
        label->toolTip().startsWith(QStringLiteral("Galvanised"))) {
      names << label->text();
    }
  }
  ASSERT_EQ(names.size(), 2);
  EXPECT_FALSE(names[0].contains(QChar(0x2026))) << names[0].toStdString();
  // Whole, on one line or two.
  EXPECT_EQ(names[0].split(QLatin1Char('\n')).join(QLatin1Char(' ')), QStringLiteral("Steel Rod"));
  EXPECT_EQ(names[1].count(QLatin1Char('\n')), 1) << "two lines at most";
  EXPECT_TRUE(names[1].endsWith(QChar(0x2026))) << names[1].toStdString();
}

TEST(TwoLineText, WrapsAtSpacesThenCutsOnlyTheSecondLine) {
  const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans"), 10));
  // Measuring the limit in the font itself keeps the test independent of which font the machine
  // supplies. "Steel" fits in the width of "Steel R" while "Steel Rod" does not, which forces the
  // break at the space.
  const int width = metrics.horizontalAdvance(QStringLiteral("Steel R"));
  EXPECT_EQ(twoLineElided(QStringLiteral("Steel Rod"), metrics, width),
            QStringLiteral("Steel\nRod"));
  EXPECT_EQ(twoLineElided(QStringLiteral("Rod"), metrics, width), QStringLiteral("Rod"));
  const QString long2 =
      twoLineElided(QStringLiteral("Steel rod bright bar eight mm"), metrics, width);
  EXPECT_EQ(long2.count(QLatin1Char('\n')), 1);
  EXPECT_TRUE(long2.endsWith(QChar(0x2026))) << long2.toStdString();
  // Both lines have to fit, the second with its ellipsis counted in.
  for (const QString& part : long2.split(QLatin1Char('\n'))) {
    EXPECT_LE(metrics.horizontalAdvance(part), width) << part.toStdString();
  }
  // One word wider than the line breaks inside the word.
  const QString word = twoLineElided(QStringLiteral("Polyvinylchloride"), metrics, width);
  EXPECT_TRUE(word.startsWith(QStringLiteral("Poly"))) << word.toStdString();
  EXPECT_EQ(word.count(QLatin1Char('\n')), 1);
}

TEST(StockWarningBadgeWidget, ShowsTheLevelTextInItsColour) {
  StockWarningBadge out(0);
  EXPECT_EQ(out.badge().text, QStringLiteral("Out of Stock"));
  // 4.6 and 5.4 are both written as 5, yet the colours differ, so the colour must follow the
  // quantity before rounding.
  StockWarningBadge critical(4.6);
  StockWarningBadge low(5.4);
  EXPECT_EQ(critical.badge().text, low.badge().text);
  EXPECT_NE(critical.color(), low.color()) << "5 left in red, 5 left in orange";
  StockWarningBadge plenty(10.6);
  EXPECT_EQ(plenty.badge().text, QStringLiteral("11"));
  EXPECT_GT(plenty.sizeHint().width(), 14 + 16);
}

TEST(UndoSellButtonWidget, HoldingTheUndoPartUndoesOnlyAfterTheFullHold) {
  UndoSellButton button;
  // The waits below are set against these 600 ms; a longer hold needs longer waits.
  button.setHoldDuration(std::chrono::milliseconds(600));
  button.setHasUndo(true);
  button.show();
  int undos = 0;
  int sells = 0;
  QObject::connect(&button, &UndoSellButton::undoRequested, [&] { ++undos; });
  QObject::connect(&button, &UndoSellButton::sellRequested, [&] { ++sells; });
  const QPoint undoPart = button.undoRect().center();

  QTest::mousePress(&button, Qt::LeftButton, {}, undoPart);
  QTRY_VERIFY_WITH_TIMEOUT(button.holdProgress() > 0, 500);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, undoPart);
  EXPECT_EQ(button.holdProgress(), 0) << "released early: the fill drops back";
  // 700 ms is more than a full hold, so a timer still running after the early release would show
  // up here as an undo.
  QTest::qWait(700);
  EXPECT_EQ(undos, 0);

  QTest::mousePress(&button, Qt::LeftButton, {}, undoPart);
  // The undo comes while the button is still down, at the end of the hold and not on the release.
  // The release that follows must not count as a sale.
  QTRY_COMPARE_WITH_TIMEOUT(undos, 1, 1000);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, undoPart);
  EXPECT_EQ(sells, 0);

  button.setFocus();
  QTest::keyPress(&button, Qt::Key_Space);
  // A held key repeats as release/press pairs marked auto-repeat; they neither stop nor
  // restart the hold.
  QTRY_VERIFY_WITH_TIMEOUT(button.holdProgress() > 0, 500);
  // The repeat mark is the last constructor argument, so these events are built by hand and sent
  // straight to the button instead of going through QTest's key helpers.
  QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                          true);
  QKeyEvent repeatPress(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
  QApplication::sendEvent(&button, &repeatRelease);
  QApplication::sendEvent(&button, &repeatPress);
  EXPECT_GT(button.holdProgress(), 0);
  // The second undo proves that the hold begun by the first key press ran on through the repeats.
  QTRY_COMPARE_WITH_TIMEOUT(undos, 2, 1000);
  QTest::keyRelease(&button, Qt::Key_Space);

  button.setHasUndo(false);
  QTest::mousePress(&button, Qt::LeftButton, {}, undoPart);
  // Longer than the 600 ms hold, so an undo would have had time to fire.
  QTest::qWait(800);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, undoPart);
  EXPECT_EQ(undos, 2) << "without an undo entry holding does nothing";
}

TEST(UndoSellButtonWidget, SellsOnlyWhileInStockAndIdle) {
  UndoSellButton button;
  button.show();
  int sells = 0;
  QObject::connect(&button, &UndoSellButton::sellRequested, [&] { ++sells; });
  const QPoint sellPart = button.sellRect().center();
  EXPECT_EQ(button.sellText(), QStringLiteral("Sell"));
  QTest::mouseClick(&button, Qt::LeftButton, {}, sellPart);
  EXPECT_EQ(sells, 1);
  button.setBusy(true);
  EXPECT_EQ(button.sellText(), QString()) << "a spinner instead of a word";
  // This click and the one made while out of stock must both be lost, which is why the count is
  // still 1 at the end.
  QTest::mouseClick(&button, Qt::LeftButton, {}, sellPart);
  button.setBusy(false);
  button.setOutOfStock(true);
  EXPECT_EQ(button.sellText(), QStringLiteral("Out"));
  QTest::mouseClick(&button, Qt::LeftButton, {}, sellPart);
  EXPECT_EQ(sells, 1);
  EXPECT_EQ(button.size(), QSize(176, 36));
}

// A shown navigator with one page on it. The page is the context handed to the pickers, and their
// dialogs then turn up on top of this same navigator, where topCard looks for them.
struct DialogHost {
  DialogHost() {
    navigator.resize(800, 700);
    navigator.show();
    page = new QLabel(QStringLiteral("page"));
    navigator.push(page);
  }
  Navigator navigator;
  QWidget* page;
};

// Coroutines take their inputs as parameters: a lambda's captures would die with the lambda.
QCoro::Task<> pickBankInto(QWidget* context, std::optional<QString> current,
                           std::optional<std::optional<QString>>* out) {
  *out = co_await pickBank(context, current);
}

// The two optionals answer two questions: the outer one stays empty until the dialog has closed,
// and the inner one is empty when it closed without a choice. Today is passed in so that the
// calendar's range is fixed.
QCoro::Task<> pickDateTimeInto(QWidget* context, DateTime initial, QDate today,
                               std::optional<std::optional<DateTime>>* out) {
  *out = co_await pickDateTime(context, initial, today);
}

// Gives null when the navigator has nothing on top or the top card is of another type, so callers
// assert on the result before using it.
template <typename T>
T* topCard(Navigator& navigator) {
  return navigator.top() ? qobject_cast<T*>(navigator.top()->content()) : nullptr;
}

TEST(BankPickerDialog, OffersTheBanksInOrderAndReturnsTheChoice) {
  DialogHost host;
  std::optional<std::optional<QString>> result;
  // The coroutine runs at once up to its first wait, so the dialog is already open when the next
  // line looks for it.
  detached(pickBankInto(host.page, QStringLiteral("Meezan Bank"), &result));
  BankPicker* picker = topCard<BankPicker>(host.navigator);
  ASSERT_NE(picker, nullptr);
  ASSERT_EQ(picker->list()->count(), 26);
  EXPECT_EQ(picker->list()->currentItem()->text(), QStringLiteral("Meezan Bank"));
  QListWidgetItem* jsBank = picker->list()->item(17);
  EXPECT_EQ(jsBank->text(), QStringLiteral("JS Bank"));
  // Item views take mouse events on their viewport, and visualItemRect is in the viewport's
  // coordinates.
  QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {},
                    picker->list()->visualItemRect(jsBank).center());
  QTRY_VERIFY(result.has_value());
  EXPECT_EQ(*result, QStringLiteral("JS Bank"));

  // Without the reset the wait below would pass at once on the answer of the first round.
  result.reset();
  detached(pickBankInto(host.page, std::nullopt, &result));
  host.navigator.maybePop();
  QTRY_VERIFY(result.has_value());
  EXPECT_EQ(*result, std::nullopt) << "closed without a choice";
}

TEST(DateTimePicker, DayThenTwelveHourTimeAndCancelKeepsNothing) {
  DialogHost host;
  std::optional<std::optional<DateTime>> result;
  const DateTime initial = DateTime::local(2026, 3, 5, 15, 20);
  detached(pickDateTimeInto(host.page, initial, QDate(2026, 12, 14), &result));
  auto* dialog = topCard<DateTimePickerDialog>(host.navigator);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->calendar()->minimumDate(), QDate(2025, 1, 1));
  EXPECT_EQ(dialog->calendar()->maximumDate(), QDate(2027, 1, 1));
  // 15:20 is split into hour 3 and PM for the twelve-hour fields.
  EXPECT_EQ(dialog->hourField()->value(), 3);
  EXPECT_EQ(dialog->periodField()->currentText(), QStringLiteral("PM"));
  auto titleOf = [&] {
    auto* title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    return title ? title->text() : QString();
  };
  EXPECT_EQ(titleOf(), QStringLiteral("Select Date"));
  dialog->calendar()->setSelectedDate(QDate(2026, 4, 1));
  // The first Return only moves from the day to the time; the second one closes the dialog with
  // the result.
  QTest::keyClick(dialog, Qt::Key_Return);
  EXPECT_TRUE(dialog->showsTime());
  EXPECT_EQ(titleOf(), QStringLiteral("Select Time")) << "the time step has its own title";
  dialog->hourField()->setValue(12);
  dialog->minuteField()->setValue(5);
  // Index 0 is AM. Hour 12 with AM has to become hour 0, so 12:05 AM on 1 April is 00:05 of that
  // day.
  dialog->periodField()->setCurrentIndex(0);
  QTest::keyClick(dialog, Qt::Key_Return);
  QTRY_VERIFY(result.has_value());
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, DateTime::local(2026, 4, 1, 0, 5)) << "12 AM is midnight";

  result.reset();
  detached(pickDateTimeInto(host.page, DateTime::local(2019, 6, 1), QDate(2026, 12, 14), &result));
  dialog = topCard<DateTimePickerDialog>(host.navigator);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->calendar()->minimumDate(), QDate(2019, 6, 1))
      << "a date before the usual range stays pickable";
  // The dialog is closed from the time step. The day already confirmed must not come back as a
  // half-finished answer.
  QTest::keyClick(dialog, Qt::Key_Return);
  host.navigator.maybePop();
  QTRY_VERIFY(result.has_value());
  EXPECT_FALSE(result->has_value());
}

// A saved payment keeps its amount and method whole at every width; only the date may be cut.
TEST(SavedPaymentLayoutTest, AmountAndMethodFitFromNarrowToWide) {
  // "Payment #12", "12,500.00" and "Cheque ·" in the fonts of this machine, about.
  const int titleWidth = 84;
  const int amountWidth = 70;
  const int methodWidth = 60;
  // At 388 the actions start at 198 and the text at 14, which leaves 184 px. Title, amount and
  // method need 84 + 70 + 60 = 214, so they cannot all stand side by side there.
  for (const int cardWidth : {388, 520, 759, 760, 1000, 1248}) {
    SCOPED_TRACE(cardWidth);
    const QRect text = QRect(0, 0, cardWidth, 56).adjusted(14, 8, -14, -8);
    const int actionsLeft = cardWidth - 190;
    const SavedPaymentLayout layout =
        savedPaymentLayout(text, cardWidth, actionsLeft, titleWidth, amountWidth, methodWidth);
    // The expected flag is taken from the layout's own constant, so changing that limit needs no
    // change here.
    EXPECT_EQ(layout.narrow, cardWidth < SavedPaymentLayout::kNarrowCardWidth);
    EXPECT_GE(layout.amount.width(), amountWidth);
    EXPECT_GE(layout.method.width(), methodWidth);
    EXPECT_GE(layout.title.width(), titleWidth);
    for (const QRect& part : {layout.title, layout.amount, layout.method, layout.date}) {
      EXPECT_GE(part.left(), text.left());
      EXPECT_LE(part.right(), actionsLeft) << "nothing runs under Edit and delete";
    }
    EXPECT_FALSE(layout.amount.intersects(layout.title));
    EXPECT_FALSE(layout.method.intersects(layout.date));
  }
}

}  // namespace
