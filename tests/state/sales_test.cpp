// Saving and deleting sales on the real store: permission and customer checks, which lines
// take stock, first-in-first-out over batches of several ages, movements, remembered prices,
// tax fields, and that a refused or failing save leaves memory and store as they were.
#include <gtest/gtest.h>

#include <cmath>

#include "state/sale_line_source.h"
#include "state/support/sale_book.h"
#include "state/support/state_fixture.h"

using namespace sale_book;

namespace {
// Makes writes to one table fail by adding triggers that raise an SQLite error. Both INSERT and
// UPDATE are covered, because a save may add a row or change one. ABORT undoes just the failing
// statement, so taking back the earlier writes of the same save is left to the code under test.
// The triggers stay until dropped by name, for example refuse_Sale_INSERT.
void refuseWrites(LocalDatabase& db, const QString& table) {
  for (const char* when : {"INSERT", "UPDATE"}) {
    db.database().execute(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON \"%1\" "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                              .arg(table, QString::fromLatin1(when)));
  }
}
}  // namespace

// Fixture for sales saved by the owner, where stock is taken at once instead of being reserved for
// a review. Each test starts from the same seeded book, which has 5 Nuts in batch n-1 and Bolts
// spread over several batches, so the numbers in the tests are worked out from those amounts.
class SalesTest : public StateTest {
 protected:
  // The reload has to follow the seeding, since the state works on the lists it last loaded from
  // the store.
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    grant({"sales.create", "sales.update", "sales.delete"});
    seed(store(), kOwner);
    state().refreshLocalState();
  }
  // Gives the sale as the state holds it now and throws when there is none. Tests that edit a sale
  // copy the result first and pass the copy to addSale.
  const Sale& saved(const QString& id) {
    const Sale* found = held(state(), id);
    if (!found) throw std::runtime_error("sale not held");
    return *found;
  }
};

// Runs each refused save against one pair of snapshots taken before the loop. Since no case may
// change anything, the same snapshots serve for all of them, and a case that leaked a change would
// also fail the ones after it.
TEST_F(SalesTest, RefusalsComeBeforeAnythingChanges) {
  struct Case {
    const char* name;
    // Puts the permissions into the state the case needs. It works on the shared fixture, so the
    // loop has to undo it after each case.
    std::function<void()> prepare;
    Sale sale;
    QString message;
    // Chooses the expected exception type: true for bad values in the sale itself, false for a
    // missing right, a missing sign-in or a customer that cannot be found.
    bool argumentError;
  };
  const auto nan = std::nan("");
  // A customer id of blanks counts as missing, which is an argument error, while an unknown id is
  // a state error. The id is trimmed before the lookup, so " cust-gone " is reported without its
  // blanks, and a deleted customer is treated as not found.
  QList<Case> cases{
      {"no create right", [&] { permissions.granted.remove(QStringLiteral("sales.create")); },
       sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("Bolt"), 1, 9)}),
       QStringLiteral("Permission denied: sales.create"), false},
      {"not signed in", [&] { permissions.authenticated = false; },
       sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("Bolt"), 1, 9)}),
       QStringLiteral("Authentication required."), false},
      {"blank customer", [] {},
       sale(QStringLiteral("s1"), QStringLiteral("  "), {line(QStringLiteral("Bolt"), 1, 9)}),
       QStringLiteral("Sale.customerId is required (ID-first)"), true},
      {"unknown customer", [] {},
       sale(QStringLiteral("s1"), QStringLiteral("nobody"), {line(QStringLiteral("Bolt"), 1, 9)}),
       QStringLiteral("Customer not found for id: nobody"), false},
      {"deleted customer", [] {},
       sale(QStringLiteral("s1"), QStringLiteral(" cust-gone "),
            {line(QStringLiteral("Bolt"), 1, 9)}),
       QStringLiteral("Customer not found for id: cust-gone"), false},
      {"quantity not a number", [] {},
       sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("Bolt"), nan, 9)}),
       QStringLiteral("Quantity must be a finite number"), true},
      {"rate infinite", [] {},
       sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("Bolt"), 1, INFINITY)}),
       QStringLiteral("Rate must be a finite number"), true},
  };
  Sale withBadPayment = sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("Bolt"), 1, 9)});
  withBadPayment.payments = {CustomerPayment{.amount = nan}};
  cases.append({"payment not a number", [] {}, withBadPayment,
                QStringLiteral("Amount must be a finite number"), true});

  const BookFigures heldBefore = BookFigures::held(state());
  const BookFigures storedBefore = BookFigures::stored(store());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of the rights, because the first case removes one and the following cases need it
    // back.
    const QSet<QString> granted = permissions.granted;
    c.prepare();
    if (c.argumentError) {
      expectError<ArgumentError>([&] { state().addSale(c.sale); }, c.message);
    } else {
      expectError<StateError>([&] { state().addSale(c.sale); }, c.message);
    }
    // Restored before the comparisons and the next case. Without this, later cases would stop at
    // the permission check and never reach the customer or number checks.
    permissions.granted = granted;
    permissions.authenticated = true;
    EXPECT_TRUE(BookFigures::held(state()) == heldBefore);
    EXPECT_TRUE(BookFigures::stored(store()) == storedBefore);
  }

  // A retail sale needs no customer record; an edit needs the update right.
  state().addSale(
      sale(QStringLiteral("r1"), QStringLiteral("RETAIL"), {line(QStringLiteral("Nut"), 1, 3)}));
  EXPECT_TRUE(saved(QStringLiteral("r1")).stockApplied);
  permissions.granted.remove(QStringLiteral("sales.update"));
  expectError<StateError>(
      [&] {
        state().addSale(sale(QStringLiteral("r1"), QStringLiteral("RETAIL"),
                             {line(QStringLiteral("Nut"), 2, 3)}));
      },
      QStringLiteral("Permission denied: sales.update"));
  // The refused edit asked for 2, so a quantity of 1 shows the held sale was not touched.
  EXPECT_EQ(saved(QStringLiteral("r1")).lines[0].quantity, 1);
}

