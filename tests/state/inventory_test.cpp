// Stock from purchase rows, items typed by hand, restored expense lines and the purchase revert
// that puts the stock back in line with the reverted rows.
#include <gtest/gtest.h>

#include <cmath>

#include "services/cloud/cloud_service.h"
#include "services/stock_batch_service.h"
#include "state/support/state_fixture.h"

namespace {
// Drives purchase rows, hand-made items, expense lines and a purchase revert through state()
// calls, then checks the items, batches and movements that result. Records the tests need in place
// beforehand are put straight into store() under the owner's scope, and refreshLocalState() brings
// them into the held lists. A batch is tied to its row by a source id made of purchase and line,
// so saving a row again changes its batch instead of adding one. The revert tests start from the
// same fixture and add a purchase whose edit awaits review.
const QString kPurchase = QStringLiteral("p-1");

// The name is compared exactly, so pass it as stored, trimmed and in its own case. The order of
// the given list is kept, which the legacy batch test relies on when it reads live[0] and live[1].
QList<StockBatch> liveBatchesOf(const QList<StockBatch>& batches, const QString& product) {
  QList<StockBatch> live;
  for (const StockBatch& b : batches) {
    if (!b.deleted && b.productName == product) live.append(b);
  }
  return live;
}

// Counts over the whole list, whatever the product. A movement that was reversed still counts
// under its own type, because the reversal is a further record beside it.
int countOf(const QList<StockMovement>& movements, StockMovementType type) {
  int n = 0;
  for (const StockMovement& m : movements) n += m.type == type ? 1 : 0;
  return n;
}

// The three flags describe a row already saved and in stock. They matter where the whole line goes
// into a Purchase, since saveRow passes on the other fields one by one and leaves the flags out.
PurchaseLine row(const QString& lineId, const QString& product, double quantity, double price) {
  return PurchaseLine(PurchaseLineFields{.lineId = lineId,
                                         .product = product,
                                         .category = QStringLiteral("Hardware"),
                                         .quantity = quantity,
                                         .price = price,
                                         .addToInventory = true,
                                         .isSaved = true,
                                         .syncedToInventory = true,
                                         .dateTime = DateTime::local(2026, 3, 9, 10, 0)});
}
}  // namespace

// Runs as the owner with inventory.update and the three purchase keys. Tests of refusals overwrite
// permissions.granted afterwards.
class InventoryTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    grant({"inventory.update", "purchases.create", "purchases.update", "purchases.delete"});
  }
  // The reference points into the held list, so fetch it again after a write instead of keeping it
  // across one. A name that is not held is reported with the name in the failure.
  const Item& item(const QString& name) {
    const qsizetype at = state()._findItemIndex(name);
    EXPECT_GE(at, 0) << name.toStdString();
    return state().items()[at];
  }
  // Price comes before quantity in the call below, while row() takes quantity first. Without a
  // sale price the item takes the row's price.
  void saveRow(const PurchaseLine& line, std::optional<double> salePrice = std::nullopt) {
    state().addOrUpdateItemFromPurchase(line.category, line.dateTime, line.lineId, line.product,
                                        line.price, kPurchase, line.quantity, salePrice);
  }
  // Lowers a batch as a saved sale line would, stored and reloaded.
  void sell(const QString& batchId, double quantity) {
    // batchId must name a held batch: the sale line below takes its product name from the first
    // match, so there has to be one.
    store().setScope(kOwner);
    QList<StockBatch> batches;
    // The loop variable is a copy, so the held batch stays as it was until the reload. Only
    // remainingQuantity drops: selling 6 of 10 leaves a total of 10 and 4 remaining, and the
    // difference tells how much was sold.
    for (StockBatch batch : state().stockBatches()) {
      if (batch.batchId != batchId) continue;
      batch.remainingQuantity -= quantity;
      batches.append(batch);
    }
    store().upsertStockBatches(batches);
    // The line and its allocation carry the same quantity the batch has just lost, so the sale and
    // the batch agree on what was sold.
    Sale sale{.ownerUid = kOwner,
              .date = clock.current,
              .customerId = QStringLiteral("RETAIL"),
              .lines = {SaleLine{.itemName = batches.first().productName,
                                 .quantity = quantity,
                                 .rate = 20,
                                 .isSaved = true,
                                 .stockBatchAllocations = {StockBatchAllocation{
                                     .batchId = batchId, .quantity = quantity}}}},
              .stockApplied = true};
    store().upsertSale(sale);
    // Both records went to the store behind the state's back; without the reload the held lists
    // would still show the batch unsold.
    state().refreshLocalState();
  }
};

