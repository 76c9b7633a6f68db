// Items kept by hand and purchases: stock through batches and movements, deletions with what
// hangs on them, refusals, all-or-nothing on a failing store, and the review gates.
#include <gtest/gtest.h>

#include <tuple>

#include "services/stock_batch_service.h"
#include "state/review_errors.h"
#include "state/sale_line_source.h"
#include "state/support/state_fixture.h"

namespace {
// Puts items and purchases through state() writes, then compares the held lists, the stored rows
// and the submitted commands with what they should be. Starting records come from the fixture's
// helpers, or go directly into store() and are picked up by refreshLocalState(). To see a write
// fail halfway, refuseWrites adds triggers that abort inserts and updates on one table: the write
// throws when it reaches that table, and what it had changed before must be undone in memory and
// in the store. Purchase tests use the same fixture under a second name.
void refuseWrites(LocalDatabase& db, const QString& table) {
  for (const char* when : {"INSERT", "UPDATE"}) {
    // Table and operation both go into the trigger's name, so a test can drop one of the two and
    // keep the other, or clear both and refuse the same table again.
    db.database().execute(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON \"%1\" "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                              .arg(table, QString::fromLatin1(when)));
  }
}

// Sums what remains in live batches under exactly this name. An item's own quantity is kept
// separately and can differ from this sum, so tests compare both.
double liveBatchSum(const QList<StockBatch>& batches, const QString& product) {
  double sum = 0;
  for (const StockBatch& b : batches) {
    if (!b.deleted && b.productName == product) sum += b.remainingQuantity;
  }
  return sum;
}

// A reversed movement still counts under its own type; its reversal is counted as a separate
// record.
int countOf(const QList<StockMovement>& movements, StockMovementType type) {
  int n = 0;
  for (const StockMovement& m : movements) n += m.type == type ? 1 : 0;
  return n;
}
}  // namespace

// Runs as the owner with the inventory and purchase keys. Tests that need a narrower session bind
// and grant again.
class ItemsTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    grant({"inventory.update", "inventory.adjust", "purchases.create", "purchases.update",
           "purchases.delete"});
  }
  // The name must belong to a held item, because _findItemIndex gives -1 for one it does not find.
  // The reference is into the held list, so read it again after a write.
  const Item& item(const QString& name) { return state().items()[state()._findItemIndex(name)]; }
  // The copy keeps the itemId, by which updateManualItem finds the record, and its category. Only
  // quantity and price can therefore differ from what is held.
  Item edited(const QString& name, double quantity, double price) {
    Item copy = item(name);
    copy.quantity = quantity;
    copy.price = price;
    return copy;
  }
  // Creates the item with its opening batch and stock-in, but submits no command, so
  // engine.kinds() afterwards shows just what the test itself did.
  void createItem(const QString& name, double quantity, double price) {
    state()._upsertManualItem(Item{.name = name,
                                   .category = QStringLiteral("Hardware"),
                                   .quantity = quantity,
                                   .price = price});
  }
  // A purchase from party-1 of rows (line id, product, quantity, price), each row's stock in,
  // as the purchase form saves it.
  void savePurchaseWithStock(const QString& purchaseId,
                             const QList<std::tuple<QString, QString, double, double>>& rows) {
    Purchase purchase{.purchaseId = purchaseId, .partyId = QStringLiteral("party-1")};
    for (const auto& [lineId, product, quantity, price] : rows) {
      purchase.lines.append(PurchaseLine(
          {.lineId = lineId, .product = product, .quantity = quantity, .price = price}));
    }
    // The purchase goes in first and its stock second, row by row: addPurchase alone creates no
    // batches.
    state().addPurchase(purchase);
    for (const PurchaseLine& line : purchase.lines) {
      state().addOrUpdateItemFromPurchase(
          QStringLiteral("Hardware"), DateTime::local(2026, 3, 1, 10, 0), line.lineId, line.product,
          line.price, purchaseId, line.quantity, std::nullopt);
    }
  }
};

// Takes Bolt from 5 to 8, down to 2, then saves it once more unchanged.
TEST_F(ItemsTest, RaisingAndCuttingGoThroughBatchesAndMovements) {
  createItem(QStringLiteral("Bolt"), 5, 10);
  state().updateManualItem(edited(QStringLiteral("Bolt"), 8, 10));
  EXPECT_EQ(item(QStringLiteral("Bolt")).quantity, 8);
  // The raise adds a second batch with the difference, 8 - 5 = 3, and leaves the first at 5.
  EXPECT_EQ(state().stockBatches().size(), 2);
  EXPECT_EQ(countOf(state().stockMovements(), StockMovementType::stockIn), 2);
  EXPECT_EQ(engine.kinds(), QStringList{QStringLiteral("inventory.item.update")});

  state().updateManualItem(edited(QStringLiteral("Bolt"), 2, 10));
  // A cut of 8 - 2 = 6 empties the batch of 5 and takes 1 from the batch of 3, which leaves 2.
  EXPECT_EQ(item(QStringLiteral("Bolt")).quantity, 2);
  EXPECT_EQ(liveBatchSum(state().stockBatches(), QStringLiteral("Bolt")), 2);
  // 6 taken from the oldest batch (5) and the next (1): one movement per batch touched.
  EXPECT_EQ(countOf(state().stockMovements(), StockMovementType::adjustmentOut), 2);
  // One entry for the raise and one for the cut; creating the item wrote none.
  EXPECT_EQ(state().itemEditHistory().size(), 2);

  state().updateManualItem(edited(QStringLiteral("Bolt"), 2, 10));
  EXPECT_EQ(state().itemEditHistory().size(), 2);  // nothing changed, no history
}

