// What the purchase and expense screens rely on of the business state: expense lines restored
// by their link after the sheet was rewritten, a payment replaced as one change, and a row's
// stock staying one batch and one price entry through every row action.
#include <gtest/gtest.h>

#include "state/support/state_fixture.h"

namespace {
// Joined as "p-1::l-1" these two form the source id that liveRowBatches looks for, so stock has to
// be added under this same pair.
const QString kPurchase = QStringLiteral("p-1");
const QString kLine = QStringLiteral("l-1");

class PurchaseRowsStateTest : public StateTest {
 protected:
  // Both payments.create and payments.delete are granted because replacePayment deletes one
  // payment and saves another; the payment test later takes the delete right away.
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    grant({"purchases.create", "purchases.update", "purchases.delete", "payments.create",
           "payments.delete", "expenses.create", "expenses.delete", "parties.create"});
  }

  // Finds the new id by looking for the name among the held parties. The first match wins, so a
  // test should not add two parties with one name. A missing party marks the test failed but lets
  // it run on with an empty id.
  QString addParty(const QString& name) {
    state().addParty(name, QStringLiteral("0300"));
    for (const Party& party : state().parties()) {
      if (party.name == name) return party.partyId;
    }
    ADD_FAILURE() << "no party";
    return {};
  }

  // Stores the fixed purchase with nothing paid on it, so the party owes quantity x price: 10 x
  // 100 gives the 1000 that the payment test starts from.
  void storePurchase(const QString& partyId, double quantity, double price) {
    Purchase purchase{.purchaseId = kPurchase, .receiptNo = 1, .partyId = partyId};
    purchase.lines = {PurchaseLine({.lineId = kLine,
                                    .product = QStringLiteral("Rice"),
                                    .quantity = quantity,
                                    .price = price,
                                    .isSaved = true,
                                    .dateTime = clock.current})};
    state().addPurchase(purchase);
  }

  // Finds deleted payments too, which lets a test read their flag. Look the payment up again after
  // each change instead of keeping the pointer, and pass an id known to be held, because the
  // result is null otherwise.
  const Payment* heldPayment(const QString& id) {
    for (const Payment& p : state().payments()) {
      if (p.paymentId == id) return &p;
    }
    return nullptr;
  }

  // Counts by source id and skips batches marked deleted, so a batch that stays in the list after
  // its removal does not count.
  int liveRowBatches() {
    int n = 0;
    for (const StockBatch& b : state().stockBatches()) {
      if (!b.deleted && b.sourceId == kPurchase + QStringLiteral("::") + kLine) ++n;
    }
    return n;
  }
  // Matches on the line id alone and passes over deleted items, so zero can mean that the entry
  // went or that its whole item did.
  int priceEntriesOfRow() {
    int n = 0;
    for (const Item& item : state().items()) {
      if (item.deleted) continue;
      for (const ItemPriceEntry& entry : item.priceHistory) {
        if (entry.purchaseLineId == kLine) ++n;
      }
    }
    return n;
  }
  // Product, line and purchase are fixed, so a second call stands for the same row saved again and
  // not for a second row.
  void addStock(double quantity) {
    state().addOrUpdateItemFromPurchase(QStringLiteral("Bag"), clock.current, kLine,
                                        QStringLiteral("Rice"), 100, kPurchase, quantity, 150.0);
  }
  // Taking stock out needs both calls: one for the row's batches, one for the item's quantity.
  // Pass the quantity last added, or the item total checked at the end no longer adds up.
  void removeStock(double quantity) {
    state().deleteBatchesForPurchaseRow(kLine, QStringLiteral("Rice"), kPurchase);
    state().subtractOrRemoveItemFromPurchase(QStringLiteral("Rice"), kPurchase, kLine, quantity);
  }
};

