// Through the screens from start to end: a party added in its dialog, two rice rows bought into
// the inventory at different costs and days, 15 sold on the sale form, and the first-in
// first-out result read back both in the store and on the screens.
#include "purchases/purchase_screens_fixture.h"

namespace {

using Part = PurchaseFormDelegate::Part;

TEST_F(PurchaseScreensTest, BoughtInTwoBatchesSoldFirstInFirstOut) {
  // Kept because the clock moves on later: the second row's date is counted from this one.
  const DateTime day1 = clock.current;
  auto* list = new PurchasePage;
  navigator_->push(list);
  processEvents();
  list->addButton()->click();
  processEvents();
  auto* dialog = qobject_cast<AddPartyDialog*>(navigator_->top()->content());
  ASSERT_NE(dialog, nullptr);
  type(dialog->nameField(), QStringLiteral("Karim Rice Mills"));
  QTest::keyClick(dialog->nameField(), Qt::Key_Escape);
  type(dialog->phoneField(), QStringLiteral("0300-7654321"));
  EXPECT_EQ(dialog->saveButton()->text(), QStringLiteral("Save Party"));
  dialog->saveButton()->click();
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Party \"Karim Rice Mills\" added successfully"));
  ASSERT_EQ(list->model()->rowCount(), 1);
  list->selectParty(list->model()->parties()[0]);
  processEvents();
  auto* form = qobject_cast<PurchaseFormPage*>(navigator_->top()->content());
  ASSERT_NE(form, nullptr);

  // Switched on before any row is typed, so the open blank row gains its sale price field and both
  // saved rows turn into stock that can be sold.
  form->addToInventorySwitch()->click();
  processEvents();
  typeRow(openCard(form), QStringLiteral("Rice"), QStringLiteral("10"), QStringLiteral("100"), {},
          QStringLiteral("150"));
  saveOpenRow(form);
  // The second row is saved a day later, so the age of the two batches differs and does not hang
  // on equal times.
  clock.current = day1.addDays(1);
  form->addRowButton()->click();
  processEvents();
  typeRow(openCard(form), QStringLiteral("Rice"), QStringLiteral("10"), QStringLiteral("120"), {},
          QStringLiteral("150"));
  saveOpenRow(form);
  // The same product bought twice stays two batches, each with its own cost, and is not merged
  // into one of 20.
  ASSERT_EQ(liveBatchesOf(QStringLiteral("Rice")), 2);
  // New rows go in front, so the row bought first is at index 1. Its id is taken now because this
  // form is left before the row is needed again.
  const QString firstLine = form->currentPurchase().lines[1].lineId;
  back();
  back();

  // 15 sold through the sale form.
  const Customer buyer = customer(QStringLiteral("Walk-in Buyer"));
  // The qualified names reach the sale form's helpers; plain openForm and openCard here serve the
  // purchase form.
  SaleFormPage* sale = SalesScreensTest::openForm(buyer);
  SaleCartCard* card = SalesScreensTest::openCard(sale);
  ASSERT_NE(card, nullptr);
  type(fields(card, "itemField")[0], QStringLiteral("Rice"));
  type(fields(card, "qtyField")[0], QStringLiteral("15"));
  type(fields(card, "rateField")[0], QStringLiteral("160"));
  card->saveEditButton()->click();
  processEvents();
  ASSERT_EQ(state().sales().size(), 1);
  QList<std::pair<double, double>> allocations;
  for (const StockBatchAllocation& a : state().sales()[0].lines[0].stockBatchAllocations) {
    allocations.append({a.quantity, a.costPrice});
  }
  // 15 empties the older batch, 10 at 100, and takes the other 5 at 120, a cost of 1600 in all.
  EXPECT_EQ(allocations, (QList<std::pair<double, double>>{{10, 100}, {5, 120}}));
  QList<double> remaining;
  for (const StockBatch& batch : state().stockBatches()) {
    if (!batch.deleted && batch.productName == QStringLiteral("Rice"))
      remaining << batch.remainingQuantity;
  }
  // A used-up batch stays as a live record with 0 left, so the list is 0 and 5, not just 5.
  EXPECT_EQ(remaining, (QList<double>{0, 5}));
  EXPECT_DOUBLE_EQ(itemQuantity(QStringLiteral("Rice")), 5);

  // What a person sees agrees: 6 more cannot be sold, and the first purchase row cannot be
  // opened again.
  card = SalesScreensTest::openCard(sale);
  ASSERT_NE(card, nullptr);
  type(fields(card, "itemField")[0], QStringLiteral("Rice"));
  // One more than the 5 left. The 15 already saved are not counted again, as the 6.00 in the
  // message shows.
  type(fields(card, "qtyField")[0], QStringLiteral("6"));
  type(fields(card, "rateField")[0], QStringLiteral("160"));
  card->saveEditButton()->click();
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Not enough Rice in stock: 5.00 available, 6.00 in this "
                                        "sale. Lower the quantity or add stock first."));
  EXPECT_EQ(state().sales().size(), 1);
  back();

  navigator_->push(new PurchasePage);
  processEvents();
  auto* again = qobject_cast<PurchasePage*>(navigator_->top()->content());
  again->selectParty(again->model()->parties()[0]);
  processEvents();
  form = qobject_cast<PurchaseFormPage*>(navigator_->top()->content());
  ASSERT_NE(form, nullptr);
  // A closed row has no card, so it must be opened before cardFor can find one.
  form->toggleExpanded(firstLine);
  processEvents();
  PurchaseRowCard* first = form->cardFor(firstLine);
  ASSERT_NE(first, nullptr);
  first->saveButton()->click();  // "Edit"
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Items already sold, please delete sale rows first."));
  // The refusal must also leave the row locked, since its whole batch of 10 has been sold.
  EXPECT_TRUE(form->rowById(firstLine)->isSaved);
}

}  // namespace