// Saves row l1 as 10 at 5 and again as 12 at 6. The second save has to replace the first, so the
// stock ends at 12 and not at 22.
TEST_F(InventoryTest, ARowSavedTwiceKeepsOneBatchAndOnePriceEntry) {
  saveRow(row(QStringLiteral("l1"), QStringLiteral("Bolt"), 10, 5), 8);
  const Item& created = item(QStringLiteral("Bolt"));
  EXPECT_EQ(created.price, 8);  // the sale price, when one above 0 is given
  EXPECT_EQ(created.sourcePurchaseId, kPurchase);
  ASSERT_EQ(engine.submitted.size(), 1);
  EXPECT_EQ(engine.submitted[0].kind, QStringLiteral("purchase.inventory.apply_line"));
  // The touched keys name the purchase, the row and the item, in this order.
  EXPECT_EQ(engine.submitted[0].touched,
            (QStringList{QStringLiteral("purchase:p-1"), QStringLiteral("purchaseLine:l1"),
                         QStringLiteral("itemName:Bolt")}));
  EXPECT_EQ(engine.submitted[0].payload.value(QStringLiteral("quantity")).toDouble(), 10);

  // This save gives no sale price, so the item's price moves from the earlier 8 to the row price
  // 6.
  saveRow(row(QStringLiteral("l1"), QStringLiteral("Bolt"), 12, 6));
  const QList<StockBatch> batches = liveBatchesOf(state().stockBatches(), QStringLiteral("Bolt"));
  ASSERT_EQ(batches.size(), 1);
  EXPECT_EQ(batches[0].totalQuantity, 12);
  // Nothing was sold in between, so what remains follows the new total in full.
  EXPECT_EQ(batches[0].remainingQuantity, 12);
  EXPECT_EQ(batches[0].costPrice, 6);
  // Purchase id and line id joined by "::". This is how a later save of the same row finds its
  // batch.
  EXPECT_EQ(batches[0].sourceId, QStringLiteral("p-1::l1"));
  const Item& updated = item(QStringLiteral("Bolt"));
  EXPECT_EQ(updated.quantity, 12);
  EXPECT_EQ(updated.price, 6);  // no sale price: the row price
  ASSERT_EQ(updated.priceHistory.size(), 1);
  EXPECT_EQ(updated.priceHistory[0].quantity, 12);
  // The first stock-in is kept and cancelled by a reversal before the new one counts: 10 - 10 + 12
  // = 12.
  EXPECT_EQ(countOf(state().stockMovements(), StockMovementType::stockIn), 2);
  EXPECT_EQ(countOf(state().stockMovements(), StockMovementType::reversal), 1);
  for (const StockMovement& m : state().stockMovements()) {
    EXPECT_EQ(m.ownerUid, kOwner);
    EXPECT_FALSE(m.commandUuid.isEmpty());  // recorded inside the row's command
  }

  // What is held is what is stored.
  store().setScope(kOwner);
  // Reloading replaces the held lists with the stored rows, so a change made in memory alone would
  // show up here as a different count or quantity.
  state().refreshLocalState();
  EXPECT_EQ(liveBatchesOf(state().stockBatches(), QStringLiteral("Bolt")).size(), 1);
  EXPECT_EQ(item(QStringLiteral("Bolt")).quantity, 12);
  EXPECT_EQ(state().stockMovements().size(), 3);
}