// Items named in Urdu (or any script) are told apart by their own letters: two names that share
// only their digits, or have no Latin letter at all, are separate items with separate stock.
TEST_F(ItemsTest, ItemsNamedInAnyScriptKeepTheirOwnItemAndStock) {
  const QStringList names = {QString::fromUtf8("چینی 1kg"), QString::fromUtf8("دال 1kg"),
                             QString::fromUtf8("چائے"), QString::fromUtf8("چاول"),
                             QString::fromUtf8("Сахар")};
  for (const QString& name : names) createItem(name, 10, 100);
  // Had two of the names been taken for the same item, fewer than five would be live here.
  int live = 0;
  for (const Item& held : state().items()) live += held.deleted ? 0 : 1;
  EXPECT_EQ(live, names.size());

  // Cutting each in turn touches only its own item and batches.
  for (qsizetype i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].toStdString());
    state().updateManualItem(edited(names[i], 7, 100));
    for (qsizetype j = 0; j < names.size(); ++j) {
      // After step i the names up to i have been cut to 7 and the later ones still hold 10. With i
      // = 1, names 0 and 1 are at 7 and names 2 to 4 at 10.
      const double expected = j <= i ? 7 : 10;
      // Looking the name up must lead back to the item with that very spelling and not to a
      // neighbour with the same key.
      EXPECT_EQ(item(names[j]).name, names[j]);
      EXPECT_EQ(item(names[j]).quantity, expected) << names[j].toStdString();
      EXPECT_EQ(liveBatchSum(state().stockBatches(), names[j]), expected) << names[j].toStdString();
    }
  }
  // Case, blanks and punctuation still do not make another item.
  EXPECT_EQ(AppState::_itemKey(QString::fromUtf8("  САХАР-")), AppState::_itemKey(names[4]));
  // The key is lower case without blanks and punctuation, but digits stay, so "Bolt-2" and
  // "Bolt-3" remain two items.
  EXPECT_EQ(AppState::_itemKey(QStringLiteral("Red Bolt-2")), QStringLiteral("redbolt2"));
}

// Each refused update must leave item, batches and version alone, whether it is stopped by a value
// check or by too little stock in the batches.
TEST_F(ItemsTest, ValidationAndFifoRefusalsChangeNothing) {
  createItem(QStringLiteral("Bolt"), 3, 10);
  const qint64 version = state().itemsVersion.value();
  expectError<ArgumentError>(
      [&] { state().updateManualItem(edited(QStringLiteral("Bolt"), -1, 10)); },
      QStringLiteral("Quantity must be greater than or equal to 0"));
  expectError<ArgumentError>(
      [&] { state().updateManualItem(edited(QStringLiteral("Bolt"), std::nan(""), 10)); },
      QStringLiteral("Quantity must be a finite number"));
  expectError<ArgumentError>(
      [&] { state().updateManualItem(edited(QStringLiteral("Bolt"), 3, INFINITY)); },
      QStringLiteral("Price must be a finite number"));
  // The item is looked up by id and not by name, so a changed id is refused although Bolt exists.
  Item unknown = edited(QStringLiteral("Bolt"), 1, 1);
  unknown.itemId = QStringLiteral("missing");
  expectError<ArgumentError>([&] { state().updateManualItem(unknown); },
                             QStringLiteral("Item not found"));

  // The batches hold 3, but the held quantity says 9: the cut cannot be covered.
  store().setScope(kOwner);
  {
    Item drifted = item(QStringLiteral("Bolt"));
    // Written past the normal update, which would have added a batch for the raise. The item now
    // says 9 while its batches still hold 3.
    drifted.quantity = 9;
    QList<Item> list{drifted};
    store().saveItems(list, true);
  }
  state().refreshLocalState();
  // consumeStock is run on a copy of the batches to learn its own error text for taking 5 out of
  // 3. The expected message is built from that, so this test does not repeat the wording.
  QList<StockBatch> probe = state().stockBatches();
  const QString fifoError = StockBatchService::instance()
                                .consumeStock(probe, QStringLiteral("Bolt"), 5)
                                .error.value_or(QString());
  // The cut from 9 to 4 asks the batches for 5, and the message gives that amount with one
  // decimal.
  expectError<StateError>(
      [&] { state().updateManualItem(edited(QStringLiteral("Bolt"), 4, 10)); },
      QStringLiteral("Could not reduce FIFO batches for \"Bolt\" by 5.0: ") + fifoError);
  // The 3 that could have been taken are still there: a cut that cannot be covered in full takes
  // nothing.
  EXPECT_EQ(liveBatchSum(state().stockBatches(), QStringLiteral("Bolt")), 3);
  EXPECT_GT(state().itemsVersion.value(), version);  // the reload moved it, the refusals did not
}

