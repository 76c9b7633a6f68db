// The report previews: their strips, Save as, Open and Print with the right names, a refused
// build, a cancel during a build, and the whole way from the items screen to the ledger and its
// printed page.
#include <QFileInfo>
#include <QThread>
#include <atomic>

#include "inventory/inventory_screens_fixture.h"

namespace {

// Answers false for whatever URL it gets, which sends openExternally down its failure path without
// starting a real viewer.
class RefusingUrlOpenerForTests : public UrlOpener {
 public:
  bool open(const QUrl&) override { return false; }
};

class LedgerPreviewTest : public InventoryScreensTest {
 protected:
  // Makes `rows` sale rows named "Rice 0", "Rice 1" and so on, opens the preview and waits for its
  // PDF. The result is null when no preview is on top, so callers must ASSERT on it before use.
  ReportPreviewPage* openBuiltLedgerPreview(int rows = 1) {
    LedgerPreviewArguments arguments;
    for (int i = 0; i < rows; ++i) {
      InventoryMovement movement{.itemName = QStringLiteral("Rice %1").arg(i),
                                 .partyName = QStringLiteral("Ali"),
                                 .quantity = 2,
                                 .amount = 240,
                                 .date = clock.current,
                                 .type = MovementType::outwards,
                                 .refNumber = QString::number(i),
                                 .refType = QStringLiteral("sale"),
                                 .runningBalance = 3};
      arguments.rows.append(LedgerDisplayRow{.itemName = movement.itemName,
                                             .partyName = movement.partyName,
                                             .quantity = 2,
                                             .amount = 240,
                                             .firstDate = clock.current,
                                             .lastDate = clock.current,
                                             .type = MovementType::outwards,
                                             .refType = movement.refType,
                                             .movement = movement});
    }
    // The filters need not agree with the rows: these rows are outwards while the filter says
    // inwards, and the preview still counts them. The filters end up as text in the strip, here
    // "Purchases", "Party: X" and, with no end date, "2024-03-01 → …".
    arguments.typeFilter = MovementType::inwards;
    arguments.partyFilter = QStringLiteral("X");
    arguments.fromDate = DateTime::local(2024, 3, 1);
    openLedgerPreview(navigator_, arguments);
    processEvents();
    ReportPreviewPage* preview = topPreview();
    if (preview) waitForBuild(preview);
    return preview;
  }
  // A report of `rows` rows whose layout takes a moment per row, as a long one does.
  ReportPreviewPage* openSlowPreview(int rows, std::atomic<bool>* stopped,
                                     std::atomic<int>* laidOut) {
    // The builder holds copies of the two pointers and writes through them while the event loop
    // goes on, hence the atomics. A test must see `stopped` turn true before it returns, or the
    // builder would write to variables that are gone.
    auto* page = new ReportPreviewPage(
        ReportPreviewPage::Content{.title = QStringLiteral("Ledger Report"),
                                   .count = ledgerPreviewCountText(rows),
                                   .filterSummary = QStringLiteral("Detail"),
                                   .fileName = QStringLiteral("ledger_report.pdf")},
        [rows, stopped, laidOut](const QImage&, const PdfLayoutProgress& progress,
                                 const PdfLayoutCancelled& cancelled) {
          for (int row = 0; row < rows; ++row) {
            // Asked before each row, so a cancel is noticed within about one row's time and
            // `laidOut` keeps the number of rows finished by then.
            if (cancelled()) {
              *stopped = true;
              return QByteArray();
            }
            // 5000 rows of at least 2 ms take ten seconds or more. The cancel test's waits end
            // after about two seconds each, so the build cannot finish by itself before the
            // cancel.
            QThread::msleep(2);
            *laidOut = row + 1;
            // Rows done come first, then the total; the progress bar shows them as its value and
            // maximum.
            progress(row + 1, rows);
          }
          return QByteArray();
        });
    navigator_->push(page);
    processEvents();
    return page;
  }
  static QString ledgerPreviewCountText(int rows) {
    return QStringLiteral("%1 movements").arg(rows);
  }
};

TEST_F(LedgerPreviewTest, StripsShowTheCountAndTheFilters) {
  ReportPreviewPage* ledger = openBuiltLedgerPreview(1);
  ASSERT_NE(ledger, nullptr);
  EXPECT_EQ(ledger->countPill()->text(), QStringLiteral("1 movement"));
  EXPECT_EQ(ledger->filterSummary(),
            QStringLiteral("Detail  •  Purchases  •  Party: X  •  2024-03-01 → …"));
  // Non-empty bytes alone could be anything. QPdfDocument reports Ready once it has loaded them as
  // a PDF.
  EXPECT_FALSE(ledger->pdf().isEmpty());
  EXPECT_EQ(ledger->document()->status(), QPdfDocument::Status::Ready);
  EXPECT_TRUE(ledger->saveButton()->isEnabled());
  // The ledger preview leaves first, so the non-null check on topPreview() below cannot be met by
  // the old page if the stock preview fails to open.
  navigator_->popRouteOf(ledger);

  openStockReportPreview(navigator_,
                         StockReportPreviewArguments{
                             .rows = {StockReportRow{.serialNumber = 1, .description = "Rice"},
                                      StockReportRow{.serialNumber = 2, .description = "Salt"}},
                             .fromDate = DateTime::local(2024, 3, 1),
                             .toDate = DateTime::local(2024, 3, 7)});
  processEvents();
  ReportPreviewPage* stock = topPreview();
  ASSERT_NE(stock, nullptr);
  waitForBuild(stock);
  EXPECT_EQ(stock->countPill()->text(), QStringLiteral("2 items"));
  // The stock strip has its own form, with a bar and "->" where the ledger strip has a bullet and
  // "→".
  EXPECT_EQ(stock->filterSummary(), QStringLiteral("Items  |  2024-03-01 -> 2024-03-07"));
  // An empty answer stands for a cancelled dialog. The dialog is still asked, so the suggested
  // name is recorded although nothing is saved.
  dialogs_->answer = std::nullopt;
  stock->saveAs();
  EXPECT_EQ(dialogs_->suggestions, QStringList{"stock_report.pdf"});
  EXPECT_EQ(snackText(), QString());  // a cancelled save says nothing
}

TEST_F(LedgerPreviewTest, SaveOpenAndPrintUseTheReportsName) {
  ReportPreviewPage* preview = openBuiltLedgerPreview(3);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->countPill()->text(), QStringLiteral("3 movements"));