// Of 10 bought 6 are sold, then the row is lowered to 4. That would leave 4 - 6 = -2, so the
// remainder stops at 0, and the item's quantity with it.
TEST_F(InventoryTest, LoweringARowBelowWhatWasSoldLeavesNothingRemaining) {
  saveRow(row(QStringLiteral("l1"), QStringLiteral("Bolt"), 10, 5));
  sell(state().stockBatches().first().batchId, 6);
  saveRow(row(QStringLiteral("l1"), QStringLiteral("Bolt"), 4, 5));
  const QList<StockBatch> batches = liveBatchesOf(state().stockBatches(), QStringLiteral("Bolt"));
  ASSERT_EQ(batches.size(), 1);
  EXPECT_EQ(batches[0].totalQuantity, 4);
  EXPECT_EQ(batches[0].remainingQuantity, 0);
  EXPECT_EQ(item(QStringLiteral("Bolt")).quantity, 0);
}

// A quantity of 0 or less, or a name that is blank once trimmed, makes the call do nothing and
// raise no error. Values that are not finite are refused with an error instead, as the next test
// shows.
TEST_F(InventoryTest, RowsThatBringNoStockAndBlankCategories) {
  PurchaseLine zero = row(QStringLiteral("l1"), QStringLiteral("Bolt"), 0, 5);
  saveRow(zero);
  PurchaseLine negative = row(QStringLiteral("l2"), QStringLiteral("Bolt"), -3, 5);
  saveRow(negative);
  PurchaseLine blankName = row(QStringLiteral("l3"), QStringLiteral("   "), 3, 5);
  saveRow(blankName);
  // Both lists are checked because a skipped row must not leave an item without stock behind
  // either.
  EXPECT_TRUE(state().stockBatches().isEmpty());
  EXPECT_TRUE(state().items().isEmpty());

  // The spaces around the name are trimmed before it is stored on the item and the batch, and a
  // category of blanks falls back to General.
  PurchaseLine uncategorised = row(QStringLiteral("l4"), QStringLiteral("  Nut  "), 3, -2);
  uncategorised.category = QStringLiteral("  ");
  saveRow(uncategorised);
  EXPECT_EQ(item(QStringLiteral("Nut")).category, QStringLiteral("General"));
  EXPECT_EQ(item(QStringLiteral("Nut")).price, 0);  // a negative price counts as 0
  EXPECT_EQ(state().stockBatches().first().productName, QStringLiteral("Nut"));
}

// Covers bad numbers first, then missing permissions. Both must stop the call before it changes an
// item or submits a command.
TEST_F(InventoryTest, RefusalsComeBeforeAnyChange) {
  struct Case {
    double quantity;
    double price;
    std::optional<double> salePrice;
    QString message;
  };
  // Each case spoils one value and keeps the others valid, so the message shows which check
  // refused it.
  const QList<Case> cases{
      {std::nan(""), 5, std::nullopt, QStringLiteral("Quantity must be a finite number")},
      {3, INFINITY, std::nullopt, QStringLiteral("Price must be a finite number")},
      {3, 5, -INFINITY, QStringLiteral("Sale price must be a finite number")},
  };
  for (const Case& c : cases) {
    expectError<ArgumentError>(
        [&] {
          state().addOrUpdateItemFromPurchase({}, clock.current, QStringLiteral("l1"),
                                              QStringLiteral("Bolt"), c.price, kPurchase,
                                              c.quantity, c.salePrice);
        },
        c.message);
  }
  // No command was submitted for the three bad calls, so the number checks run ahead of the
  // submission.
  EXPECT_TRUE(engine.submitted.isEmpty());

  // inventory.update alone does not let a purchase row bring in stock. The message names
  // purchases.update, although another purchase key would do as well, as the end of this test
  // shows.
  permissions.granted = {QStringLiteral("inventory.update")};
  expectError<StateError>([&] { saveRow(row(QStringLiteral("l1"), QStringLiteral("Bolt"), 3, 5)); },
                          QStringLiteral("Permission denied: purchases.update"));
  expectError<StateError>(
      [&] {
        state().deleteBatchesForPurchaseRow(QStringLiteral("l1"), QStringLiteral("Bolt"),
                                            kPurchase);
      },
      QStringLiteral("Permission denied: purchases.update"));
  // No expense has the id "e". The permission error comes all the same, so the permission is
  // checked before the lookup, which skips unknown ids quietly.
  expectError<StateError>(
      [&] {
        state().restoreExpenseLines({{QStringLiteral("e"), 0}});
      },
      QStringLiteral("Permission denied: purchases.update"));
  EXPECT_TRUE(state().items().isEmpty());

  // Any one purchase key is enough.
  permissions.granted = {QStringLiteral("purchases.delete")};
  // The grant above replaced inventory.update too, so the row is saved on the strength of
  // purchases.delete alone.
  saveRow(row(QStringLiteral("l1"), QStringLiteral("Bolt"), 3, 5));
  EXPECT_EQ(item(QStringLiteral("Bolt")).quantity, 3);
}