// A remembered customer price belongs to the old item price, so it is dropped when that price
// changes and kept when something else does.
TEST_F(ItemsTest, PriceChangeForgetsRememberedPricesCategoryChangeWritesNoHistory) {
  createItem(QStringLiteral("Bolt"), 1, 10);
  const QString itemId = item(QStringLiteral("Bolt")).itemId;
  QList<CustomerItemPrice> prices{CustomerItemPrice{
      .priceId = LocalStorageService::customerItemPriceId(kOwner, QStringLiteral("c1"), itemId),
      .ownerUid = kOwner,
      .customerKey = QStringLiteral("c1"),
      .itemId = itemId,
      .price = 12}};
  store().upsertCustomerItemPrices(prices);
  state().refreshLocalState();
  EXPECT_EQ(state().customerItemPrice(QStringLiteral("c1"), itemId), 12);

  // Quantity and price are left as they are, so the category is the one difference. It writes no
  // history and keeps the remembered 12.
  Item recategorised = item(QStringLiteral("Bolt"));
  recategorised.category = QStringLiteral("Fasteners");
  state().updateManualItem(recategorised);
  EXPECT_TRUE(state().itemEditHistory().isEmpty());
  EXPECT_EQ(state().customerItemPrice(QStringLiteral("c1"), itemId), 12);

  // Quantity stays at 1 and the price goes from 10 to 11. That alone is enough for a history entry
  // and for forgetting the customer's price.
  state().updateManualItem(edited(QStringLiteral("Bolt"), 1, 11));
  EXPECT_EQ(state().itemEditHistory().size(), 1);
  EXPECT_EQ(state().customerItemPrice(QStringLiteral("c1"), itemId), std::nullopt);
}

// Checks a cut and a delete that both fail on the movement they have to write. Memory and store
// must each look as before.
TEST_F(ItemsTest, AFailingStoreLeavesItemCutAndDeleteUndone) {
  createItem(QStringLiteral("Bolt"), 5, 10);
  const QList<StockBatch> batchesBefore = state().stockBatches();
  const qsizetype movementsBefore = state().stockMovements().size();
  const qint64 version = state().itemsVersion.value();
  // Put in place after createItem, which has to record its own stock-in.
  refuseWrites(db(), QStringLiteral("StockMovement"));

  EXPECT_ANY_THROW(state().updateManualItem(edited(QStringLiteral("Bolt"), 2, 10)));
  EXPECT_EQ(item(QStringLiteral("Bolt")).quantity, 5);
  EXPECT_EQ(liveBatchSum(state().stockBatches(), QStringLiteral("Bolt")), 5);
  EXPECT_EQ(state().stockMovements().size(), movementsBefore);
  // The store is read as well, because held lists that were put back do not prove that the batch
  // rows were rolled back.
  store().setScope(kOwner);
  EXPECT_EQ(liveBatchSum(store().loadStockBatches(), QStringLiteral("Bolt")), 5);

  // The delete reverses the manual stock-in, which the store now refuses.
  EXPECT_ANY_THROW(state().deleteItem(item(QStringLiteral("Bolt")).itemId));
  // The item must not be left marked as deleted although its batch is still there, nor the other
  // way round.
  EXPECT_FALSE(item(QStringLiteral("Bolt")).deleted);
  EXPECT_EQ(state().stockBatches().size(), batchesBefore.size());
  EXPECT_FALSE(state().stockBatches()[0].deleted);
  EXPECT_FALSE(store().loadItems().isEmpty());
  EXPECT_EQ(store().loadStockBatches().size(), 1);
  // Neither failed write may move the version, since the items did not change.
  EXPECT_EQ(state().itemsVersion.value(), version);
}