// Follows a sale of 5 Bolts through the batches: b-old gives its 3, b-mid gives 2 of its 4, and
// each of these takings becomes an allocation on the line and a movement of its own. The two are
// tied together by the movement id.
TEST_F(SalesTest, StockComesFromTheOldestAllocatableBatchesWithAMovementEach) {
  const qint64 salesBefore = state().salesVersion.value();
  // The name is written in lower case, yet the line must be matched to the seeded Bolt and receive
  // its item id.
  Sale s = sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("bolt"), 5, 9)});
  state().addSale(s);

  const Sale& done = saved(QStringLiteral("s1"));
  EXPECT_TRUE(done.stockApplied);
  EXPECT_EQ(done.ownerUid, kOwner);
  ASSERT_EQ(done.lines[0].stockBatchAllocations.size(), 2);
  const StockBatchAllocation first = done.lines[0].stockBatchAllocations[0];
  const StockBatchAllocation second = done.lines[0].stockBatchAllocations[1];
  // The purchase waiting for deletion holds the oldest batch, and it is passed over.
  EXPECT_EQ(first.batchId, QStringLiteral("b-old"));
  EXPECT_EQ(first.quantity, 3);
  EXPECT_EQ(second.batchId, QStringLiteral("b-mid"));
  EXPECT_EQ(second.quantity, 2);
  EXPECT_EQ(done.lines[0].itemId, kBoltId);
  // Still 100, because a batch whose purchase awaits deletion must not be sold from even when it
  // is the oldest.
  EXPECT_EQ(remaining(state().stockBatches(), QStringLiteral("b-pending")), 100);
  EXPECT_EQ(remaining(state().stockBatches(), QStringLiteral("b-old")), 0);
  EXPECT_EQ(remaining(state().stockBatches(), QStringLiteral("b-mid")), 2);
  // The item had 117 and gave up 5, which leaves 112.
  EXPECT_EQ(itemQuantity(state(), kBoltId), 112);

  const QList<StockMovement> outs =
      movementsOf(state().stockMovements(), QStringLiteral("s1"), StockMovementType::stockOut);
  ASSERT_EQ(outs.size(), 2);
  // The allocation and its movement carry the same id. A later edit or delete depends on this link
  // to name the movement it reverses.
  EXPECT_EQ(outs[0].movementId, first.movementId);
  EXPECT_EQ(outs[0].relatedBatchId, QStringLiteral("b-old"));
  EXPECT_EQ(outs[0].sourceType, StockMovementSourceType::sale);
  EXPECT_EQ(outs[0].sourceLineId, saleLineSourceId(QStringLiteral("s1"), done.lines[0]));
  EXPECT_EQ(outs[0].unitCost, 5);
  EXPECT_EQ(outs[0].unitSalePrice, 9);
  EXPECT_EQ(outs[0].ownerUid, kOwner);
  // The movement's item id is empty although the line has one, so a movement is not to be looked
  // up by item id here.
  EXPECT_EQ(outs[0].itemId, QString());
  EXPECT_EQ(outs[1].quantity, 2);

  // Stored as held; an owner's save sends no command.
  store().setScope(kOwner);
  // The rest of b-mid is 4 - 2 = 2 in the store as well as in memory.
  EXPECT_EQ(remaining(store().loadStockBatches(), QStringLiteral("b-mid")), 2);
  EXPECT_EQ(store().loadStockMovements().size(), 2);
  const std::optional<Sale> stored = store().loadSaleBySaleId(QStringLiteral("s1"));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->stockApplied);
  EXPECT_EQ(stored->lines[0].stockBatchAllocations[0].movementId, first.movementId);
  EXPECT_TRUE(engine.submitted.isEmpty());
  EXPECT_GT(state().salesVersion.value(), salesBefore);
  // One save asks for one sync run.
  EXPECT_EQ(sync.started.size(), 1);
}