// A legacy batch carries the bare purchase id as its source, with no line. A saved row takes over
// such a batch and writes its own line into the source id, so stock that is already counted is not
// added a second time.
TEST_F(InventoryTest, LegacyBatchesAreAdoptedOldestFirstOneForEachRow) {
  store().setScope(kOwner);
  // The newer batch is listed first, so that taking the first in the list cannot pass for taking
  // the oldest. The older one has 6 - 1 = 5 sold.
  QList<StockBatch> legacy{
      StockBatch{.ownerUid = kOwner,
                 .productName = QStringLiteral("Bolt"),
                 .totalQuantity = 4,
                 .remainingQuantity = 4,
                 .sourceId = kPurchase,
                 .createdAt = DateTime::local(2026, 3, 2, 9, 0)},
      StockBatch{.ownerUid = kOwner,
                 .productName = QStringLiteral("Bolt"),
                 .totalQuantity = 6,
                 .remainingQuantity = 1,
                 .sourceId = kPurchase,
                 .createdAt = DateTime::local(2026, 3, 1, 9, 0)},
  };
  store().upsertStockBatches(legacy);
  state().refreshLocalState();

  // Row l1 takes the batch of 1 March, found at index 1. With 6 in the row and 5 sold, 1 remains.
  saveRow(row(QStringLiteral("l1"), QStringLiteral("Bolt"), 6, 5));
  QList<StockBatch> live = liveBatchesOf(state().stockBatches(), QStringLiteral("Bolt"));
  ASSERT_EQ(live.size(), 2);  // no third batch beside the two
  EXPECT_EQ(live[1].sourceId, QStringLiteral("p-1::l1"));
  EXPECT_EQ(live[1].remainingQuantity, 1);  // its 5 sold stay sold
  // The other batch still has the bare purchase id, which leaves it free for the next row.
  EXPECT_EQ(live[0].sourceId, kPurchase);

  // Row l2 finds one legacy batch left and takes it. The item then holds 1 + 4 = 5.
  saveRow(row(QStringLiteral("l2"), QStringLiteral("Bolt"), 4, 5));
  live = liveBatchesOf(state().stockBatches(), QStringLiteral("Bolt"));
  ASSERT_EQ(live.size(), 2);
  EXPECT_EQ(live[0].sourceId, QStringLiteral("p-1::l2"));
  EXPECT_EQ(item(QStringLiteral("Bolt")).quantity, 5);
}