// Bolt is sold in two sales, once next to a Nut line and once alone. Deleting it must take out its
// own lines and their stock, and a whole sale only where no other line is left.
TEST_F(ItemsTest, DeletingAnItemUndoesOnlyTheLinesThatNamedIt) {
  createItem(QStringLiteral("Bolt"), 10, 5);
  const QString boltBatch = state().stockBatches()[0].batchId;
  const DateTime t1 = DateTime::local(2026, 3, 1, 10);
  const DateTime t2 = DateTime::local(2026, 3, 1, 11);
  // Sale A sells Bolt and Nut; sale B sells only Bolt.
  Sale a{.saleId = QStringLiteral("sale-a"), .ownerUid = kOwner, .receiptNo = 1};
  a.lines = {SaleLine{.itemName = QStringLiteral("Bolt"),
                      .quantity = 2,
                      .rate = 9,
                      .isSaved = true,
                      .dateTime = t1,
                      .stockBatchAllocations = {StockBatchAllocation{.batchId = boltBatch,
                                                                     .quantity = 2}}},
             SaleLine{.itemName = QStringLiteral("Nut"),
                      .quantity = 1,
                      .rate = 3,
                      .isSaved = true,
                      .dateTime = t2}};
  Sale b{.saleId = QStringLiteral("sale-b"), .ownerUid = kOwner, .receiptNo = 2};
  // The name differs from the item's in case and blanks, yet the line has to be recognised as
  // Bolt. Comparing the names exactly would leave this sale standing.
  b.lines = {SaleLine{.itemName = QStringLiteral(" bolt "),
                      .quantity = 1,
                      .rate = 9,
                      .isSaved = true,
                      .dateTime = t1}};
  // The payment is there to show that deleting sale B takes its payments along.
  b.payments = {CustomerPayment{.amount = 9}};
  store().upsertSale(a);
  store().upsertSale(b);
  // The line ids come from saleLineSourceId, which links a movement to its sale line. The order
  // matters below: index 0 is Bolt in sale A, 1 is Nut, 2 is Bolt in sale B.
  QList<StockMovement> movements{
      StockMovement{.productName = QStringLiteral("Bolt"),
                    .type = StockMovementType::stockOut,
                    .sourceType = StockMovementSourceType::sale,
                    .sourceId = a.saleId,
                    .sourceLineId = saleLineSourceId(a.saleId, a.lines[0]),
                    .quantity = 2},
      StockMovement{.productName = QStringLiteral("Nut"),
                    .type = StockMovementType::stockOut,
                    .sourceType = StockMovementSourceType::sale,
                    .sourceId = a.saleId,
                    .sourceLineId = saleLineSourceId(a.saleId, a.lines[1]),
                    .quantity = 1},
      StockMovement{.productName = QStringLiteral("Bolt"),
                    .type = StockMovementType::stockOut,
                    .sourceType = StockMovementSourceType::sale,
                    .sourceId = b.saleId,
                    .sourceLineId = saleLineSourceId(b.saleId, b.lines[0]),
                    .quantity = 1}};
  state()._recordStockMovements(movements);
  // The sales were written to the store directly, so the state has to reload before deleteItem can
  // see them.
  state().refreshLocalState();

  state().deleteItem(item(QStringLiteral("Bolt")).itemId);

  // Found through the id index, so the test does not depend on the order of the held sales.
  const Sale& saleA = state().sales()[state().workingSet().saleById[QStringLiteral("sale-a")]];
  const Sale& saleB = state().sales()[state().workingSet().saleById[QStringLiteral("sale-b")]];
  EXPECT_FALSE(saleA.deleted);
  EXPECT_TRUE(saleA.lines[0].deleted);
  EXPECT_FALSE(saleA.lines[1].deleted);
  // Its single line named Bolt, so nothing live would be left and the sale goes as a whole. Sale A
  // stays for its Nut.
  EXPECT_TRUE(saleB.deleted);
  EXPECT_TRUE(saleB.payments[0].deleted);
  // A reversal names the movement it cancels, so these ids tell which of the sales' stock-outs
  // were undone.
  QSet<QString> reversed;
  for (const StockMovement& m : state().stockMovements()) {
    if (m.type == StockMovementType::reversal) reversed.insert(m.reversesMovementId);
  }
  EXPECT_TRUE(reversed.contains(movements[0].movementId));
  EXPECT_FALSE(reversed.contains(movements[1].movementId));  // Nut stays sold
  EXPECT_TRUE(reversed.contains(movements[2].movementId));
  // The manual stock-in of the item is undone too; its batch is retired.
  EXPECT_EQ(liveBatchSum(state().stockBatches(), QStringLiteral("Bolt")), 0);
  EXPECT_TRUE(state().items()[0].deleted);
}

// An item with a source purchase belongs to that purchase. It can be neither deleted nor edited by
// hand, even by the owner with all the keys of this fixture.
TEST_F(ItemsTest, PurchaseManagedItemsAreRefused) {
  Item fromPurchase{.name = QStringLiteral("Pipe"), .sourcePurchaseId = QStringLiteral("p1")};
  store().setScope(kOwner);
  store().upsertItem(fromPurchase);
  state().refreshLocalState();
  expectError<StateError>(
      [&] { state().deleteItem(fromPurchase.itemId); },
      QStringLiteral("Purchase-created items cannot be deleted from the Item page"));
  expectError<StateError>(
      [&] { state().updateManualItem(edited(QStringLiteral("Pipe"), 1, 1)); },
      QStringLiteral("Purchase-created items cannot be edited from the Item page"));
}

// Goes through three sessions: staff on a record of someone else, staff on their own, and an owner
// whose permissions are not there yet.
TEST_F(ItemsTest, WriteGatesByCreatorAndSession) {
  store().setScope(kOwner);
  Item own{.name = QStringLiteral("Own"), .createdByUserId = kStaff};
  Item others{.name = QStringLiteral("Others"), .createdByUserId = QStringLiteral("someone")};
  store().upsertItem(own);
  store().upsertItem(others);
  // upsert stamps nobody outside a command; keep the creators we set.
  QList<Item> both{own, others};
  both[0].createdByUserId = kStaff;
  both[1].createdByUserId = QStringLiteral("someone");
  store().saveItems(both, true);
  // Staff get inventory.adjust alone. The items are stored before this, while the session is still
  // the owner's.
  bindStaff();
  grant({"inventory.adjust"});
  state().refreshLocalState();

  // The permission is there, so it is the creator of the record that decides. The error type is a
  // separate one for this case.
  expectError<ReviewOwnershipException>(
      [&] { state().deleteItem(others.itemId); },
      QStringLiteral(
          "You can only change item records you created. Ask an admin to modify this one."));
  // For staff a delete is a request. The second call finds the item already marked and is accepted
  // again, with a command of its own.
  state().deleteItem(own.itemId);
  state().deleteItem(own.itemId);
  EXPECT_EQ(engine.kinds(), (QStringList{QStringLiteral("inventory.item.review"),
                                         QStringLiteral("inventory.item.review")}));
  EXPECT_EQ(engine.submitted[0].payload,
            (QJsonObject{{QStringLiteral("action"), QStringLiteral("pendingDelete")},
                         {QStringLiteral("itemId"), own.itemId}}));
  // The item stays live and carries who asked for the deletion, so there is still a record for the
  // owner to decide on.
  const Item& marked = state().items()[state().workingSet().itemById[own.itemId]];
  EXPECT_EQ(marked.reviewStatus, 1);
  EXPECT_FALSE(marked.deleted);
  EXPECT_EQ(marked.pendingByUserId, kStaff);

  // Bringing the item back counts as a review decision, so even the staff member who asked for the
  // deletion cannot take it back this way.
  expectError<StateError>([&] { state().restoreItem(own.itemId); },
                          QStringLiteral("Only the owner can review pending changes."));

  permissions.authenticated = false;
  // An owner session whose permissions are not resolved yet.
  bindOwner();
  state().refreshLocalState();
  // The same item was refused to staff because of its creator. An owner passes that check, but is
  // stopped here for lack of authentication.
  expectError<StateError>([&] { state().deleteItem(others.itemId); },
                          QStringLiteral("Authentication required."));
}