// A line takes stock when it is part of the inventory, saved and has a quantity above zero. The
// first three lines each break one of these conditions, so just the single Nut is taken and the
// Bolts stay at 117.
TEST_F(SalesTest, WhichLinesTakeStock) {
  SaleLine nonInventory = line(QStringLiteral("Bolt"), 1, 9);
  nonInventory.nonInventory = true;
  SaleLine unsaved = line(QStringLiteral("Bolt"), 1, 9);
  unsaved.isSaved = false;
  SaleLine zero = line(QStringLiteral("Bolt"), 0, 9);
  state().addSale(sale(QStringLiteral("s1"), kCustomer,
                       {nonInventory, unsaved, zero, line(QStringLiteral("Nut"), 1, 3)}));
  const Sale& done = saved(QStringLiteral("s1"));
  // The sale counts as applied even though three of its four lines took nothing.
  EXPECT_TRUE(done.stockApplied);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(done.lines[i].stockBatchAllocations.isEmpty()) << i;
  EXPECT_EQ(done.lines[3].stockBatchAllocations.size(), 1);
  EXPECT_EQ(itemQuantity(state(), kBoltId), 117);

  // An item nobody stocks: refused while independent sales are off, sold outside the
  // inventory while they are on.
  const Sale widget = sale(QStringLiteral("s2"), kCustomer, {line(QStringLiteral("Widget"), 2, 4)});
  expectError<ArgumentError>(
      [&] { state().addSale(widget); },
      QStringLiteral("Insufficient stock for \"Widget\": No stock available for \"Widget\""));
  // The refused sale must not remain in the held list.
  EXPECT_EQ(held(state(), QStringLiteral("s2")), nullptr);
  state().independentSalesNotifier.setValue(true);
  state().addSale(widget);
  // The state itself sets this flag when it finds no such item; the sale passed in did not have
  // it.
  EXPECT_TRUE(saved(QStringLiteral("s2")).lines[0].nonInventory);
  EXPECT_TRUE(saved(QStringLiteral("s2")).lines[0].stockBatchAllocations.isEmpty());
  // With independent sales on, a known item still takes stock.
  state().addSale(sale(QStringLiteral("s3"), kCustomer, {line(QStringLiteral("Nut"), 1, 3)}));
  EXPECT_FALSE(saved(QStringLiteral("s3")).lines[0].nonInventory);
  // Sales s1 and s3 took one Nut each, so 5 - 2 = 3 are left.
  EXPECT_EQ(itemQuantity(state(), kNutId), 3);
}

// An edit first returns the stock of the stored sale and then takes stock line by line, so a
// shortage on a late line comes after batches have already changed. The test checks that all of
// this is undone in memory and that the store never saw it.
TEST_F(SalesTest, AShortfallOnTheThirdLineRestoresEverythingAndStoresNothing) {
  state().addSale(sale(QStringLiteral("s1"), kCustomer,
                       {line(QStringLiteral("Bolt"), 2, 9), line(QStringLiteral("Nut"), 1, 3)}));
  const BookFigures heldBefore = BookFigures::held(state());
  const BookFigures storedBefore = BookFigures::stored(store());
  // A copy, since the comparison after the failed edit needs the old lines and movement ids.
  const Sale before = saved(QStringLiteral("s1"));
  const qint64 salesVersion = state().salesVersion.value();
  const double balance = state().customerBalance(kCustomer);

  // The edit gives back what the stored copy took, takes the first two lines and runs short on
  // the third.
  Sale edit = before;
  // After the return there are 5 Nuts: the second line takes 4 and 1 is left when the third asks
  // for 2, hence the amounts in the message. The 16 Bolts exceed what b-old and b-mid hold
  // together, 3 + 4 = 7, so several batches must be restored. The third line is on credit and
  // would raise the balance if it leaked.
  edit.lines = {line(QStringLiteral("Bolt"), 16, 9), line(QStringLiteral("Nut"), 4, 3),
                line(QStringLiteral("Nut"), 2, 3, true)};
  expectError<ArgumentError>(
      [&] { state().addSale(edit); },
      QStringLiteral("Insufficient stock for \"Nut\": Insufficient stock for \"Nut\". "
                     "Available: 1.00, Requested: 2.00"));
  EXPECT_TRUE(BookFigures::held(state()) == heldBefore);
  EXPECT_TRUE(BookFigures::stored(store()) == storedBefore);
  const Sale& after = saved(QStringLiteral("s1"));
  EXPECT_EQ(after.lines[0].quantity, 2);
  // The old movement id is still on the line, so the return of the old stock was undone too and
  // not just the new takings.
  EXPECT_EQ(after.lines[0].stockBatchAllocations[0].movementId,
            before.lines[0].stockBatchAllocations[0].movementId);
  EXPECT_EQ(after.updatedAt, before.updatedAt);
  EXPECT_EQ(state().salesVersion.value(), salesVersion);
  EXPECT_EQ(state().customerBalance(kCustomer), balance);

  // A new sale that runs short is not held at all.
  expectError<ArgumentError>(
      [&] {
        state().addSale(
            sale(QStringLiteral("s2"), kCustomer,
                 {line(QStringLiteral("Bolt"), 1, 9), line(QStringLiteral("Nut"), 9, 3)}));
      },
      QStringLiteral("Insufficient stock for \"Nut\": Insufficient stock for \"Nut\". "
                     "Available: 4.00, Requested: 9.00"));
  EXPECT_EQ(held(state(), QStringLiteral("s2")), nullptr);
  EXPECT_TRUE(BookFigures::held(state()) == heldBefore);
  // The next save still works on the restored book.
  state().addSale(sale(QStringLiteral("s2"), kCustomer, {line(QStringLiteral("Nut"), 4, 3)}));
  // The sale s1 keeps its 1 Nut and the new s2 takes the other 4. This works only if the failed
  // attempts gave back exactly what they took.
  EXPECT_EQ(itemQuantity(state(), kNutId), 0);
}

