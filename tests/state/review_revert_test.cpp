// The owner's revert of a staff edit: the record's content goes back to its pre-edit snapshot,
// an item keeps what its batches hold (a decision moves no stock), and the review block is
// cleared; refusals change nothing.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "services/cloud/cloud_service.h"
#include "state/review_errors.h"
#include "state/support/state_fixture.h"

namespace {

QString jsonText(const QJsonObject& row) {
  return QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact));
}

double liveBatchSum(const QList<StockBatch>& batches, const QString& product) {
  double sum = 0;
  for (const StockBatch& b : batches) {
    if (!b.deleted && b.productName == product) sum += b.remainingQuantity;
  }
  return sum;
}

}  // namespace

class ReviewRevertTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    grant({"inventory.update", "inventory.adjust", "purchases.create", "purchases.update",
           "expenses.create", "sales.create"});
    store().setScope(kOwner);
  }

  // Marks the held record as a staff member's pending edit whose snapshot is `before`, as the
  // owner's device receives it, and reloads.
  template <class R, class Put>
  void markPendingEdit(R record, const QJsonObject& before, Put put) {
    record.reviewStatus = 2;
    record.pendingByUserId = kStaff;
    record.pendingAt = DateTime::local(2026, 3, 9, 17);
    record.preEditSnapshotJson = jsonText(before);
    store().setScope(kOwner);
    put(record);
    state().refreshLocalState();
  }

  const Item& item() { return state().items()[state()._findItemIndex(QStringLiteral("Bolt"))]; }

  // A staff edit of each kind waiting for review: Bolt 5 @ 10 raised to 8 @ 12, a purchase line
  // of 2 changed to 4 with a second line, an expense of 100 changed to 150 with a second line.
  void seedPendingEdits() {
    state()._upsertManualItem(Item{.name = QStringLiteral("Bolt"), .quantity = 5, .price = 10});
    const Item itemBefore = item();
    Item raised = item();
    raised.quantity = 8;
    raised.price = 12;
    state().updateManualItem(raised);
    markPendingEdit(item(), CloudService::_itemToMap(itemBefore),
                    [&](Item& i) { store().upsertItem(i); });

    Purchase purchase{.purchaseId = QStringLiteral("pu1"),
                      .partyName = QStringLiteral("Mills"),
                      .partyId = QStringLiteral("p1")};
    purchase.lines = {PurchaseLine({.lineId = QStringLiteral("l1"),
                                    .product = QStringLiteral("Nut"),
                                    .quantity = 2,
                                    .price = 3})};
    state().addPurchase(purchase);
    const Purchase purchaseBefore = state().purchases()[0];
    Purchase edited = purchaseBefore;
    edited.lines[0].quantity = 4;
    edited.lines.append(PurchaseLine({.lineId = QStringLiteral("l2"),
                                      .product = QStringLiteral("Pin"),
                                      .quantity = 1,
                                      .price = 9}));
    state().addPurchase(edited);
    markPendingEdit(state().purchases()[0], CloudService::_purchaseToMap(purchaseBefore),
                    [&](Purchase& p) { store().upsertPurchase(p); });

    FactoryExpense expense{.factoryExpenseId = QStringLiteral("e1")};
    expense.lines = {ExpenseLine{.name = QStringLiteral("Rent"), .expenseValue = 100}};
    state().addFactoryExpense(expense);
    const FactoryExpense expenseBefore = state().factoryExpenses()[0];
    FactoryExpense changed = expenseBefore;
    changed.lines[0].expenseValue = 150;
    changed.lines.append(ExpenseLine{.name = QStringLiteral("Tea"), .expenseValue = 20});
    state().addFactoryExpense(changed);
    markPendingEdit(state().factoryExpenses()[0], CloudService::_factoryExpenseToMap(expenseBefore),
                    [&](FactoryExpense& e) { store().upsertFactoryExpense(e); });
    engine.submitted.clear();
  }
};