// Names are compared without case, blanks and punctuation, so all three spellings come down to
// "hexbolt". The error quotes the name of the held item and not the one typed.
TEST_F(InventoryTest, ManualItemsRefuseANameThatIsAlreadyAnItem) {
  state().createManualItem(Item{.name = QStringLiteral("Hex Bolt"), .quantity = 2, .price = 3});
  EXPECT_EQ(engine.kinds(), QStringList{QStringLiteral("inventory.item.create")});
  EXPECT_EQ(item(QStringLiteral("Hex Bolt")).quantity, 2);
  for (const char* name : {"hex bolt", " HEX-BOLT ", "hexbolt!"}) {
    expectError<ArgumentError>(
        [&] { state().createManualItem(Item{.name = QString::fromLatin1(name), .quantity = 1}); },
        QStringLiteral("Item \"Hex Bolt\" already exists"));
  }
  EXPECT_EQ(state().items().size(), 1);

  permissions.granted.clear();
  expectError<StateError>(
      [&] { state().createManualItem(Item{.name = QStringLiteral("Nut"), .quantity = 1}); },
      QStringLiteral("Permission denied: inventory.update"));
}

// Both rows feed the same item, 5 + 3 = 8. Deleting the batches of l1 takes away its 5 and must
// leave the 3 of l2.
TEST_F(InventoryTest, RowBatchesDeletedAndExpenseLinesBroughtBack) {
  saveRow(row(QStringLiteral("l1"), QStringLiteral("Bolt"), 5, 5));
  saveRow(row(QStringLiteral("l2"), QStringLiteral("Bolt"), 3, 5));
  state().deleteBatchesForPurchaseRow(QStringLiteral("l1"), QStringLiteral("Bolt"), kPurchase);
  EXPECT_EQ(liveBatchesOf(state().stockBatches(), QStringLiteral("Bolt")).size(), 1);
  EXPECT_EQ(item(QStringLiteral("Bolt")).quantity, 3);

  store().setScope(kOwner);
  FactoryExpense expense{
      .ownerUid = kOwner,
      .date = clock.current,
      .lines = {
          ExpenseLine{.name = QStringLiteral("Freight"), .expenseValue = 40, .deleted = true},
          ExpenseLine{.name = QStringLiteral("Loading"), .expenseValue = 10, .deleted = true}}};
  store().upsertFactoryExpense(expense);
  state().refreshLocalState();
  // Taken after the reload, so that a later difference comes from restoreExpenseLines itself.
  const qint64 version = state().expenseVersion.value();

  // An unknown expense and an index beyond the two lines are passed over without an error. As
  // nothing was restored, the version must not move.
  state().restoreExpenseLines({{QStringLiteral("unknown"), 0}, {expense.factoryExpenseId, 5}});
  EXPECT_TRUE(state().factoryExpenses()[0].lines[0].deleted);
  EXPECT_EQ(state().expenseVersion.value(), version);

  // Index 1 is the second line, Loading. Freight at index 0 stays deleted.
  state().restoreExpenseLines({{expense.factoryExpenseId, 1}});
  EXPECT_TRUE(state().factoryExpenses()[0].lines[0].deleted);
  EXPECT_FALSE(state().factoryExpenses()[0].lines[1].deleted);
  EXPECT_GT(state().expenseVersion.value(), version);
  // Shows that the restored line was stored as well as changed in memory.
  state().refreshLocalState();
  EXPECT_FALSE(state().factoryExpenses()[0].lines[1].deleted);
}