  // The chosen name has no extension, so the page must add one: "march" is read back below as
  // "march.pdf".
  const QString chosen = dir_.filePath(QStringLiteral("march"));
  dialogs_->answer = chosen;
  QTest::mouseClick(preview->saveButton(), Qt::LeftButton);
  EXPECT_EQ(dialogs_->suggestions, QStringList{"ledger_report.pdf"});
  EXPECT_EQ(snackText(), QStringLiteral("Saved"));
  QFile saved(chosen + ".pdf");
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), preview->pdf());
  // A name with an extension is kept; a place that cannot be written says why, leaves nothing.
  dialogs_->answer = dir_.filePath(QStringLiteral("kept.PDF"));
  // The extension is recognised whatever its case. Otherwise the file would be named
  // "kept.PDF.pdf" and the check below would not find "kept.PDF".
  preview->saveAs();
  EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("kept.PDF"))));
  // The folders "missing/folder" do not exist, so the file cannot be created. The check compares
  // just the start of the message, as the reason that follows is not fixed here.
  const QString unwritable = dir_.filePath(QStringLiteral("missing/folder/report.pdf"));
  dialogs_->answer = unwritable;
  preview->saveAs();
  EXPECT_TRUE(snackText().startsWith(QStringLiteral("Could not save the PDF: ")));
  EXPECT_FALSE(QFile::exists(unwritable));

  QTest::mouseClick(preview->openButton(), Qt::LeftButton);
  // ASSERT, not EXPECT, because the next line reads element 0.
  ASSERT_EQ(opener_->opened.size(), 1);
  const QFileInfo opened(opener_->opened[0].toLocalFile());
  EXPECT_EQ(opened.fileName(), QStringLiteral("ledger_report.pdf"));
  // The folder is the owner's alone.
  const QFileDevice::Permissions folder = QFileInfo(opened.path()).permissions();
  // testFlags needs all three owner bits at once, while the mask below must match no bit at all.
  // Mode 0700 passes both; 0750 passes here and fails there on the group's read and execute bits.
  EXPECT_TRUE(
      folder.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  EXPECT_FALSE(folder & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
  QFile copy(opened.filePath());
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), preview->pdf());

  QTest::mouseClick(preview->printButton(), Qt::LeftButton);
  EXPECT_EQ(printer_->names, QStringList{"ledger_report.pdf"});
  // value(0) gives an empty array when nothing was printed, so that case fails the comparison
  // instead of reading past the end.
  EXPECT_EQ(printer_->documents.value(0), preview->pdf());
  printer_->outcome = ReportPrinter::Outcome::failed;
  preview->print();
  EXPECT_EQ(snackText(), QStringLiteral("Could not print the report."));
  printer_->outcome = ReportPrinter::Outcome::cancelled;
  // Clears the message of the failed print. Left in place, it would still be read below and the
  // silent cancel could not be told from a repeated error.
  SnackBarHelper::close();
  preview->print();
  EXPECT_EQ(snackText(), QString());
}