// The sale holds all 5 Nuts, so saving it again can succeed only when its own stock is returned
// before the new taking. If the order were reversed, the save would find 0 available and be
// refused.
TEST_F(SalesTest, AnUnchangedResaveSucceedsWithNoOtherStockLeft) {
  state().addSale(sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("Nut"), 5, 3)}));
  EXPECT_EQ(itemQuantity(state(), kNutId), 0);
  // Copied now, because the second save replaces the allocation and its movement id.
  const QString firstMovement =
      saved(QStringLiteral("s1")).lines[0].stockBatchAllocations[0].movementId;

  state().addSale(saved(QStringLiteral("s1")));
  const Sale& again = saved(QStringLiteral("s1"));
  EXPECT_EQ(remaining(state().stockBatches(), QStringLiteral("n-1")), 0);
  EXPECT_EQ(itemQuantity(state(), kNutId), 0);
  const QList<StockMovement> reversals =
      movementsOf(state().stockMovements(), QStringLiteral("s1"), StockMovementType::reversal);
  // The first movement stays in the list and is cancelled by one reversal that names it, so the
  // list then has two stock-out movements and one reversal.
  ASSERT_EQ(reversals.size(), 1);
  EXPECT_EQ(reversals[0].reversesMovementId, firstMovement);
  EXPECT_EQ(reversals[0].note,
            QStringLiteral("Sale edited; reversing previous stock-out movements"));
  const QList<StockMovement> outs =
      movementsOf(state().stockMovements(), QStringLiteral("s1"), StockMovementType::stockOut);
  ASSERT_EQ(outs.size(), 2);
  EXPECT_EQ(outs[1].movementId, again.lines[0].stockBatchAllocations[0].movementId);
  // The new taking gets a movement id of its own; reusing the old one would point at a movement
  // that has been reversed.
  EXPECT_NE(outs[1].movementId, firstMovement);
}

TEST_F(SalesTest, ALineRemovedInAnEditGivesItsStockBackOnce) {
  state().addSale(sale(QStringLiteral("s1"), kCustomer,
                       {line(QStringLiteral("Nut"), 2, 3), line(QStringLiteral("Bolt"), 1, 9)}));
  // The line is marked deleted and stays in the sale, as opposed to being dropped from the list.
  Sale edit = saved(QStringLiteral("s1"));
  edit.lines[0].deleted = true;
  state().addSale(edit);
  EXPECT_EQ(itemQuantity(state(), kNutId), 5);
  // Clearing the allocations is what prevents a second return: once they are gone, later edits and
  // the delete find nothing to give back for this line.
  EXPECT_TRUE(saved(QStringLiteral("s1")).lines[0].stockBatchAllocations.isEmpty());
  // Neither a second edit nor the delete gives the removed line's stock back again.
  state().addSale(saved(QStringLiteral("s1")));
  EXPECT_EQ(remaining(state().stockBatches(), QStringLiteral("n-1")), 5);
  state().deleteSale(QStringLiteral("s1"));
  EXPECT_EQ(remaining(state().stockBatches(), QStringLiteral("n-1")), 5);
  // The delete still returns the 1 Bolt of the remaining line, which brings the item back to 117.
  EXPECT_EQ(itemQuantity(state(), kBoltId), 117);
}

// Four lines leave one remembered price. Bolt and BOLT are the same item, so the later 12 replaces
// 10, while the line with rate 0 and the line outside the inventory are not remembered.
TEST_F(SalesTest, PricesAreRememberedPerCustomerAndItem) {
  SaleLine zeroRate = line(QStringLiteral("Nut"), 1, 0);
  SaleLine outside = line(QStringLiteral("Screw"), 1, 4);
  outside.nonInventory = true;
  state().addSale(sale(QStringLiteral("s1"), kCustomer,
                       {line(QStringLiteral("Bolt"), 1, 10), line(QStringLiteral("BOLT"), 1, 12),
                        zeroRate, outside}));
  ASSERT_EQ(state().customerItemPrices().size(), 1);
  const CustomerItemPrice& price = state().customerItemPrices()[0];
  // The id is built from owner, customer and item, so saving a new price for the same three
  // replaces the record and does not add another.
  EXPECT_EQ(price.priceId, LocalStorageService::customerItemPriceId(kOwner, kCustomer, kBoltId));
  EXPECT_EQ(price.price, 12);
  EXPECT_EQ(price.customerKey, kCustomer);
  EXPECT_EQ(price.itemKey, QStringLiteral("bolt"));
  EXPECT_EQ(state().customerItemPrice(kCustomer, kBoltId), 12);
  // No price is returned as an empty value and not as 0, so callers can tell it from a real
  // amount.
  EXPECT_EQ(state().customerItemPrice(kCustomer, kNutId), std::nullopt);
  EXPECT_EQ(store().loadCustomerItemPrices().size(), 1);

  // Quick sell remembers nothing; a retail sale files its price under "RETAIL".
  state().addSale(sale(QStringLiteral("s2"), kCustomer, {line(QStringLiteral("Bolt"), 1, 20)}),
                  false);
  // Still 12 although the last sale charged 20, because that sale was saved with the second
  // argument false.
  EXPECT_EQ(state().customerItemPrice(kCustomer, kBoltId), 12);
  state().addSale(
      sale(QStringLiteral("s3"), QStringLiteral("RETAIL"), {line(QStringLiteral("Nut"), 1, 3)}));
  EXPECT_EQ(state().customerItemPrice(QStringLiteral("RETAIL"), kNutId), 3);
}

