// Code-login pending sales and reserved stock, the staff roads of saving and deleting, and the
// owner's review decisions on sales.
#include <gtest/gtest.h>

#include "state/review_errors.h"
#include "state/support/sale_book.h"
#include "state/support/state_fixture.h"

using namespace sale_book;

// Fixture that starts each test as the owner, over a seeded book and with the three sales rights
// granted. A test about staff first stores what it needs through seedSales, then calls bindStaff
// and reloads, so the sales are in place before the user changes. Later checks compare the held
// sale, the stored row and the commands handed to the fake engine.
class SaleReviewsTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    grant({"sales.create", "sales.update", "sales.delete"});
    // The book goes into the store first and the reload comes last, because the state holds what
    // it read at its latest load and would otherwise not know the seeded batches and customers.
    seed(store(), kOwner);
    state().refreshLocalState();
  }
  // Looks the sale up afresh on each call. A missing sale throws, which ends the test with an
  // error instead of a null read. The result refers to the sale the state holds, so copy it before
  // changing fields or when an old value is needed after a later save.
  const Sale& saved(const QString& id) {
    const Sale* found = held(state(), id);
    if (!found) throw std::runtime_error("sale not held");
    return *found;
  }
  // Stores sales as a sync would (creator and flags as given), then reloads.
  void seedSales(QList<Sale> sales) {
    // Writing straight to the store passes by addSale, so no right or owner is checked, no stock
    // is taken and no command is submitted. That is how a test gets flag combinations and creators
    // that the save road would refuse or overwrite.
    store().setScope(kOwner);
    store().upsertSales(sales);
    state().refreshLocalState();
  }
  // Works on its own copy and returns it, so the caller's sale stays as it was. The creator
  // decides who may change the sale: the default makes it the staff user's own, while another id
  // such as staff-9 makes it someone else's.
  static Sale byStaff(Sale s, const QString& creator = kStaff) {
    s.createdByUserId = creator;
    s.createdByDeviceName = QStringLiteral("Counter tablet");
    return s;
  }
};

TEST_F(SaleReviewsTest, AStaffSaveIsAPendingSaleThatTakesNoStock) {
  bindStaff();
  state().refreshLocalState();
  Sale s = sale(QStringLiteral("p1"), kCustomer, {line(QStringLiteral("Bolt"), 4, 9, true)});
  // The caller hands in an allocation of 4 from b-old. A pending sale must not keep it: the saved
  // line ends with no allocations and b-old still has its 3.
  s.lines[0].stockBatchAllocations = {
      StockBatchAllocation{.batchId = QStringLiteral("b-old"), .quantity = 4}};
  state().addSale(s);

  ASSERT_EQ(engine.submitted.size(), 1);
  const FakeEngine::Submitted& command = engine.submitted[0];
  EXPECT_EQ(command.kind, QStringLiteral("sale.save"));
  EXPECT_EQ(command.payload.value(QStringLiteral("operation")).toString(),
            QStringLiteral("create"));
  EXPECT_EQ(command.payload.value(QStringLiteral("sale_id")).toString(), QStringLiteral("p1"));
  // The touched list names both the sale and its customer, each as a kind, a colon and the id.
  EXPECT_EQ(command.touched,
            (QStringList{QStringLiteral("sale:p1"), QStringLiteral("customer:") + kCustomer}));
  // The engine asks for the sync run once the command's row has committed; the local step
  // asks for none of its own.
  EXPECT_TRUE(sync.started.isEmpty());
  const Sale& pending = saved(QStringLiteral("p1"));
  EXPECT_FALSE(pending.stockApplied);
  EXPECT_FALSE(pending.cloudStockApplied);
  EXPECT_TRUE(pending.lines[0].stockBatchAllocations.isEmpty());
  // The line is on credit, so its whole total of 4 x 9 = 36 counts as owed even though no stock
  // has moved yet.
  EXPECT_EQ(pending.pendingBalance, 36);
  EXPECT_EQ(remaining(state().stockBatches(), QStringLiteral("b-old")), 3);
  EXPECT_TRUE(state().stockMovements().isEmpty());
  EXPECT_TRUE(state().customerItemPrices().isEmpty());
  // The 4 Bolts are reserved instead of taken, and the lookup finds them under BOLT although the
  // line says Bolt.
  EXPECT_EQ(state().reservedQuantityForPendingSales(QStringLiteral("BOLT")), 4);
  store().setScope(kOwner);
  // Reads the row from the store, so a flag that was right in memory but stored differently would
  // show here.
  EXPECT_FALSE(store().loadSaleBySaleId(QStringLiteral("p1"))->stockApplied);
}

