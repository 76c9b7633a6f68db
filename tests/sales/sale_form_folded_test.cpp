// Folded sale cards on the sale form at wide and narrow widths: a wide card carries everything
// in its header line; a narrow one lists its rows, total and cash/credit in a block below the
// header, and the list gives it the height to show all of it.
#include "sales/sales_screens_fixture.h"
#include "support/painted_row.h"

namespace {

using Part = SaleFormDelegate::Part;

class SaleFormFoldedTest : public SalesScreensTest {
 protected:
  // A stored sale of Ali with one line per name (quantity 2, 3, 4, …), on credit.
  void storeSale(const Customer& ali, const QString& saleId, const QStringList& names,
                 qint64 receiptNo, int dayOffset) {
    QList<SaleLine> lines;
    for (int i = 0; i < names.size(); ++i) {
      lines << sales_fixtures::line(names[i], i + 2, 10, true);
    }
    Sale sale = sales_fixtures::sale(saleId, lines, receiptNo, clock.current.addDays(dayOffset));
    sale.customerId = ali.customerId;
    sale.customerName = ali.name;
    state().addSale(sale);
  }
  // Resizes the window so the list's cards are exactly `width` wide.
  void setCardWidth(SaleFormPage* page, int width) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int now = page->listView()->viewport()->width();
      if (now == width) break;
      window_->resize(window_->width() + width - now, 800);
      processEvents();
    }
    ASSERT_EQ(page->listView()->viewport()->width(), width);
  }
  static QRect rect(SaleFormPage* page, const QModelIndex& index, Part part) {
    return page->delegate()->hitRect(index, part);
  }
};