TEST_F(SalesTest, TaxFieldsFollowTheLines) {
  // Stored with blanks around it to show that the number is trimmed before it is copied to a sale.
  store().saveUserSetting(kOwner, QStringLiteral("tax_registration_number"),
                          QStringLiteral(" TRN-9 "));
  struct Case {
    QList<double> percentages;
    QString ownNumber;
    double percentage;
    QString number;
  };
  // Lines without tax are ignored, so 17, 17 and 0 give 17, but 5 and 17 disagree and the sale
  // shows 0. A number set on the sale goes before the stored setting. When no line is taxed the
  // number is cleared, even one set on the sale.
  const QList<Case> cases{{{17, 17, 0}, QString(), 17, QStringLiteral("TRN-9")},
                          {{5, 17}, QString(), 0, QStringLiteral("TRN-9")},
                          {{5}, QStringLiteral(" OWN-1 "), 5, QStringLiteral("OWN-1")},
                          {{0, 0}, QStringLiteral("OWN-1"), 0, QString()}};
  int n = 0;
  for (const Case& c : cases) {
    QList<SaleLine> lines;
    for (double p : c.percentages) {
      SaleLine l = line(QStringLiteral("Bolt"), 1, 100);
      l.taxPercentage = p;
      lines.append(l);
    }
    const QString id = QStringLiteral("t%1").arg(++n);
    Sale s = sale(id, QStringLiteral("RETAIL"), lines);
    s.taxRegistrationNumber = c.ownNumber;
    state().addSale(s);
    const Sale& done = saved(id);
    EXPECT_EQ(done.taxPercentage, c.percentage) << n;
    EXPECT_EQ(done.taxRegistrationNumber, c.number) << n;
    double tax = 0;
    // Each line is one Bolt at 100, so its tax equals its percentage: the first case gives 17 + 17
    // + 0 = 34. The mixed case still totals 5 + 17 = 22 although its sale percentage is 0.
    for (double p : c.percentages) tax += 100 * p / 100;
    EXPECT_DOUBLE_EQ(done.taxAmount, tax) << n;
  }
}

// Breaks the save at two points, once at the movements and once at the sale row. The later failure
// matters because by then other rows have been written, so it passes only if the whole save is one
// unit in the store and memory is put back as well.
TEST_F(SalesTest, AStoreFailureMidSaveLeavesMemoryAndStoreAsBefore) {
  state().addSale(sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("Bolt"), 4, 9)}));
  Sale edit = saved(QStringLiteral("s1"));
  // The edit changes the quantity, adds an item and puts 6 x 9 = 54 on credit, so stock, lines and
  // balance would each show a change that was left behind.
  edit.lines = {line(QStringLiteral("Bolt"), 6, 9, true), line(QStringLiteral("Nut"), 2, 3)};
  // The movements are written in the middle of the save, the sale row last.
  for (const QString& table : {QStringLiteral("StockMovement"), QStringLiteral("Sale")}) {
    SCOPED_TRACE(table.toStdString());
    const BookFigures heldBefore = BookFigures::held(state());
    const BookFigures storedBefore = BookFigures::stored(store());
    const double balance = state().customerBalance(kCustomer);
    const qint64 items = state().itemsVersion.value();
    refuseWrites(db(), table);
    // What matters is that the save fails; the type of the storage error is not fixed here.
    EXPECT_ANY_THROW(state().addSale(edit));
    EXPECT_TRUE(BookFigures::held(state()) == heldBefore);
    EXPECT_TRUE(BookFigures::stored(store()) == storedBefore);
    EXPECT_EQ(state().customerBalance(kCustomer), balance);
    // The items version must stay as it was, since a raised version would announce a change that
    // was taken back.
    EXPECT_EQ(state().itemsVersion.value(), items);
    EXPECT_EQ(saved(QStringLiteral("s1")).lines.size(), 1);
    for (const char* when : {"INSERT", "UPDATE"}) {
      // Both triggers go before the next round, so that the second failure happens at the sale row
      // and nowhere earlier.
      db().database().execute(
          QStringLiteral("DROP TRIGGER refuse_%1_%2").arg(table, QString::fromLatin1(when)));
    }
  }
  // A new sale whose price memory cannot be stored is not held either.
  refuseWrites(db(), QStringLiteral("CustomerItemPrice"));
  EXPECT_ANY_THROW(
      state().addSale(sale(QStringLiteral("s2"), kCustomer, {line(QStringLiteral("Nut"), 1, 3)})));
  EXPECT_EQ(held(state(), QStringLiteral("s2")), nullptr);
  // The Nut taken for the failed sale is back in its batch, 5 again and not 4.
  EXPECT_EQ(remaining(state().stockBatches(), QStringLiteral("n-1")), 5);
  EXPECT_EQ(state().nextSaleNumber(), 2);
}