// Adds to the inventory fixture a purchase with a pending edit, its stock already moved to the
// edited rows and the first version kept as a snapshot.
class PurchaseRevertTest : public InventoryTest {
 protected:
  // The purchase as first saved (Bolt 5), then edited by staff into Bolt 8 and a new Nut 3.
  void SetUp() override {
    InventoryTest::SetUp();
    original = Purchase{.purchaseId = kPurchase,
                        .date = clock.current,
                        .partyName = QStringLiteral("Supplier"),
                        .partyId = QStringLiteral("party-1"),
                        .lines = {row(QStringLiteral("l1"), QStringLiteral("Bolt"), 5, 10)}};
    // Saving the purchase brings in no stock by itself; the saveRow call for its line does.
    state().addPurchase(original);
    saveRow(original.lines[0]);

    Purchase edited = state().purchases()[0];
    edited.lines = {row(QStringLiteral("l1"), QStringLiteral("Bolt"), 8, 10),
                    row(QStringLiteral("l2"), QStringLiteral("Nut"), 3, 2)};
    // The purchase id is unchanged, so this replaces the held purchase instead of adding a second.
    state().addPurchase(edited);
    for (const PurchaseLine& line : edited.lines) saveRow(line);
    Purchase pending = state().purchases()[0];
    // The refused revert below leaves this status at 2, and a successful one sets it to 0.
    pending.reviewStatus = 2;
    // The snapshot is the cloud map of the purchase as compact JSON. It holds the single row Bolt
    // 5, which is what the revert has to rebuild.
    pending.preEditSnapshotJson = QString::fromUtf8(
        QJsonDocument(CloudService::_purchaseToMap(original)).toJson(QJsonDocument::Compact));
    store().setScope(kOwner);
    store().upsertPurchase(pending);
    state().refreshLocalState();
  }
  Purchase original;
};

// The revert lowers Bolt from 8 to 5 in its one batch and takes away the Nut row together with its
// batch and item.
TEST_F(PurchaseRevertTest, RevertPutsTheStockBackWithTheRows) {
  ASSERT_EQ(item(QStringLiteral("Nut")).quantity, 3);
  state().revertPurchaseEdit(kPurchase);

  const Purchase& reverted = state().purchases()[0];
  EXPECT_EQ(reverted.lines.size(), 1);
  EXPECT_EQ(reverted.reviewStatus, 0);
  const QList<StockBatch> bolts = liveBatchesOf(state().stockBatches(), QStringLiteral("Bolt"));
  ASSERT_EQ(bolts.size(), 1);
  EXPECT_EQ(bolts[0].totalQuantity, 5);
  EXPECT_EQ(item(QStringLiteral("Bolt")).quantity, 5);
  EXPECT_TRUE(liveBatchesOf(state().stockBatches(), QStringLiteral("Nut")).isEmpty());
  EXPECT_LT(state()._findItemIndex(QStringLiteral("Nut")), 0);  // never sold: removed

  store().setScope(kOwner);
  state().refreshLocalState();
  EXPECT_EQ(item(QStringLiteral("Bolt")).quantity, 5);
  EXPECT_TRUE(liveBatchesOf(state().stockBatches(), QStringLiteral("Nut")).isEmpty());
}

// One Nut is sold, and the revert would remove the Nut row, so the whole revert is refused.
TEST_F(PurchaseRevertTest, RevertIsRefusedWhenARowToRemoveWasSold) {
  for (const StockBatch& batch : state().stockBatches()) {
    if (batch.productName == QStringLiteral("Nut")) sell(batch.batchId, 1);
  }
  const QList<StockBatch> batchesBefore = state().stockBatches();
  expectError<ArgumentError>([&] { state().revertPurchaseEdit(kPurchase); },
                             QStringLiteral("Items already sold, please delete sale rows first."));
  // Bolt was not sold and could have gone back to 5, but it stays at 8: a refusal leaves every row
  // as edited, not just the blocked one.
  EXPECT_EQ(state().purchases()[0].lines.size(), 2);
  EXPECT_EQ(state().purchases()[0].reviewStatus, 2);
  EXPECT_EQ(state().stockBatches().size(), batchesBefore.size());
  EXPECT_EQ(item(QStringLiteral("Bolt")).quantity, 8);

  // The Nut is still sold, yet the error is now the one about the owner, so the session is checked
  // before the stock.
  session.qrUser = true;
  expectError<StateError>([&] { state().revertPurchaseEdit(kPurchase); },
                          QStringLiteral("Only the owner can review pending changes."));
}