TEST_F(SaleReviewsTest, PendingSaleEditsAreRefusedWhenFinalMovedOrNotOwn) {
  Sale finalSale =
      byStaff(sale(QStringLiteral("f1"), kCustomer, {line(QStringLiteral("Nut"), 1, 3)}));
  // The cloud flag alone makes the sale final for staff; stockApplied is left as it was built.
  finalSale.cloudStockApplied = true;
  Sale own = byStaff(sale(QStringLiteral("o1"), kCustomer, {line(QStringLiteral("Nut"), 1, 3)}));
  Sale blank =
      byStaff(sale(QStringLiteral("b1"), QStringLiteral(" "), {line(QStringLiteral("Nut"), 1, 3)}));
  Sale other = byStaff(sale(QStringLiteral("x1"), kCustomer, {line(QStringLiteral("Nut"), 1, 3)}),
                       QStringLiteral("staff-9"));
  seedSales({finalSale, own, blank, other});
  bindStaff();
  state().refreshLocalState();
  // Taken after the seeding and before the first refusal, so a single comparison further down
  // covers all the refused edits.
  const BookFigures storedBefore = BookFigures::stored(store());

  // The first three refusals call the pending save directly to reach its own checks. The same
  // foreign sale sent through addSale below meets the ownership check first and fails with a
  // different exception type.
  expectError<StateError>([&] { state()._saveQrPendingSale(finalSale); },
                          QStringLiteral("This sale is already final and cannot be edited."));
  Sale moved = own;
  moved.customerId = kOtherCustomer;
  expectError<StateError>([&] { state()._saveQrPendingSale(moved); },
                          QStringLiteral("Sale customer scope cannot be changed."));
  expectError<StateError>([&] { state()._saveQrPendingSale(other); },
                          QStringLiteral("Sale belongs to another user."));
  // Through the save road another user's sale is refused before any command.
  try {
    // The failure after this call is needed because a save that returned normally would skip the
    // catch block and let the test pass.
    state().addSale(other);
    ADD_FAILURE() << "another user's sale was saved";
  } catch (const ReviewOwnershipException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("You can only change sale records you created. Ask an "
                                          "admin to modify this one."));
  }
  EXPECT_TRUE(engine.submitted.isEmpty());
  EXPECT_TRUE(BookFigures::stored(store()) == storedBefore);

  // A sale without a customer may be given one; an own edit arrives pending review.
  Sale named = blank;
  // The stored customer id is a single space, which counts as no customer. Filling it in is
  // therefore allowed, while moving o1 from one customer to another was refused above.
  named.customerId = kCustomer;
  state().addSale(named);
  EXPECT_EQ(saved(QStringLiteral("b1")).customerId, kCustomer);
  // Status 2 is a pending edit, the same value the pendingEdit action leads to in
  // ReviewTransitions.
  EXPECT_EQ(saved(QStringLiteral("b1")).reviewStatus, 2);
  EXPECT_EQ(saved(QStringLiteral("b1")).pendingByUserId, kStaff);
  EXPECT_EQ(saved(QStringLiteral("b1")).pendingByDeviceName, QStringLiteral("Counter tablet"));
  EXPECT_EQ(engine.submitted.last().payload.value(QStringLiteral("operation")).toString(),
            QStringLiteral("update"));
  // A second edit keeps the review block it has.
  clock.current = clock.current.addSeconds(60);
  // Copied before the save, after the clock has moved 60 seconds. If the second edit stamped the
  // review block again, the new time would differ from this copy.
  const std::optional<DateTime> firstPending = saved(QStringLiteral("b1")).pendingAt;
  state().addSale(saved(QStringLiteral("b1")));
  EXPECT_EQ(saved(QStringLiteral("b1")).pendingAt, firstPending);
  // The command carries the edit's own time, so the cloud's copy of the sale does not count as
  // newer than the edit.
  const QJsonObject sent = engine.submitted.last().payload.value(QStringLiteral("sale")).toObject();
  EXPECT_EQ(sent.value(QStringLiteral("updated_at")).toString(), clock.current.toCloudText());
}