// updateManualItem normally submits a command of its own. Called inside another mutation it must
// add its changes to that one, so a single command, the outer one, covers everything.
TEST_F(ItemsTest, ANestedWriteJoinsTheRunningCommand) {
  createItem(QStringLiteral("Bolt"), 1, 10);
  // Starts from an empty list, so the kinds checked below come from the mutation alone.
  engine.submitted.clear();
  const QString itemId = item(QStringLiteral("Bolt")).itemId;
  state()._submitBusinessMutation(
      [&] { state().updateManualItem(edited(QStringLiteral("Bolt"), 4, 10)); }, {},
      {QStringLiteral("outer")}, QStringLiteral("outer.kind"));
  EXPECT_EQ(engine.kinds(), QStringList{QStringLiteral("outer.kind")});
  EXPECT_EQ(item(QStringLiteral("Bolt")).quantity, 4);
  for (const StockMovement& m : state().stockMovements()) {
    // The raise from 1 to 4 brings in 3, which picks out its movement from the opening stock-in of
    // 1. It must carry a command id although the inner update submitted none.
    if (m.sourceId == itemId && m.quantity == 3) {
      EXPECT_FALSE(m.commandUuid.isEmpty());
    }
  }
}

using PurchasesTest = ItemsTest;

// Covers what addPurchase tidies up on the way in: the party id is trimmed, a party that does not
// exist is created, and paid amounts are cleaned up before they are summed.
TEST_F(PurchasesTest, SavingCreatesAMissingPartyAndCountsLivePayments) {
  Purchase purchase{.partyId = QStringLiteral("  party-9 ")};
  purchase.lines = {
      PurchaseLine(
          {.product = QStringLiteral("Bolt"), .quantity = 2, .price = 50, .paidAmount = 100}),
      PurchaseLine(
          {.product = QStringLiteral("Nut"), .quantity = 1, .price = 10, .paidAmount = -20}),
      PurchaseLine({.product = QStringLiteral("Gone"),
                    .quantity = 1,
                    .price = 10,
                    .paidAmount = 7,
                    .deleted = true})};
  state().addPurchase(purchase);
  ASSERT_EQ(state().purchases().size(), 1);
  const Purchase& saved = state().purchases()[0];
  // Just the first row counts: the -20 becomes 0 and the 7 sits on a deleted row, so 100 + 0 =
  // 100.
  EXPECT_EQ(saved.paidAmount, 100);
  EXPECT_EQ(saved.lines[1].paidAmount, 0);
  EXPECT_EQ(saved.partyId, QStringLiteral("party-9"));
  EXPECT_EQ(saved.partyName, QStringLiteral("Unknown Party"));
  ASSERT_EQ(state().parties().size(), 1);
  // The live rows cost 2 x 50 + 1 x 10 = 110, and with 100 paid the party is owed 10. The deleted
  // row adds neither cost nor payment.
  EXPECT_EQ(state().partyBalance(QStringLiteral("party-9")), 10);
  // The payload counts all rows, the deleted one included.
  EXPECT_EQ(engine.submitted[0].payload.value(QStringLiteral("lineCount")).toInt(), 3);

  // The id is trimmed before it is checked, so blanks count as missing. No placeholder party is
  // made up for it.
  Purchase blank{.partyId = QStringLiteral("   ")};
  expectError<ArgumentError>([&] { state().addPurchase(blank); },
                             QStringLiteral("PartyId missing. Please select a valid party."));
  Purchase notANumber{.partyId = QStringLiteral("p")};
  notANumber.lines = {PurchaseLine(
      {.product = QStringLiteral("X"), .quantity = 1, .price = 1, .paidAmount = std::nan("")})};
  expectError<ArgumentError>([&] { state().addPurchase(notANumber); },
                             QStringLiteral("Paid amount must be a finite number"));
  // Still the first purchase alone: the two refused ones were not added.
  EXPECT_EQ(state().purchases().size(), 1);
}