TEST_F(SalesTest, DeletingGivesTheStockBackAndMarksThePayments) {
  Sale s = sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("Bolt"), 5, 9, true)});
  s.payments = {CustomerPayment{.amount = 10}};
  state().addSale(s);
  // The sale is 5 x 9 = 45 on credit and 10 was paid, which leaves 35.
  EXPECT_EQ(state().customerBalance(kCustomer), 35);

  // The held sale is found by the trimmed id, while the command and its touched entry carry the id
  // exactly as it was passed in.
  state().deleteSale(QStringLiteral(" s1 "));
  ASSERT_EQ(engine.submitted.size(), 1);
  EXPECT_EQ(engine.submitted[0].kind, QStringLiteral("sale.delete"));
  EXPECT_EQ(engine.submitted[0].payload.value(QStringLiteral("saleId")).toString(),
            QStringLiteral(" s1 "));
  EXPECT_EQ(engine.submitted[0].touched, QStringList{QStringLiteral("sale: s1 ")});
  const Sale& gone = saved(QStringLiteral("s1"));
  EXPECT_TRUE(gone.deleted);
  EXPECT_FALSE(gone.stockApplied);
  EXPECT_TRUE(gone.payments[0].deleted);
  EXPECT_EQ(itemQuantity(state(), kBoltId), 117);
  EXPECT_EQ(remaining(state().stockBatches(), QStringLiteral("b-old")), 3);
  const QList<StockMovement> reversals =
      movementsOf(state().stockMovements(), QStringLiteral("s1"), StockMovementType::reversal);
  // The 5 Bolts came from two batches, 3 and 2, so there are two movements to reverse.
  ASSERT_EQ(reversals.size(), 2);
  EXPECT_EQ(reversals[0].note, QStringLiteral("Sale deleted; reversing stock-out movements"));
  // Both sides must go: if the payment of 10 still counted after its sale was deleted, the balance
  // would not come out at 0.
  EXPECT_EQ(state().customerBalance(kCustomer), 0);
  store().setScope(kOwner);
  EXPECT_TRUE(store().loadSaleBySaleId(QStringLiteral("s1"))->deleted);
  EXPECT_EQ(remaining(store().loadStockBatches(), QStringLiteral("b-mid")), 4);

  // Deleting again, or an unknown id, changes nothing but still needs the right.
  const BookFigures storedBefore = BookFigures::stored(store());
  state().deleteSale(QStringLiteral("s1"));
  state().deleteSale(QStringLiteral("nope"));
  EXPECT_TRUE(BookFigures::stored(store()) == storedBefore);
  permissions.granted.remove(QStringLiteral("sales.delete"));
  expectError<StateError>([&] { state().deleteSale(QStringLiteral("nope")); },
                          QStringLiteral("Permission denied: sales.delete"));
}

// An owner's save without lines deletes the sale at once and returns its 2 Nuts, where the same
// save by staff only asks for a review. A sale that is not held has nothing to delete, but the
// right is checked before that is found out.
TEST_F(SalesTest, SavingWithoutLinesDeletesTheSale) {
  state().addSale(sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("Nut"), 2, 3)}));
  Sale emptied = saved(QStringLiteral("s1"));
  emptied.lines.clear();
  state().addSale(emptied);
  EXPECT_TRUE(saved(QStringLiteral("s1")).deleted);
  EXPECT_EQ(itemQuantity(state(), kNutId), 5);
  // Not held: nothing stored, but the delete right is still asked for.
  permissions.granted.remove(QStringLiteral("sales.delete"));
  expectError<StateError>([&] { state().addSale(sale(QStringLiteral("s9"), kCustomer, {})); },
                          QStringLiteral("Permission denied: sales.delete"));
  EXPECT_EQ(held(state(), QStringLiteral("s9")), nullptr);
}

TEST_F(SalesTest, ReceiptNumbersSkipThoseOfLiveSales) {
  // The last argument is the receipt number. Taking 1 and 3 leaves a gap at 2.
  state().addSale(sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("Nut"), 1, 3)}, 1));
  state().addSale(sale(QStringLiteral("s2"), kCustomer, {line(QStringLiteral("Nut"), 1, 3)}, 3));
  // The gap is handed out first, and the second call skips the used 3 and gives 4. It moves on
  // although no sale was saved with 2, so two callers in a row do not receive the same number.
  EXPECT_EQ(state().nextSaleNumber(), 2);
  EXPECT_EQ(state().nextSaleNumber(), 4);
  // Moving a sale to another number frees its old one for the index too.
  Sale moved = saved(QStringLiteral("s2"));
  moved.receiptNo = 9;
  state().addSale(moved);
  ASSERT_TRUE(state().workingSet().salesByReceiptNo.contains(9));
  // The old entry must be removed when the number changes, or 3 would still lead to this sale.
  EXPECT_FALSE(state().workingSet().salesByReceiptNo.contains(3));
  EXPECT_EQ(state().checkCanDeleteCustomer(kCustomer),
            QStringLiteral("This customer has sales. Delete the sales first."));
  EXPECT_EQ(state().checkCanDeleteCustomer(kOtherCustomer), std::nullopt);
}