TEST_F(PurchaseRowsStateTest, ExpenseLinesComeBackByLinkAfterTheSheetWasRewritten) {
  const QString partyId = addParty(QStringLiteral("Ali"));
  storePurchase(partyId, 10, 100);
  FactoryExpense sheet;
  sheet.date = clock.current;
  // Tea has no link, so the delete by purchase and line may take Freight alone, at index 1.
  sheet.lines = {ExpenseLine{.name = QStringLiteral("Tea"), .expenseValue = 5, .isSaved = true},
                 ExpenseLine{.name = QStringLiteral("Freight"),
                             .expenseValue = 40,
                             .isSaved = true,
                             .linkedPurchaseId = kPurchase,
                             .linkedPurchaseProduct = QStringLiteral("Rice"),
                             .linkedPurchaseLineId = kLine}};
  state().addFactoryExpense(sheet);
  const QList<RemovedExpenseLine> removed =
      state().deleteExpenseLinesForPurchaseRow(kPurchase, kLine);
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed[0].lineIndex, 1);
  EXPECT_EQ(removed[0].linkedPurchaseLineId, kLine);

  // The expense page saves in between: a new row in front, the deleted line kept after it.
  FactoryExpense rewritten = state().factoryExpenses()[0];
  // The new front row moves Tea to index 1 and Freight to index 2. A restore that trusted the
  // recorded index 1 would bring back the wrong line and leave Freight deleted.
  ExpenseLine fresh{.name = QStringLiteral("Diesel"), .expenseValue = 9, .isSaved = true};
  rewritten.lines.prepend(fresh);
  state().addFactoryExpense(rewritten);
  ASSERT_EQ(state().factoryExpenses()[0].lines[1].name, QStringLiteral("Tea"));

  state().restoreExpenseLines(removed);
  const QList<ExpenseLine>& lines = state().factoryExpenses()[0].lines;
  ASSERT_EQ(lines.size(), 3);
  for (const ExpenseLine& line : lines) EXPECT_FALSE(line.deleted) << line.name.toStdString();
  EXPECT_EQ(lines[2].name, QStringLiteral("Freight"));
  // Reloading shows that the restore reached the store and not just the held copy.
  state().refreshLocalState();
  EXPECT_FALSE(state().factoryExpenses()[0].lines[2].deleted);
}

TEST_F(PurchaseRowsStateTest, ReplacingAPaymentIsAllOrNothing) {
  const QString partyId = addParty(QStringLiteral("Ali"));
  storePurchase(partyId, 10, 100);
  Payment first{.receiptNo = 4, .partyId = partyId, .amount = 300};
  state().addPayment(first);
  const QString oldId = state().payments()[0].paymentId;
  EXPECT_DOUBLE_EQ(state().partyBalance(partyId), 700);

  Payment edited{.receiptNo = 4, .partyId = partyId, .amount = 250};
  // The old 300 stops counting and 250 takes its place: 1000 - 250 = 750.
  const QString newId = state().replacePayment(oldId, edited);
  EXPECT_NE(newId, oldId);
  EXPECT_TRUE(heldPayment(oldId)->deleted);
  EXPECT_EQ(heldPayment(newId)->receiptNo, 4);  // the same number
  EXPECT_DOUBLE_EQ(state().partyBalance(partyId), 750);

  // The second step is refused: the first is undone, in memory and in the store.
  engine.refusedKind = QStringLiteral("payment.save");
  EXPECT_ANY_THROW(state().replacePayment(newId, edited));
  EXPECT_FALSE(heldPayment(newId)->deleted);
  store().setScope(kOwner);
  for (const Payment& p : store().loadPayments()) {
    EXPECT_EQ(p.deleted, p.paymentId == oldId) << p.paymentId.toStdString();
  }
  // Had a second copy of the edited payment stayed behind, the balance would be 1000 - 250 - 250 =
  // 500.
  EXPECT_DOUBLE_EQ(state().partyBalance(partyId), 750);
  // Cleared so that the errors expected next cannot come from the refused save.
  engine.refusedKind.reset();

  // Checks of the second step come first: nothing was deleted.
  expectError<ArgumentError>([&] { state().replacePayment(newId, Payment{.amount = 5}); },
                             QStringLiteral("PartyId missing. Please select a valid party."));
  permissions.granted.remove(QStringLiteral("payments.delete"));
  EXPECT_ANY_THROW(state().replacePayment(newId, edited));
  EXPECT_FALSE(heldPayment(newId)->deleted);
}

TEST_F(PurchaseRowsStateTest, ARowKeepsOneBatchAndOnePriceEntryThroughItsActions) {
  // Save, Edit (stock out), Save again, delete (stock out), Undo (stock in), re-save twice.
  addStock(10);
  EXPECT_EQ(liveRowBatches(), 1);
  removeStock(10);
  EXPECT_EQ(liveRowBatches(), 0);
  EXPECT_EQ(priceEntriesOfRow(), 0);
  addStock(12);
  // Adding up here instead of updating would make the item 24, and the last remove and add of 12
  // would leave it at 24, not 12.
  addStock(12);  // saved again after a reload: updated in place
  EXPECT_EQ(liveRowBatches(), 1);
  EXPECT_EQ(priceEntriesOfRow(), 1);
  removeStock(12);
  addStock(12);
  EXPECT_EQ(liveRowBatches(), 1);
  EXPECT_EQ(priceEntriesOfRow(), 1);
  int liveItems = 0;
  for (const Item& item : state().items()) {
    // Deleted items of the same name are passed over, so the count below is of live Rice items.
    if (item.deleted || item.name != QStringLiteral("Rice")) continue;
    ++liveItems;
    EXPECT_DOUBLE_EQ(item.quantity, 12);
  }
  EXPECT_EQ(liveItems, 1);
}

}  // namespace