TEST_F(SaleFormFoldedTest, AboveSixHundredFortyPixelsTheHeaderLineCarriesEverything) {
  for (const QString& name : {QStringLiteral("Cement"), QStringLiteral("Sand")}) {
    stock(name, 100, 5, name);
  }
  const Customer ali = customer(QStringLiteral("Ali"));
  storeSale(ali, QStringLiteral("s1"), {QStringLiteral("Cement"), QStringLiteral("Sand")}, 1, -2);
  storeSale(ali, QStringLiteral("s2"), {QStringLiteral("Sand")}, 2, -3);
  SaleFormPage* page = openForm(ali);

  for (const int width : {641, 640}) {
    SCOPED_TRACE(width);
    setCardWidth(page, width);
    const QModelIndex index = rowOf(page, 1);
    ASSERT_TRUE(index.isValid());
    EXPECT_FALSE(index.data(SaleFormEntriesModel::ExpandedRole).toBool());
    EXPECT_EQ(index.data(SaleFormEntriesModel::SummaryRole).toString(),
              QStringLiteral("Cement x2, Sand x3"));
    EXPECT_EQ(index.data(SaleFormEntriesModel::SummaryNamesRole).toStringList(),
              (QStringList{"Cement", "Sand"}));
    EXPECT_EQ(index.data(SaleFormEntriesModel::SummaryQuantitiesRole).toStringList(),
              (QStringList{"x2", "x3"}));
    EXPECT_EQ(index.data(SaleFormEntriesModel::MoreRowsRole).toString(), QString());
    EXPECT_EQ(index.data(SaleFormEntriesModel::GrandTotalRole).toString(), QStringLiteral("50.00"));

    const QRect card = page->listView()->visualRect(index);
    const QRect header = rect(page, index, Part::header);
    const QRect block = rect(page, index, Part::summaryBlock);
    const QRect products = rect(page, index, Part::products);
    const QRect total = rect(page, index, Part::total);
    const QRect cashCredit = rect(page, index, Part::cashCredit);
    const QRect saved = rect(page, index, Part::saved);
    const QRect receipt = rect(page, index, Part::receipt);
    const QRect remove = rect(page, index, Part::remove);
    ASSERT_TRUE(page->canDeleteFolded(index));
    EXPECT_TRUE(header.contains(remove)) << "delete stays at the end of the header";
    EXPECT_FALSE(receipt.intersects(remove));
    // The next card starts below everything this one shows.
    const QRect next = page->listView()->visualRect(rowOf(page, 2));
    EXPECT_GT(next.top(), receipt.bottom());
    EXPECT_GT(next.top(), total.bottom());

    if (width == 641) {
      EXPECT_TRUE(block.isEmpty());
      for (const QRect& part : {products, total, cashCredit, saved, receipt}) {
        EXPECT_TRUE(header.contains(part)) << part.x() << "," << part.y();
      }
      // In the order of the line, none over another.
      EXPECT_LT(products.right(), total.left());
      EXPECT_LT(total.right(), cashCredit.left());
      EXPECT_LT(cashCredit.right(), saved.left());
      EXPECT_LT(saved.right(), receipt.left());
      EXPECT_LE(total.left() - products.right(), 16) << "the products fill the free width";
      EXPECT_GT(products.width(), 48);
      EXPECT_LE(card.bottom() - header.bottom(), 24) << "nothing below the header line";
      QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
      EXPECT_TRUE(ShareService::renderAtOnePixelPerPoint(window_.get())
                      .save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/sale_form_folded_wide.png")));
    } else {
      ASSERT_FALSE(block.isEmpty());
      EXPECT_TRUE(products.isEmpty()) << "no product summary in the header line";
      EXPECT_GT(block.top(), header.bottom() - 1);
      for (const QRect& part : {total, cashCredit, saved, receipt}) {
        EXPECT_TRUE(block.contains(part)) << part.x() << "," << part.y();
      }
      EXPECT_GE(block.height(), 2 * 12) << "room for the two listed rows";
      EXPECT_LT(total.bottom(), receipt.top()) << "the total line, then cash/credit";
      EXPECT_LT(cashCredit.right(), saved.left());
      EXPECT_LT(saved.right(), receipt.left());
      EXPECT_TRUE(card.contains(block)) << "the size hint gives the whole block";
    }
  }
}

TEST_F(SaleFormFoldedTest, ANarrowFoldedCardListsSixRowsThenHowManyMore) {
  const QStringList names{"Ash", "Brick", "Cement", "Door", "Epoxy", "Frame", "Glass", "Hinge"};
  for (const QString& name : names) stock(name, 100, 5, name);
  const Customer ali = customer(QStringLiteral("Ali"));
  storeSale(ali, QStringLiteral("s1"), names, 1, -2);
  storeSale(ali, QStringLiteral("s2"), names.mid(0, 2), 2, -3);
  SaleFormPage* page = openForm(ali);

  // The new card on top: a quantity typed without a name, a blank row after it, then folded.
  SaleCartCard* open = openCard(page);
  ASSERT_NE(open, nullptr);
  type(fields(open, "qtyField")[0], QStringLiteral("3"));
  open->addProduct();
  page->toggleExpanded(&openCard(page)->state());
  processEvents();
  ASSERT_EQ(openCard(page), nullptr);

  setCardWidth(page, 420);
  const QModelIndex eight = rowOf(page, 1);
  ASSERT_TRUE(eight.isValid());
  EXPECT_EQ(eight.data(SaleFormEntriesModel::SummaryNamesRole).toStringList(), names.mid(0, 6));
  EXPECT_EQ(eight.data(SaleFormEntriesModel::SummaryQuantitiesRole).toStringList(),
            (QStringList{"x2", "x3", "x4", "x5", "x6", "x7"}));
  EXPECT_EQ(eight.data(SaleFormEntriesModel::MoreRowsRole).toString(), QStringLiteral("+2 more"));
  const QModelIndex two = rowOf(page, 2);
  EXPECT_EQ(two.data(SaleFormEntriesModel::MoreRowsRole).toString(), QString());
  // Six lines and "+2 more" against two lines: the card grows by what it lists.
  EXPECT_GT(rect(page, eight, Part::summaryBlock).height(),
            rect(page, two, Part::summaryBlock).height() + 4 * 12);
  EXPECT_GT(page->listView()->visualRect(two).top(), rect(page, eight, Part::receipt).bottom());

  const QModelIndex unnamed = page->model()->index(0);
  EXPECT_EQ(unnamed.data(SaleFormEntriesModel::SummaryRole).toString(), QStringLiteral("Item x3"));
  EXPECT_EQ(unnamed.data(SaleFormEntriesModel::SummaryNamesRole).toStringList(),
            (QStringList{"Item"}));
  EXPECT_EQ(unnamed.data(SaleFormEntriesModel::SummaryQuantitiesRole).toStringList(),
            (QStringList{"x3"}));
  EXPECT_EQ(unnamed.data(SaleFormEntriesModel::SavedRole).toString(), QString());
  EXPECT_TRUE(rect(page, unnamed, Part::saved).isEmpty());

  // For looking at, not compared.
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  const QImage shot = ShareService::renderAtOnePixelPerPoint(window_.get());
  EXPECT_TRUE(shot.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/sale_form_folded_narrow.png")));
}

TEST_F(SaleFormFoldedTest, TheReceiptButtonOfANarrowFoldedCardOpensItsReceipt) {
  stock(QStringLiteral("Cement"), 100, 5, QStringLiteral("l1"));
  const Customer ali = customer(QStringLiteral("Ali"));
  storeSale(ali, QStringLiteral("s1"), {QStringLiteral("Cement")}, 7, -1);
  SaleFormPage* page = openForm(ali);
  setCardWidth(page, 420);
  const QModelIndex index = rowOf(page, 7);
  ASSERT_TRUE(index.isValid());
  const QRect receipt = rect(page, index, Part::receipt);
  ASSERT_TRUE(rect(page, index, Part::summaryBlock).contains(receipt));

  const auto routes = navigator_->routes().size();
  QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {}, receipt.center());
  processEvents();
  ASSERT_EQ(navigator_->routes().size(), routes + 1) << "the receipt options opened";
  EXPECT_FALSE(rowOf(page, 7).data(SaleFormEntriesModel::ExpandedRole).toBool())
      << "the press did not unfold the card";
  auto top = [&] { return navigator_->top()->content(); };
  top()->findChild<QPushButton*>(QStringLiteral("receiptOption"))->click();
  processEvents();
  dialogs_->answer = dir_.filePath(QStringLiteral("receipt.jpg"));
  top()->findChild<QPushButton*>(QStringLiteral("receiptSaveButton"))->click();
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Receipt saved to file"));
  EXPECT_EQ(dialogs_->suggestions.last(), QStringLiteral("sale_receipt_7_Ali.jpg"));
}

// A folded card reads its rows from its sale when the card is first painted or unfolded. The
// cards below the first screen wait, yet the list sizes them as loaded; one unfolded shows its
// lines, and one whose sale changes elsewhere meanwhile shows the newer copy once scrolled to.
TEST_F(SaleFormFoldedTest, CardsBelowTheFirstScreenLoadTheirRowsWhenShown) {
  const Customer ali = customer(QStringLiteral("Ali"));
  const QStringList eight{"Bricks", "Cement", "Sand", "Steel", "Tiles", "Paint", "Pipes", "Wire"};
  for (const QString& name : eight + QStringList{QStringLiteral("Gravel")}) {
    stock(name, 1000, 5, name);
  }
  for (int receipt = 1; receipt <= 30; ++receipt) {
    storeSale(ali, QStringLiteral("s%1").arg(receipt),
              receipt >= 29 ? eight : QStringList{QStringLiteral("Cement")}, receipt, -receipt);
  }
  SaleFormPage* page = openForm(ali);
  setCardWidth(page, 420);  // narrow: a card is as tall as the rows it lists
  const auto cardOf = [page](const QString& saleId) {
    for (const SaleCardHandle& card : page->cards()) {
      if (card->sale.saleId == saleId) return card;
    }
    return SaleCardHandle();
  };
  // Newest first: the two eight-line sales are the last rows, far below the first screen.
  const int rows = page->model()->rowCount();
  const QModelIndex last = page->model()->index(rows - 1);
  const QModelIndex beforeLast = page->model()->index(rows - 2);
  ASSERT_FALSE(cardOf(QStringLiteral("s30"))->rowsLoaded);
  ASSERT_FALSE(cardOf(QStringLiteral("s29"))->rowsLoaded);
  const int eightLineHeight = page->listView()->visualRect(last).height();
  const int oneLineHeight = page->listView()->visualRect(page->model()->index(rows - 3)).height();
  EXPECT_GT(eightLineHeight, oneLineHeight);

  // Unfolded, a card never painted shows all its lines.
  page->toggleExpanded(cardOf(QStringLiteral("s29")).get());
  processEvents();
  auto* unfolded =
      qobject_cast<SaleCartCard*>(page->cardWidgetFor(cardOf(QStringLiteral("s29")).get()));
  ASSERT_NE(unfolded, nullptr);
  QStringList names;
  QStringList quantities;
  for (QLineEdit* field : unfolded->findChildren<QLineEdit*>(QStringLiteral("itemField"))) {
    names << field->text();
  }
  for (QLineEdit* field : unfolded->findChildren<QLineEdit*>(QStringLiteral("qtyField"))) {
    quantities << field->text();
  }
  EXPECT_EQ(names, eight);
  EXPECT_EQ(quantities, (QStringList{"2", "3", "4", "5", "6", "7", "8", "9"}));
  page->toggleExpanded(cardOf(QStringLiteral("s29")).get());
  processEvents();
  EXPECT_EQ(page->listView()->visualRect(beforeLast).height(), eightLineHeight)
      << "folded again, it is as tall as before it was loaded";

  // The oldest sale changes elsewhere while its card was never painted.
  ASSERT_FALSE(cardOf(QStringLiteral("s30"))->rowsLoaded);
  Sale changed;
  for (const Sale& sale : state().sales()) {
    if (sale.saleId == QStringLiteral("s30")) changed = sale;
  }
  changed.lines = {sales_fixtures::line(QStringLiteral("Gravel"), 5, 12, true)};
  state().addSale(changed);
  processEvents();
  const QModelIndex oldest = page->model()->index(page->model()->rowCount() - 1);
  page->listView()->scrollTo(oldest);
  processEvents();
  EXPECT_EQ(oldest.data(SaleFormEntriesModel::TitleRole).toString(), QStringLiteral("Sale #30"));
  EXPECT_EQ(oldest.data(SaleFormEntriesModel::SummaryNamesRole).toStringList(),
            QStringList{QStringLiteral("Gravel")});
  EXPECT_EQ(oldest.data(SaleFormEntriesModel::SummaryQuantitiesRole).toStringList(),
            QStringList{QStringLiteral("x5")});
  EXPECT_EQ(oldest.data(SaleFormEntriesModel::GrandTotalRole).toString(), QStringLiteral("60.00"));
  EXPECT_EQ(page->listView()->visualRect(oldest).height(), oneLineHeight);
  EXPECT_FALSE(page->anyUnsaved());
}

// A folded card's summary lays an Urdu name with a number in the order it was typed, in the
// wide line ("چینی 1kg x2, Rice x3") and in the narrow list alike: read right to left, "1kg"
// stands to the left of "چینی", not "1" before it and "kg" after it.
TEST_F(SaleFormFoldedTest, AnUrduNameWithANumberKeepsItsOrderInTheSummary) {
  const QString sugar = QStringLiteral("چینی 1kg");
  stock(sugar, 100, 5, QStringLiteral("l1"));
  stock(QStringLiteral("Rice"), 100, 5, QStringLiteral("l2"));
  const Customer ali = customer(QStringLiteral("Ali"));
  storeSale(ali, QStringLiteral("s1"), {sugar, QStringLiteral("Rice")}, 1, -1);
  SaleFormPage* page = openForm(ali);
  for (const int width : {700, 420}) {
    SCOPED_TRACE(width);
    setCardWidth(page, width);
    const QModelIndex index = rowOf(page, 1);
    ASSERT_TRUE(index.isValid());
    ASSERT_FALSE(index.data(SaleFormEntriesModel::ExpandedRole).toBool());
    const auto painted = paintListRow(page->listView(), page->delegate(), index);
    EXPECT_TRUE(urduNameKeepsItsOrder(*painted, QStringLiteral("چینی"), QStringLiteral("kg")));
  }
}

}  // namespace