// Builds a purchase with all that can hang on it, namely a batch, an item with a price entry, a
// freight line, a movement and a sale. Deleting is refused while the sale is live and takes the
// rest along once it is gone.
TEST_F(PurchasesTest, DeletionRefusesSoldStockThenCascades) {
  const QString pid = QStringLiteral("pur-1");
  Purchase purchase{.purchaseId = pid, .partyId = QStringLiteral("party-1")};
  // The row is marked as being in the inventory, which the restore at the end of this test relies
  // on to revive its batch.
  purchase.lines = {PurchaseLine({.lineId = QStringLiteral("l1"),
                                  .product = QStringLiteral("Bolt"),
                                  .quantity = 4,
                                  .price = 5,
                                  .syncedToInventory = true})};
  state().addPurchase(purchase);
  // One of the 4 is gone, matching the sale below. The source id has the same purchase and line
  // form that saving a row gives it.
  StockBatch batch{.ownerUid = kOwner,
                   .productName = QStringLiteral("Bolt"),
                   .totalQuantity = 4,
                   .remainingQuantity = 3,
                   .sourceId = pid + QStringLiteral("::l1"),
                   .costPrice = 5};
  Item bolt{.ownerUid = kOwner,
            .name = QStringLiteral("Bolt"),
            .quantity = 3,
            .price = 5,
            .sourcePurchaseId = pid};
  // The entry names both purchase and line, so the deletion can tell it from prices that came with
  // other purchases.
  bolt.priceHistory = {ItemPriceEntry{
      .purchaseId = pid, .purchaseLineId = QStringLiteral("l1"), .price = 5, .quantity = 4}};
  FactoryExpense freight{.ownerUid = kOwner};
  // The expense is a separate record, linked to the purchase by row. The deletion has to follow
  // this link to retire the line.
  freight.lines = {ExpenseLine{.name = QStringLiteral("Freight"),
                               .expenseValue = 30,
                               .linkedPurchaseId = pid,
                               .linkedPurchaseLineId = QStringLiteral("l1")}};
  Sale sale{.saleId = QStringLiteral("s1"), .ownerUid = kOwner, .receiptNo = 1};
  sale.lines = {SaleLine{
      .itemName = QStringLiteral("Bolt"),
      .quantity = 1,
      .rate = 9,
      .isSaved = true,
      .stockBatchAllocations = {StockBatchAllocation{.batchId = batch.batchId, .quantity = 1}}}};
  // Everything is written directly, so the amounts and links are exactly those given here.
  store().setScope(kOwner);
  store().upsertStockBatch(batch);
  store().upsertItem(bolt);
  store().upsertFactoryExpense(freight);
  store().upsertSale(sale);
  QList<StockMovement> in{StockMovement{.productName = QStringLiteral("Bolt"),
                                        .sourceType = StockMovementSourceType::purchase,
                                        .sourceId = pid,
                                        .sourceLineId = QStringLiteral("l1"),
                                        .quantity = 4}};
  state()._recordStockMovements(in);
  state().refreshLocalState();

  expectError<ArgumentError>([&] { state().softDeletePurchase(pid); },
                             QStringLiteral("Items already sold, please delete sale rows first."));
  EXPECT_FALSE(state().purchases()[0].deleted);

  // Once the sale is gone the purchase goes with its batch, price entry, expense line and stock.
  sale.deleted = true;
  // The deleted flag on the sale is the one thing changed since the refusal. The batch row is not
  // raised back to 4.
  store().upsertSale(sale);
  state().refreshLocalState();
  state().softDeletePurchase(pid);
  EXPECT_TRUE(state().purchases()[0].deleted);
  EXPECT_TRUE(state().stockBatches()[0].deleted);
  // The item had its source and its one price entry from this purchase, so nothing keeps it alive.
  // It stays in the list, marked as deleted.
  ASSERT_EQ(state().items().size(), 1);
  EXPECT_TRUE(state().items()[0].deleted);
  EXPECT_TRUE(state().items()[0].priceHistory.isEmpty());
  EXPECT_TRUE(state().factoryExpenses()[0].lines[0].deleted);
  // One stock-in was recorded for the purchase, so one reversal undoes it.
  EXPECT_EQ(countOf(state().stockMovements(), StockMovementType::reversal), 1);

  // Restore revives the row's batch (the row is live and in the inventory).
  state().restorePurchase(pid);
  EXPECT_FALSE(state().stockBatches()[0].deleted);
}

// The delete fails when it marks the linked freight line. By then the purchase or its batch may
// already be changed, and both have to come back.
TEST_F(PurchasesTest, AFailingStoreLeavesAPurchaseDeleteUndone) {
  const QString pid = QStringLiteral("pur-2");
  Purchase purchase{.purchaseId = pid, .partyId = QStringLiteral("party-1")};
  purchase.lines = {PurchaseLine({.lineId = QStringLiteral("l1"),
                                  .product = QStringLiteral("Bolt"),
                                  .quantity = 2,
                                  .price = 5})};
  state().addPurchase(purchase);
  StockBatch batch{.ownerUid = kOwner,
                   .productName = QStringLiteral("Bolt"),
                   .totalQuantity = 2,
                   .remainingQuantity = 2,
                   .sourceId = pid + QStringLiteral("::l1")};
  store().setScope(kOwner);
  store().upsertStockBatch(batch);
  state().refreshLocalState();
  refuseWrites(db(), QStringLiteral("FactoryExpense"));
  FactoryExpense linked{.ownerUid = kOwner};
  linked.lines = {ExpenseLine{.name = QStringLiteral("Freight"),
                              .linkedPurchaseId = pid,
                              .linkedPurchaseLineId = QStringLiteral("l1")}};
  // The expense still has to be added, so inserts are let through again. Updates stay refused, and
  // marking the line as deleted is an update of the stored expense.
  db().database().execute(QStringLiteral("DROP TRIGGER refuse_FactoryExpense_INSERT"));
  store().upsertFactoryExpense(linked);
  state().refreshLocalState();

  EXPECT_ANY_THROW(state().softDeletePurchase(pid));
  EXPECT_FALSE(state().purchases()[0].deleted);
  EXPECT_FALSE(state().stockBatches()[0].deleted);
  EXPECT_FALSE(state().factoryExpenses()[0].lines[0].deleted);
  // The rows are read from the store too, to show that the failed delete left nothing half
  // written.
  EXPECT_FALSE(store().loadPurchases()[0].deleted);
  EXPECT_FALSE(store().loadStockBatches()[0].deleted);
}