TEST_F(SalesTest, TheHeldActivityIndexFollowsSaleWrites) {
  // The index is kept between reads; each write must leave it as a fresh build would.
  const auto newestSale = [&]() -> QString {
    // An index entry holds a position in the sales list and not an id, so it is right only while
    // the index matches the current list. The front entry is the newest sale.
    const ActivityIndex& index = state().activityIndex();
    return index.sales.empty() ? QString() : state().sales().at(index.sales.front().record).saleId;
  };
  const auto fresh = [&] {
    // Builds a new index from the same lists and returns just its count of live entries, as the
    // measure for the index that is kept.
    return buildActivityIndex(state().purchases(), state().sales(), state().payments(),
                              state().customerPayments())
        .liveEntries;
  };
  // The result is not used. This first read makes the state build its index before any sale is
  // saved, so the saves below have to update an existing index.
  newestSale();
  SaleLine early = line(QStringLiteral("Nut"), 1, 3);
  SaleLine late = line(QStringLiteral("Nut"), 1, 3);
  // One minute later than the other line. The sale with the late line is saved first, so save
  // order and line order disagree, and s1 must still be the newest.
  late.dateTime = early.dateTime.addSeconds(60);
  state().addSale(sale(QStringLiteral("s1"), kCustomer, {late}, 1));
  state().addSale(sale(QStringLiteral("s2"), kCustomer, {early}, 2));
  EXPECT_EQ(newestSale(), QStringLiteral("s1"));
  EXPECT_EQ(state().activityIndex().liveEntries, fresh());

  Sale edited = saved(QStringLiteral("s2"));
  edited.lines.append(line(QStringLiteral("Nut"), 1, 3));
  // The added line is a minute later than the line of s1, which has to move s2 to the front.
  edited.lines.last().dateTime = late.dateTime.addSeconds(60);
  state().addSale(edited);
  EXPECT_EQ(newestSale(), QStringLiteral("s2")) << "a line added later makes its sale newest";
  EXPECT_EQ(state().activityIndex().liveEntries, fresh());

  // With s2 deleted, the index must fall back to s1 and drop the deleted sale from its live
  // entries.
  state().deleteSale(QStringLiteral("s2"));
  EXPECT_EQ(newestSale(), QStringLiteral("s1"));
  EXPECT_EQ(state().activityIndex().liveEntries, fresh());
}

TEST_F(SalesTest, ACustomersLiveSalesComeFromTheIndex) {
  // A retail sale stored without a customer id, as older files hold them.
  Sale blank = sale(QStringLiteral("r1"), QString(), {line(QStringLiteral("Nut"), 1, 3)}, 2);
  // This sale goes straight to the store, so the owner is set by hand where addSale would have
  // filled it in.
  blank.ownerUid = kOwner;
  blank.customerId.reset();
  store().upsertSale(blank);
  state().refreshLocalState();
  state().addSale(sale(QStringLiteral("a1"), kCustomer, {line(QStringLiteral("Nut"), 1, 3)}, 1));
  state().addSale(
      sale(QStringLiteral("r2"), QStringLiteral("RETAIL"), {line(QStringLiteral("Nut"), 1, 3)}, 3));
  state().addSale(sale(QStringLiteral("a2"), kCustomer, {line(QStringLiteral("Nut"), 1, 3)}, 4));
  state().deleteSale(QStringLiteral("a2"));
  // Collects the ids in the order the state returns them, so the comparisons below check the order
  // as well as the content.
  const auto ids = [&](const QString& key) {
    QStringList found;
    for (const Sale& s : state().liveSalesOfCustomer(key)) found << s.saleId;
    return found;
  };
  const struct {
    QString key;
    QStringList expected;
  } cases[] = {
      {kCustomer, {QStringLiteral("a1")}},  // the deleted a2 left out
      {QStringLiteral("  ") + kCustomer + QStringLiteral(" "), {QStringLiteral("a1")}},
      {QStringLiteral("RETAIL"), {QStringLiteral("r1"), QStringLiteral("r2")}},
      {QString(), {QStringLiteral("r1"), QStringLiteral("r2")}},  // blank is the retail key
      {QStringLiteral("nobody"), {}},
  };
  // Keys are trimmed before the lookup. RETAIL and a blank key give the same list, which includes
  // r1 although that sale has no customer id at all.
  for (const auto& c : cases) EXPECT_EQ(ids(c.key), c.expected) << c.key.toStdString();

  // A sale moved to another customer leaves the first one's list.
  Sale moved = saved(QStringLiteral("a1"));
  moved.customerId = QStringLiteral("RETAIL");
  state().addSale(moved);
  EXPECT_TRUE(ids(kCustomer).isEmpty());
  // The moved a1 joins r1 and r2, so the retail list has three sales.
  EXPECT_EQ(ids(QStringLiteral("RETAIL")).size(), 3);
}