// Reserved stock is the sum over lines of pending sales, matched by item name without regard to
// case, blanks or punctuation. The lines and sales that must be left out carry 7 or 9 each, more
// than the whole expected sum of 3.5, so counting one by mistake cannot go unnoticed.
TEST_F(SaleReviewsTest, ReservedQuantitiesCountOnlyLivePendingLines) {
  SaleLine deletedLine = line(QStringLiteral("Nut"), 7, 3);
  deletedLine.deleted = true;
  SaleLine unsaved = line(QStringLiteral("Nut"), 7, 3);
  unsaved.isSaved = false;
  // Of this sale 2 + 0.5 = 2.5 Nuts count, since n-u.t is the same name as Nut once punctuation is
  // dropped. The deleted, the unsaved and the zero line add nothing.
  Sale a = byStaff(
      sale(QStringLiteral("a"), kCustomer,
           {line(QStringLiteral("Nut"), 2, 3), line(QStringLiteral("n-u.t"), 0.5, 3), deletedLine,
            unsaved, line(QStringLiteral("Nut"), 0, 3), line(QStringLiteral("%%"), 3, 1)}));
  Sale b = byStaff(sale(QStringLiteral("b"), kCustomer, {line(QStringLiteral(" NUT "), 1, 3)}));
  Sale applied = byStaff(sale(QStringLiteral("c"), kCustomer, {line(QStringLiteral("Nut"), 9, 3)}));
  applied.stockApplied = true;
  Sale cloud = byStaff(sale(QStringLiteral("d"), kCustomer, {line(QStringLiteral("Nut"), 9, 3)}));
  cloud.cloudStockApplied = true;
  Sale gone = byStaff(sale(QStringLiteral("e"), kCustomer, {line(QStringLiteral("Nut"), 9, 3)}));
  gone.deleted = true;
  seedSales({a, b, applied, cloud, gone});

  // Sale a gives 2.5 and sale b gives 1, so 3.5 are reserved. The second argument names a sale to
  // leave out: without a 1 remains, without b 2.5 remains, and the id is trimmed before it is
  // compared.
  EXPECT_EQ(state().reservedQuantityForPendingSales(QStringLiteral("nut")), 3.5);
  EXPECT_EQ(state().reservedQuantityForPendingSales(QStringLiteral("Nut"), QStringLiteral("a")), 1);
  EXPECT_EQ(state().reservedQuantityForPendingSales(QStringLiteral("Nut"), QStringLiteral(" b ")),
            2.5);
  // A name made only of punctuation leaves nothing to match on, so the result is 0 although a
  // pending line with that very name holds 3.
  EXPECT_EQ(state().reservedQuantityForPendingSales(QStringLiteral("%%")), 0);
  EXPECT_EQ(state().reservedQuantityForPendingSales(QStringLiteral("Bolt")), 0);

  // The cache follows a new pending sale.
  bindStaff();
  state().refreshLocalState();
  state().addSale(sale(QStringLiteral("f"), kCustomer, {line(QStringLiteral("Nut"), 2, 3)}));
  // The 2 Nuts of the new sale come on top of the earlier 3.5.
  EXPECT_EQ(state().reservedQuantityForPendingSales(QStringLiteral("nut")), 5.5);
}

