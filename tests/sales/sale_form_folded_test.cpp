// Folded sale cards on the sale form at wide and narrow widths: a wide card carries everything
// in its header line; a narrow one lists its rows, total and cash/credit in a block below the
// header, and the list gives it the height to show all of it.
#include "sales/sales_screens_fixture.h"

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

}  // namespace