TEST_F(LedgerPreviewTest, AnOpenerThatOpensNothingPointsToSaveAs) {
  // Registered before the preview opens, so it takes effect whether the page looks the service up
  // when it is built or when it is asked to open.
  PlatformServices::instance().registerService<UrlOpener>(
      std::make_unique<RefusingUrlOpenerForTests>());
  ReportPreviewPage* preview = openBuiltLedgerPreview(1);
  ASSERT_NE(preview, nullptr);
  preview->openExternally();
  EXPECT_EQ(snackText(), QStringLiteral("Could not open the PDF. Use Save as… instead."));
}

TEST_F(LedgerPreviewTest, ARefusedBuildShowsWhyInPlaceOfThePages) {
  // Built directly and not through openStockReportPreview, so that the test can hand in a builder
  // that throws.
  auto* page = new ReportPreviewPage(
      ReportPreviewPage::Content{.title = QStringLiteral("Stock Report"),
                                 .count = QStringLiteral("1 item"),
                                 .fileName = QStringLiteral("stock_report.pdf")},
      [](const QImage&, const PdfLayoutProgress&, const PdfLayoutCancelled&) -> QByteArray {
        throw StateError(QStringLiteral("Could not create the PDF document."));
      });
  navigator_->push(page);
  waitForBuild(page);
  EXPECT_EQ(page->errorLabel()->text(),
            QStringLiteral("Could not build the report: Could not create the PDF document."));
  EXPECT_TRUE(page->errorLabel()->isVisible());
  // A refused build leaves no PDF to write, so Save must stay off.
  EXPECT_FALSE(page->saveButton()->isEnabled());
}

TEST_F(LedgerPreviewTest, CancelStopsTheWorkerAndClosesThePreview) {
  std::atomic<bool> stopped{false};
  std::atomic<int> laidOut{0};
  ReportPreviewPage* page = openSlowPreview(5000, &stopped, &laidOut);
  EXPECT_EQ(page->buildingLabel()->text(), QStringLiteral("Generating report…"));
  // Waits up to 200 × 10 ms, two seconds, for five rows. qWait runs the event loop, which lets the
  // builder's progress reach the bar.
  for (int i = 0; i < 200 && page->progressBar()->value() < 5; ++i) QTest::qWait(10);
  EXPECT_GE(page->progressBar()->value(), 5);
  EXPECT_EQ(page->progressBar()->maximum(), 5000);
  QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
  for (int i = 0; i < 200 && !stopped; ++i) QTest::qWait(10);
  EXPECT_TRUE(stopped);
  // Fewer rows than the total proves that the build broke off and did not run to its end behind a
  // closed page.
  EXPECT_LT(laidOut.load(), 5000);
  processEvents();
  EXPECT_EQ(topPreview(), nullptr);

  // Closing with Esc stops a build too; nothing arrives afterwards.
  std::atomic<bool> stoppedAgain{false};
  // Needs a flag of its own: `stopped` is already true and would end the wait below at once.
  // `laidOut` can be shared, as its value is not read again.
  ReportPreviewPage* second = openSlowPreview(5000, &stoppedAgain, &laidOut);
  QTest::qWait(30);
  QTest::keyClick(second, Qt::Key_Escape);
  for (int i = 0; i < 200 && !stoppedAgain; ++i) QTest::qWait(10);
  EXPECT_TRUE(stoppedAgain);
  // Runs whatever is still queued from the stopped build while the page is closing.
  processEvents();
  EXPECT_EQ(topPreview(), nullptr);
}

}  // namespace