TEST_F(SaleReviewsTest, StaffDeletesAndEmptySavesAskTheOwner) {
  Sale own = byStaff(sale(QStringLiteral("o1"), kCustomer, {line(QStringLiteral("Nut"), 1, 3)}));
  Sale other = byStaff(sale(QStringLiteral("x1"), kCustomer, {line(QStringLiteral("Nut"), 1, 3)}),
                       QStringLiteral("staff-9"));
  seedSales({own, other});
  bindStaff();
  state().refreshLocalState();

  // Saving a sale with no lines means deleting it. For staff that becomes a request: the sale
  // stays, gets status 1 and names who asked, and the command is a review instead of a save.
  Sale emptied = own;
  emptied.lines.clear();
  state().addSale(emptied);
  ASSERT_EQ(engine.kinds(), QStringList{QStringLiteral("sale.review")});
  EXPECT_EQ(engine.submitted[0].payload.value(QStringLiteral("action")).toString(),
            QStringLiteral("pendingDelete"));
  EXPECT_FALSE(saved(QStringLiteral("o1")).deleted);
  EXPECT_EQ(saved(QStringLiteral("o1")).reviewStatus, 1);
  EXPECT_EQ(saved(QStringLiteral("o1")).pendingByUserId, kStaff);

  // Asking twice changes nothing more.
  const qint64 version = state().salesVersion.value();
  state().deleteSale(QStringLiteral("o1"));
  // The repeated request still submits a command, so there are two now, while the unchanged
  // version shows that the held sales were not written again.
  EXPECT_EQ(engine.kinds().size(), 2);
  EXPECT_EQ(state().salesVersion.value(), version);

  Sale otherEmptied = other;
  otherEmptied.lines.clear();
  // Emptying and deleting lead to the same ownership check, and the command count after both shows
  // that neither got as far as submitting.
  EXPECT_THROW(state().addSale(otherEmptied), ReviewOwnershipException);
  EXPECT_THROW(state().deleteSale(QStringLiteral("x1")), ReviewOwnershipException);
  EXPECT_EQ(engine.kinds().size(), 2);
  // Nothing held: only the right is checked.
  permissions.granted.remove(QStringLiteral("sales.delete"));
  expectError<StateError>([&] { state().addSale(sale(QStringLiteral("none"), kCustomer, {})); },
                          QStringLiteral("Permission denied: sales.delete"));
  EXPECT_EQ(engine.kinds().size(), 2);
}

// Each row gives a starting status, an action and the expected result: 0 is no review, 1 a pending
// delete and 2 a pending edit. Row i becomes sale r followed by i, so all sales are seeded in one
// load and the rows do not affect each other. Keep the row order, because the end of the test
// relies on r4 being the confirmed delete.
TEST_F(SaleReviewsTest, ReviewTransitions) {
  struct Case {
    const char* name;
    qint64 from;
    SaleReviewAction action;
    qint64 to;
    bool deleted;
  };
  const QList<Case> cases{
      {"0 to pending delete", 0, SaleReviewAction::pendingDelete, 1, false},
      {"0 to pending edit", 0, SaleReviewAction::pendingEdit, 2, false},
      {"pending delete to pending edit", 1, SaleReviewAction::pendingEdit, 2, false},
      {"pending edit to pending delete", 2, SaleReviewAction::pendingDelete, 1, false},
      {"pending delete confirmed", 1, SaleReviewAction::confirmDelete, 0, true},
      {"pending delete restored", 1, SaleReviewAction::restore, 0, false},
      {"pending edit confirmed", 2, SaleReviewAction::confirmEdit, 0, false},
      {"pending edit reverted", 2, SaleReviewAction::revert, 0, false},
  };
  QList<Sale> sales;
  for (int i = 0; i < cases.size(); ++i) {
    Sale s =
        byStaff(sale(QStringLiteral("r%1").arg(i), kCustomer, {line(QStringLiteral("Nut"), 1, 3)}));
    s.reviewStatus = cases[i].from;
    // A sale that starts under review needs its pending fields filled, or the later check that a
    // decision clears them would pass without proving anything.
    if (s.reviewStatus != 0) {
      s.pendingByUserId = kStaff;
      s.pendingAt = DateTime::local(2026, 3, 1);
      s.preEditSnapshotJson = QStringLiteral("{}");
    }
    s.payments = {CustomerPayment{.amount = 1}};
    sales.append(s);
  }
  seedSales(sales);
  for (int i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const QString id = QStringLiteral("r%1").arg(i);
    state().submitSaleReview(id, c.action);
    const Sale& after = saved(id);
    EXPECT_EQ(after.reviewStatus, c.to);
    EXPECT_EQ(after.deleted, c.deleted);
    // The payment follows the sale: it is marked deleted with a confirmed delete and left alone
    // otherwise. The line stays in the list in both cases.
    EXPECT_EQ(after.payments[0].deleted, c.deleted);
    EXPECT_EQ(after.lines.size(), 1);
    if (c.to == 0) {
      EXPECT_FALSE(after.pendingAt.has_value());
      EXPECT_FALSE(after.preEditSnapshotJson.has_value());
    }
    // Entering another pending status stamps the current time, so a sale seeded as pending since 1
    // March must not keep that date.
    if (c.from != c.to && c.to != 0) {
      EXPECT_EQ(after.pendingAt, clock.current);
    }
    EXPECT_EQ(engine.submitted.last().kind, QStringLiteral("sale.review"));
    store().setScope(kOwner);
    EXPECT_EQ(store().loadSaleBySaleId(id)->reviewStatus, c.to);
  }
  // A deleted sale takes no new pending status and nothing is stored.
  const qint64 version = state().salesVersion.value();
  // Row 4 was deleted by confirmDelete in the loop, which makes it the sale to try here.
  state().submitSaleReview(QStringLiteral("r4"), SaleReviewAction::pendingDelete);
  state().submitSaleReview(QStringLiteral("r4"), SaleReviewAction::pendingEdit);
  EXPECT_EQ(saved(QStringLiteral("r4")).reviewStatus, 0);
  EXPECT_EQ(state().salesVersion.value(), version);
}