TEST_F(ReviewRevertTest, EachRevertRestoresTheSnapshotAndClearsTheReview) {
  seedPendingEdits();
  const QString itemId = item().itemId;

  // The staff's raise to 8 made its own batch; the revert brings the price back, not stock.
  state().revertItemEdit(itemId);
  EXPECT_EQ(item().quantity, 8);
  EXPECT_EQ(item().price, 10);
  EXPECT_EQ(liveBatchSum(state().stockBatches(), QStringLiteral("Bolt")), 8);
  EXPECT_EQ(item().reviewStatus, 0);
  EXPECT_FALSE(item().preEditSnapshotJson);
  EXPECT_FALSE(item().pendingByUserId);

  state().revertPurchaseEdit(QStringLiteral("pu1"));
  const Purchase& purchase = state().purchases()[0];
  ASSERT_EQ(purchase.lines.size(), 1);
  EXPECT_EQ(purchase.lines[0].quantity, 2);
  EXPECT_EQ(purchase.reviewStatus, 0);
  EXPECT_FALSE(purchase.preEditSnapshotJson);

  state().revertExpenseEdit(QStringLiteral("e1"));
  const FactoryExpense& expense = state().factoryExpenses()[0];
  ASSERT_EQ(expense.lines.size(), 1);
  EXPECT_EQ(expense.lines[0].expenseValue, 100);
  EXPECT_EQ(expense.reviewStatus, 0);

  // Each revert ends the staff request in the cloud with its review command.
  EXPECT_EQ(engine.kinds(),
            (QStringList{QStringLiteral("inventory.item.update"),
                         QStringLiteral("inventory.item.review"), QStringLiteral("purchase.save"),
                         QStringLiteral("purchase.review"), QStringLiteral("expense.review")}));
  // The store holds what memory holds.
  state().refreshLocalState();
  EXPECT_EQ(item().quantity, 8);
  EXPECT_EQ(item().reviewStatus, 0);
  EXPECT_EQ(state().purchases()[0].lines.size(), 1);
  EXPECT_EQ(state().purchases()[0].reviewStatus, 0);
  EXPECT_EQ(state().factoryExpenses()[0].lines.size(), 1);
  EXPECT_EQ(state().factoryExpenses()[0].reviewStatus, 0);
}

// Flour 20 at 100, its price edited to 120 for review, then 3 sold: the revert brings back the
// price and leaves the 17 the batches hold, with no batch or movement of its own.
TEST_F(ReviewRevertTest, ARevertAfterASaleBringsBackThePriceAndNoStock) {
  const QString flour = QStringLiteral("Flour");
  state()._upsertManualItem(Item{.name = flour, .quantity = 20, .price = 100});
  const Item before = state().items()[state()._findItemIndex(flour)];
  Item priced = before;
  priced.price = 120;
  state().updateManualItem(priced);
  markPendingEdit(state().items()[state()._findItemIndex(flour)], CloudService::_itemToMap(before),
                  [&](Item& i) { store().upsertItem(i); });
  Sale sale{.receiptNo = 1, .date = state().now(), .customerName = QStringLiteral("Walk-in")};
  sale.customerId = QStringLiteral("RETAIL");
  sale.lines = {SaleLine{
      .itemName = flour, .quantity = 3, .rate = 120, .isSaved = true, .dateTime = state().now()}};
  state().addSale(sale);
  ASSERT_EQ(liveBatchSum(state().stockBatches(), flour), 17);
  const qsizetype batches = state().stockBatches().size();
  const qsizetype movements = state().stockMovements().size();

  state().revertItemEdit(before.itemId);
  state().refreshLocalState();
  const Item& reverted = state().items()[state()._findItemIndex(flour)];
  EXPECT_EQ(reverted.price, 100);
  EXPECT_EQ(reverted.quantity, 17);
  EXPECT_EQ(reverted.reviewStatus, 0);
  EXPECT_EQ(liveBatchSum(state().stockBatches(), flour), 17);
  EXPECT_EQ(state().stockBatches().size(), batches);
  EXPECT_EQ(state().stockMovements().size(), movements);
}

TEST_F(ReviewRevertTest, RefusedRevertsChangeNothing) {
  seedPendingEdits();
  const QString itemId = item().itemId;
  const struct {
    const char* label;
    std::function<void()> revert;
  } kinds[] = {{"item", [&] { state().revertItemEdit(itemId); }},
               {"purchase", [&] { state().revertPurchaseEdit(QStringLiteral("pu1")); }},
               {"expense", [&] { state().revertExpenseEdit(QStringLiteral("e1")); }}};

  // A code-login session may not decide reviews.
  bindStaff();
  state().refreshLocalState();
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.label);
    expectError<StateError>(kind.revert,
                            QStringLiteral("Only the owner can review pending changes."));
  }

  // Without a snapshot there is nothing to go back to.
  bindOwner();
  store().setScope(kOwner);
  Item noSnapshot = item();
  noSnapshot.preEditSnapshotJson.reset();
  store().upsertItem(noSnapshot);
  Purchase purchase = state().purchases()[0];
  purchase.preEditSnapshotJson = QStringLiteral("  ");
  store().upsertPurchase(purchase);
  FactoryExpense expense = state().factoryExpenses()[0];
  expense.preEditSnapshotJson.reset();
  store().upsertFactoryExpense(expense);
  state().refreshLocalState();
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.label);
    expectError<ReviewSnapshotUnavailableException>(
        kind.revert, QStringLiteral("Cannot revert this ") + QString::fromLatin1(kind.label) +
                         QStringLiteral(" yet \u2014 the pre-edit snapshot has not synced. "
                                        "Try again once this device is online."));
  }

  EXPECT_TRUE(engine.submitted.isEmpty());
  EXPECT_EQ(item().quantity, 8);
  EXPECT_EQ(item().reviewStatus, 2);
  EXPECT_EQ(state().purchases()[0].lines.size(), 2);
  EXPECT_EQ(state().factoryExpenses()[0].lines.size(), 2);
  EXPECT_EQ(state().factoryExpenses()[0].reviewStatus, 2);
}
