// Sales a staff device sent for the owner's review, folded on the sale form: the staff member
// sees the chip and nothing to press; the owner decides from the folded card itself.
#include <QHelpEvent>
#include <QToolTip>

#include "sales/sales_staff_fixture.h"

namespace {

using Part = SaleFormDelegate::Part;

class SaleFormReviewTest : public SalesStaffTest {
 protected:
  // Four pending sales of Ali made on a staff device: two saved again (pending edit) and two
  // deleted by request (pending delete). Receipt numbers 1..4, one day apart.
  Customer seedPendingSales() {
    stock(QStringLiteral("Rice"), 10, 40, QStringLiteral("l1"));
    const Customer ali = customer(QStringLiteral("Ali"));
    signInStaff();
    for (int n = 1; n <= 4; ++n) {
      Sale sale = sales_fixtures::sale(QStringLiteral("s%1").arg(n),
                                       {sales_fixtures::line(QStringLiteral("Rice"), 1, 50)}, n,
                                       clock.current.addDays(n - 5));
      sale.customerId = ali.customerId;
      sale.customerName = ali.name;
      state().addSale(sale);
      if (n <= 2) {
        state().addSale(*held(sale.saleId));
      } else {
        state().deleteSale(sale.saleId);
      }
    }
    for (int n = 1; n <= 4; ++n) {
      EXPECT_EQ(held(QStringLiteral("s%1").arg(n))->reviewStatus, n <= 2 ? 2 : 1);
    }
    return ali;
  }
  const Sale* held(const QString& saleId) {
    for (const Sale& sale : state().sales()) {
      if (sale.saleId == saleId) return &sale;
    }
    return nullptr;
  }
  static void click(SaleFormPage* page, const QModelIndex& index, Part part) {
    QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {},
                      page->delegate()->hitRect(index, part).center());
    processEvents();
  }
  // For looking at, not compared.
  void saveScreenshot(const QString& name) {
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    const QImage shot = ShareService::renderAtOnePixelPerPoint(window_.get());
    EXPECT_EQ(shot.size(), QSize(1280, 800));
    EXPECT_TRUE(shot.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/") + name + ".png"));
  }
  static QString tooltipAt(SaleFormPage* page, const QModelIndex& index, Part part) {
    QToolTip::hideText();
    QWidget* viewport = page->listView()->viewport();
    const QPoint at = page->delegate()->hitRect(index, part).center();
    QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }
};

TEST_F(SaleFormReviewTest, TheStaffDeviceSeesTheChipAndCannotDecide) {
  const Customer ali = seedPendingSales();
  SaleFormPage* page = openForm(ali);
  saveScreenshot(QStringLiteral("sale_form_review_staff"));
  for (const auto& [receiptNo, chip] : {std::pair{1, "Pending edit"}, {3, "Pending delete"}}) {
    SCOPED_TRACE(receiptNo);
    const QModelIndex index = rowOf(page, receiptNo);
    ASSERT_TRUE(index.isValid());
    EXPECT_FALSE(index.data(SaleFormEntriesModel::ExpandedRole).toBool());
    EXPECT_EQ(index.data(SaleFormEntriesModel::ReviewChipRole).toString(),
              QString::fromLatin1(chip));
    EXPECT_EQ(page->foldedReview(index), SaleFormPage::FoldedReview::chip);
    EXPECT_FALSE(page->canDeleteFolded(index));
    EXPECT_EQ(tooltipAt(page, index, Part::confirmReview), QString());
    // Where the owner's confirm would be, a press only unfolds the card.
    const QString saleId = QStringLiteral("s%1").arg(receiptNo);
    click(page, index, Part::confirmReview);
    EXPECT_EQ(held(saleId)->reviewStatus, receiptNo == 1 ? 2 : 1);
    EXPECT_FALSE(held(saleId)->deleted);
  }
  EXPECT_EQ(snackText(), QString());
}

TEST_F(SaleFormReviewTest, TheOwnerDecidesFromTheFoldedCard) {
  const Customer ali = seedPendingSales();
  signInOwner();
  ASSERT_FALSE(AuthService::instance().isQRUser());
  SaleFormPage* page = openForm(ali);
  saveScreenshot(QStringLiteral("sale_form_review_owner"));

  struct Case {
    qint64 receiptNo;
    Part part;
    const char* status;
    const char* tooltip;
    bool deleted;
  };
  const QList<Case> cases{
      {1, Part::confirmReview, "Pending edit", "Confirm edit", false},
      {2, Part::restoreReview, "Pending edit", "Revert edit", false},
      {3, Part::confirmReview, "Pending delete", "Confirm deletion", true},
      {4, Part::restoreReview, "Pending delete", "Restore sale", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tooltip);
    const QString saleId = QStringLiteral("s%1").arg(c.receiptNo);
    QModelIndex index = rowOf(page, c.receiptNo);
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(index.data(SaleFormEntriesModel::ReviewChipRole).toString(),
              QString::fromLatin1(c.status));
    EXPECT_EQ(page->foldedReview(index), SaleFormPage::FoldedReview::buttons);
    EXPECT_FALSE(page->canDeleteFolded(index)) << "review controls take the delete's place";
    EXPECT_EQ(tooltipAt(page, index, c.part), QString::fromLatin1(c.tooltip));

    click(page, index, c.part);
    EXPECT_EQ(snackText(), QString());
    ASSERT_NE(held(saleId), nullptr);
    EXPECT_EQ(held(saleId)->reviewStatus, 0);
    EXPECT_EQ(held(saleId)->deleted, c.deleted);
    index = rowOf(page, c.receiptNo);
    if (c.deleted) {
      EXPECT_FALSE(index.isValid()) << "a confirmed deletion leaves the list";
      continue;
    }
    ASSERT_TRUE(index.isValid());
    EXPECT_FALSE(index.data(SaleFormEntriesModel::ExpandedRole).toBool())
        << "a decision does not unfold the card";
    EXPECT_EQ(index.data(SaleFormEntriesModel::ReviewChipRole).toString(), QString());
    EXPECT_EQ(page->foldedReview(index), SaleFormPage::FoldedReview::none);
    EXPECT_TRUE(page->canDeleteFolded(index)) << "the delete button is back";
  }
  for (const SaleCardHandle& card : page->cards()) {
    EXPECT_FALSE(AppState::isPendingReviewRecord(card->sale)) << card->sale.receiptNo;
  }
}

// The buttons are offered to everyone who did not sign in with a code; the business state
// decides. Here it holds the session for a code login while the screen's session does not,
// so the decision is refused: the refusal shows as the unfolded card shows it, nothing moves.
TEST_F(SaleFormReviewTest, ARefusedDecisionShowsTheBusinessStatesMessage) {
  const Customer ali = seedPendingSales();
  AuthService::resetForTests();
  ASSERT_TRUE(session.qrUser);
  SaleFormPage* page = openForm(ali);
  const QModelIndex index = rowOf(page, 3);
  ASSERT_EQ(page->foldedReview(index), SaleFormPage::FoldedReview::buttons);
  const qint64 version = state().salesVersion.value();

  click(page, index, Part::confirmReview);
  EXPECT_EQ(snackText(), QStringLiteral("Only the owner can review pending changes."));
  EXPECT_EQ(held(QStringLiteral("s3"))->reviewStatus, 1);
  EXPECT_FALSE(held(QStringLiteral("s3"))->deleted);
  EXPECT_EQ(state().salesVersion.value(), version);
  EXPECT_TRUE(rowOf(page, 3).isValid());
}

}  // namespace