// A load sizes the held lists with room to spare, so the save after it appends to the lists
// where they are instead of moving every held record into a larger buffer.
TEST_F(SalesTest, TheFirstSaveAfterALoadLeavesTheHeldListsInPlace) {
  // These two sales give the loads something to hold in each of the three lists that are checked.
  state().addSale(sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("Bolt"), 1, 9)}, 1));
  state().addSale(sale(QStringLiteral("s2"), kCustomer, {line(QStringLiteral("Nut"), 1, 3)}, 2));
  struct Load {
    const char* name;
    std::function<void()> run;
    QString customer;
  };
  // Each save files a price for a customer and item that had none, so every list grows.
  const QList<Load> loads{
      {"start-up load", [&] { state().initializeFromStorage(); }, kOtherCustomer},
      {"reload", [&] { state().refreshLocalState(); }, QStringLiteral("RETAIL")}};
  // Starts after the receipt numbers 1 and 2 used above and also forms the sale ids, so the two
  // rounds save s3 and s4.
  qint64 receiptNo = 3;
  for (const Load& load : loads) {
    SCOPED_TRACE(load.name);
    load.run();
    const qsizetype sales = state().sales().size();
    const qsizetype movements = state().stockMovements().size();
    const qsizetype prices = state().customerItemPrices().size();
    ASSERT_GE(sales, 2);
    // The buffer addresses are kept as plain pointers and are only compared, never read through.
    // constData is used because it does not detach the list, so taking the address cannot itself
    // move the buffer.
    const Sale* heldSales = state().sales().constData();
    const StockMovement* heldMovements = state().stockMovements().constData();
    const CustomerItemPrice* heldPrices = state().customerItemPrices().constData();

    state().addSale(sale(QStringLiteral("s%1").arg(receiptNo), load.customer,
                         {line(QStringLiteral("Bolt"), 1, 9)}, receiptNo));
    ++receiptNo;
    // The lists must really have grown, or equal addresses would prove nothing. The movements are
    // only required to increase, since one line may take from more than one batch.
    ASSERT_EQ(state().sales().size(), sales + 1);
    ASSERT_GT(state().stockMovements().size(), movements);
    ASSERT_EQ(state().customerItemPrices().size(), prices + 1);
    EXPECT_EQ(state().sales().constData(), heldSales);
    EXPECT_EQ(state().stockMovements().constData(), heldMovements);
    EXPECT_EQ(state().customerItemPrices().constData(), heldPrices);
  }
}

// A staff sale whose stock the cloud took reaches the owner's device with its allocations and
// the batches already lowered. The owner's edit gives that stock back before it takes the new
// lines' stock, so the sale is never taken twice on the device.
TEST_F(SalesTest, AnOwnersEditOfASaleTakenInTheCloudGivesItsStockBackFirst) {
  QList<StockBatch> batches = store().loadStockBatches();
  for (StockBatch& b : batches) {
    // The batch had 5 and the cloud sale took 3, so the device receives it with 2.
    if (b.batchId == QStringLiteral("n-1")) b.remainingQuantity = 2;
  }
  store().upsertStockBatches(batches);
  Sale fromCloud = sale(QStringLiteral("s-staff"), kCustomer, {line(QStringLiteral("Nut"), 3, 3)});
  // Only the cloud flag is set. The edit has to treat this like stock taken on the device when it
  // decides whether there is something to return.
  fromCloud.cloudStockApplied = true;
  fromCloud.lines[0].stockBatchAllocations = {
      StockBatchAllocation{.movementId = QStringLiteral("m-cloud"),
                           .batchId = QStringLiteral("n-1"),
                           .quantity = 3,
                           .costPrice = 2}};
  store().upsertSale(fromCloud);
  // Has the same movement id as the allocation above, so the reversal can name the movement it
  // cancels.
  StockMovement taken{.movementId = QStringLiteral("m-cloud"),
                      .productName = QStringLiteral("Nut"),
                      .type = StockMovementType::stockOut,
                      .sourceType = StockMovementSourceType::sale,
                      .sourceId = QStringLiteral("s-staff"),
                      .relatedBatchId = QStringLiteral("n-1"),
                      .quantity = 3,
                      .unitCost = 2};
  store().upsertStockMovement(taken);
  state().refreshLocalState();

  Sale edit = saved(QStringLiteral("s-staff"));
  // The edit asks for 4 while the batch shows 2, so it can succeed only after the 3 have been
  // returned.
  edit.lines[0].quantity = 4;
  state().addSale(edit);

  // The count is 2 + 3 = 5 after the return and 5 - 4 = 1 after the new taking.
  EXPECT_EQ(remaining(state().stockBatches(), QStringLiteral("n-1")), 1);
  // From here the device has taken the stock itself, so its own flag is set as well.
  EXPECT_TRUE(saved(QStringLiteral("s-staff")).stockApplied);
  const QList<StockMovement> reversals =
      movementsOf(state().stockMovements(), QStringLiteral("s-staff"), StockMovementType::reversal);
  ASSERT_EQ(reversals.size(), 1);
  EXPECT_EQ(reversals[0].reversesMovementId, QStringLiteral("m-cloud"));
}