TEST_F(SaleReviewsTest, OnlyTheOwnerDecides) {
  Sale own = byStaff(sale(QStringLiteral("o1"), kCustomer, {line(QStringLiteral("Nut"), 1, 3)}));
  own.reviewStatus = 2;
  seedSales({own});
  bindStaff();
  state().refreshLocalState();
  // The four decisions share one signature, so they can be called through member pointers. The
  // sale waits as an edit, yet the delete decisions too answer with the owner message.
  for (const auto decide : {&AppState::confirmSaleEdit, &AppState::confirmSaleDelete,
                            &AppState::restoreSale, &AppState::revertSaleEdit}) {
    expectError<StateError>([&] { (state().*decide)(QStringLiteral("o1")); },
                            QStringLiteral("Only the owner can review pending changes."));
  }
  EXPECT_TRUE(engine.submitted.isEmpty());
  EXPECT_EQ(saved(QStringLiteral("o1")).reviewStatus, 2);
}

TEST_F(SaleReviewsTest, ConfirmingADeleteGivesTheStockBack) {
  state().addSale(sale(QStringLiteral("s1"), kCustomer, {line(QStringLiteral("Nut"), 4, 3)}));
  // A copy of the saved sale keeps its allocations and its applied flag. Only the status is
  // changed before it is stored again, so the confirmation has real stock to give back.
  Sale marked = saved(QStringLiteral("s1"));
  marked.reviewStatus = 1;
  seedSales({marked});
  // The seeded 5 Nuts less the 4 sold leave 1, and the reload must not alter that.
  EXPECT_EQ(itemQuantity(state(), kNutId), 1);
  // The book also holds a purchase waiting for deletion; sales come first.
  EXPECT_EQ(state().pendingReviewCount(), 2);

  const QList<PendingReviewEntry> entries = state().allPendingReviews();
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0].entityLabel, QStringLiteral("Sale"));
  // A pending delete has no edit to undo, so this callback is empty and must be tested before it
  // is called.
  EXPECT_FALSE(entries[0].onRevertEdit);
  entries[0].onConfirm();

  const Sale& gone = saved(QStringLiteral("s1"));
  EXPECT_TRUE(gone.deleted);
  EXPECT_FALSE(gone.stockApplied);
  // The 4 sold Nuts return to the 1 left, and both the item and its batch n-1 show 5 again.
  EXPECT_EQ(itemQuantity(state(), kNutId), 5);
  EXPECT_EQ(remaining(state().stockBatches(), QStringLiteral("n-1")), 5);
  const QList<StockMovement> reversals =
      movementsOf(state().stockMovements(), QStringLiteral("s1"), StockMovementType::reversal);
  ASSERT_EQ(reversals.size(), 1);
  EXPECT_EQ(reversals[0].note, QStringLiteral("Sale deleted; reversing stock-out movements"));
  store().setScope(kOwner);
  EXPECT_EQ(remaining(store().loadStockBatches(), QStringLiteral("n-1")), 5);
  // The sale has left the list and the purchase still waits.
  EXPECT_EQ(state().pendingReviewCount(), 1);
}