// A failed purchase row's stock step puts back every held record it touched: the batch it added
// or changed, the movements, and the lists' lengths.
TEST_F(PurchasesTest, AFailingStoreLeavesAPurchaseRowsStockUndone) {
  const QString pid = QStringLiteral("pur-3");
  const DateTime when = DateTime::local(2026, 3, 1, 10, 0);
  // Nut is made by hand and Bolt comes from row l1, so the cases below can meet a held item with
  // and without a batch of the row.
  createItem(QStringLiteral("Nut"), 4, 3);
  state().addOrUpdateItemFromPurchase(QStringLiteral("Hardware"), when, QStringLiteral("l1"),
                                      QStringLiteral("Bolt"), 5, pid, 2, std::nullopt);
  struct Case {
    const char* what;
    QString lineId;
    QString product;
  };
  // The cases differ in what exists beforehand: neither item nor batch, the item alone, or both.
  // The undo has to remove what was added in the first two and put old values back in the third.
  const Case cases[] = {
      {"a new row of a new item", QStringLiteral("l2"), QStringLiteral("Washer")},
      {"a new row of a held item", QStringLiteral("l3"), QStringLiteral("Nut")},
      {"the row again, its batch changed in place", QStringLiteral("l1"), QStringLiteral("Bolt")},
  };
  // The item is written after the row's batch (and, for a row saved again, the reversal of its
  // earlier movement): refusing it fails the step with those changed.
  refuseWrites(db(), QStringLiteral("Item"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The copies are compared as a whole with the held lists afterwards, which catches a changed
    // field, an extra record or another order. A later change in the state's lists does not reach
    // them.
    const QList<Item> items = state().items();
    const QList<StockBatch> batches = state().stockBatches();
    const QList<StockMovement> movements = state().stockMovements();
    // The price of 7 and the quantity of 9 occur in no held record, so a value left behind would
    // show in the comparison.
    EXPECT_ANY_THROW(state().addOrUpdateItemFromPurchase(QStringLiteral("Hardware"), when, c.lineId,
                                                         c.product, 7, pid, 9, std::nullopt));
    EXPECT_EQ(state().items(), items);
    EXPECT_EQ(state().stockBatches(), batches);
    EXPECT_EQ(state().stockMovements(), movements);
    // A lookup by name must not find the washer either, so whatever it is based on was undone
    // along with the list.
    EXPECT_EQ(state()._findItemIndex(QStringLiteral("Washer")), -1);
    EXPECT_EQ(item(QStringLiteral("Bolt")).quantity, 2);
    EXPECT_EQ(item(QStringLiteral("Nut")).quantity, 4);
  }
}

// A write changes the held records it touches and copies no list of the book: the lists it
// changes in place, and those it does not touch, keep their storage.
TEST_F(PurchasesTest, AWriteCopiesNoHeldList) {
  const DateTime when = DateTime::local(2026, 3, 1, 10, 0);
  const QString pid = QStringLiteral("pur-4");
  createItem(QStringLiteral("Nut"), 4, 3);
  createItem(QStringLiteral("Washer"), 6, 2);
  savePurchaseWithStock(pid, {{QStringLiteral("l1"), QStringLiteral("Bolt"), 2, 5},
                              {QStringLiteral("l2"), QStringLiteral("Pin"), 3, 1}});
  // Takes the addresses of the lists' storage and not copies of the lists. QList shares its data,
  // so a copy kept here would itself force the next write to move the list to new storage.
  const auto storageOf = [this] {
    return QList<const void*>{state().items().constData(), state().stockBatches().constData(),
                              state().sales().constData()};
  };
  const auto liveStock = [this](const char* product) {
    return liveBatchSum(state().stockBatches(), QString::fromLatin1(product));
  };
  // done() confirms that the write had its effect. Unchanged storage would prove nothing if the
  // step had done nothing.
  struct Step {
    const char* what;
    std::function<void()> write;
    std::function<bool()> done;
  };
  // The steps run in order on one book and build on each other: the cut of Nut keeps the price 4
  // set just before, and Pin is already gone when the purchase is deleted. They change or retire
  // records and add no item or batch, since a growing list may have to move its storage.
  const Step steps[] = {
      {"a purchase row's stock saved again",
       [&] {
         // Row l1 goes from 2 to 3, which changes its batch in place.
         state().addOrUpdateItemFromPurchase(QStringLiteral("Hardware"), when, QStringLiteral("l1"),
                                             QStringLiteral("Bolt"), 6, pid, 3, std::nullopt);
       },
       [&] { return item(QStringLiteral("Bolt")).quantity == 3; }},
      {"an item's price edit",
       [&] { state().updateManualItem(edited(QStringLiteral("Nut"), 4, 4)); },
       [&] { return item(QStringLiteral("Nut")).price == 4; }},
      {"an item's quantity lowered by hand",
       [&] { state().updateManualItem(edited(QStringLiteral("Nut"), 1, 4)); },
       [&] { return liveStock("Nut") == 1; }},
      {"a purchase row's batches deleted",
       [&] {
         state().deleteBatchesForPurchaseRow(QStringLiteral("l2"), QStringLiteral("Pin"), pid);
       },
       [&] { return liveStock("Pin") == 0; }},
      {"an item deleted", [&] { state().deleteItem(item(QStringLiteral("Washer")).itemId); },
       [&] { return liveStock("Washer") == 0; }},
      {"a purchase deleted", [&] { state().softDeletePurchase(pid); },
       [&] { return liveStock("Bolt") == 0; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Taken anew for each step, so a failure points at the write that moved a list.
    const QList<const void*> before = storageOf();
    step.write();
    EXPECT_TRUE(step.done());
    EXPECT_EQ(storageOf(), before);
  }
}

// A write that fails at its last store write leaves every held batch as it was: those of the
// products it changed on the way, and all the others, which it never touched; the store keeps
// its rows too.
TEST_F(PurchasesTest, AFailingStoreLeavesEveryBatchAWriteTouchedAsItWas) {
  const QString pid = QStringLiteral("pur-6");
  createItem(QStringLiteral("Bolt"), 10, 5);
  createItem(QStringLiteral("Nut"), 4, 3);
  // Puts two more products in stock, so that for each write below there are batches it has no
  // business with.
  savePurchaseWithStock(pid, {{QStringLiteral("l1"), QStringLiteral("Washer"), 5, 2},
                              {QStringLiteral("l2"), QStringLiteral("Pin"), 3, 1}});
  // A sale took 2 Bolt from its batch: deleting Bolt gives them back, then retires the batch.
  StockBatch bolt = state().stockBatches()[0];
  // The test goes by position, as Bolt was created first. The check stops it should another batch
  // come first.
  ASSERT_EQ(bolt.productName, QStringLiteral("Bolt"));
  // 10 bought less the 2 of the sale below. The batch is lowered by hand because the sale goes
  // straight into the store.
  bolt.remainingQuantity = 8;
  Sale sale{.saleId = QStringLiteral("s1"), .ownerUid = kOwner, .receiptNo = 1};
  sale.lines = {SaleLine{
      .itemName = QStringLiteral("Bolt"),
      .quantity = 2,
      .rate = 9,
      .isSaved = true,
      .stockBatchAllocations = {StockBatchAllocation{.batchId = bolt.batchId, .quantity = 2}}}};
  store().setScope(kOwner);
  store().upsertStockBatch(bolt);
  store().upsertSale(sale);
  state().refreshLocalState();

  // refusedTable is the table whose refusal makes this write fail, after it has changed other
  // records on the way.
  struct Case {
    const char* what;
    const char* refusedTable;
    std::function<void()> write;
  };
  // The cases share one book. That works because each failed write must leave it as it was: Bolt
  // is still there after its delete has failed, and the purchase after its own.
  const Case cases[] = {
      {"an item with a sale deleted", "StockMovement",
       [&] { state().deleteItem(item(QStringLiteral("Bolt")).itemId); }},
      {"an item's quantity lowered by hand", "StockMovement",
       [&] { state().updateManualItem(edited(QStringLiteral("Nut"), 1, 3)); }},
      {"a purchase deleted", "StockMovement", [&] { state().softDeletePurchase(pid); }},
      {"a purchase row's batches deleted", "Item",
       [&] {
         // This one is made to fail at the item, whose quantity has to follow once the batches of
         // the row are gone.
         state().deleteBatchesForPurchaseRow(QStringLiteral("l2"), QStringLiteral("Pin"), pid);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString table = QString::fromLatin1(c.refusedTable);
    const QList<StockBatch> batches = state().stockBatches();
    // Compared apart from the held batches, as memory and store are put back by different means
    // and either could be left behind.
    const QList<StockBatch> stored = store().loadStockBatches();
    const QList<Sale> sales = state().sales();
    const QList<Item> items = state().items();
    // The snapshots are taken first, and the triggers touch no rows, so a difference later can
    // come from the write alone.
    refuseWrites(db(), table);
    EXPECT_ANY_THROW(c.write());
    EXPECT_EQ(state().stockBatches(), batches);
    EXPECT_EQ(state().sales(), sales);
    EXPECT_EQ(state().items(), items);
    EXPECT_EQ(store().loadStockBatches(), stored);
    // Without this the next case could fail at a table it was not meant to. It would also stop
    // refuseWrites itself, because StockMovement is used three times and a trigger name cannot be
    // created twice.
    for (const char* when : {"INSERT", "UPDATE"}) {
      db().database().execute(
          QStringLiteral("DROP TRIGGER refuse_%1_%2").arg(table, QString::fromLatin1(when)));
    }
  }
}
