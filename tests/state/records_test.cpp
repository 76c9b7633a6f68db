// Expenses, payments, customers, the pending-review list, balances and the staff queries.
#include <gtest/gtest.h>

#include "state/review_errors.h"
#include "state/support/state_fixture.h"
#include "support/scoped_time_zone.h"

// Starts each test as the owner. Tests about staff seed their records first, then switch with
// bindStaff and refresh, so that the state is loaded again for the new user.
class RecordsTest : public StateTest {
 protected:
  // The store's scope is set here as well because tests read the store directly, not just through
  // the state.
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    grant({"expenses.create", "expenses.delete", "payments.delete", "customers.delete",
           "customer_payments.create"});
    store().setScope(kOwner);
  }
  // Stores records as another device or a sync would, then reloads the working set.
  template <class Put>
  void seed(Put put) {
    // The scope comes first so that the records are filed under the owner, and the refresh last,
    // because the state does not see direct writes to the store until it reloads.
    store().setScope(kOwner);
    put();
    state().refreshLocalState();
  }
};

TEST_F(RecordsTest, ExpensesSaveDeleteAndStaffPendingRules) {
  FactoryExpense expense{.factoryExpenseId = QStringLiteral("e1")};
  expense.lines = {ExpenseLine{.name = QStringLiteral("Rent"), .expenseValue = 100}};
  state().addFactoryExpense(expense);
  expense.lines.append(ExpenseLine{.name = QStringLiteral("Tea")});
  // The same id is saved twice, so the second save must replace the first: one sheet with two
  // lines, not two sheets.
  state().addFactoryExpense(expense);
  ASSERT_EQ(state().factoryExpenses().size(), 1);
  EXPECT_EQ(store().loadFactoryExpenses()[0].lines.size(), 2);
  // A NaN would spread into every sum it enters, so the save has to refuse it.
  expense.lines[0].expenseValue = std::nan("");
  expectError<ArgumentError>([&] { state().addFactoryExpense(expense); },
                             QStringLiteral("Expense value must be a finite number"));

  // A staff member's own expense that waits for a delete review keeps that status on a save.
  seed([&] {
    FactoryExpense own{.factoryExpenseId = QStringLiteral("e2"),
                       .createdByUserId = kStaff,
                       .reviewStatus = 1,
                       .pendingAt = DateTime::local(2026, 3, 1)};
    QList<FactoryExpense> list{own};
    store().saveFactoryExpenses(list);
  });
  bindStaff();
  grant({"expenses.create"});
  state().refreshLocalState();
  // Looks the expense up anew on each call, so the checks see the state after the latest save. It
  // throws when the expense is missing because a reference cannot stand for nothing.
  const auto e2 = [&]() -> const FactoryExpense& {
    for (const FactoryExpense& e : state().factoryExpenses()) {
      if (e.factoryExpenseId == QStringLiteral("e2")) return e;
    }
    throw std::runtime_error("e2 not held");
  };
  FactoryExpense again = e2();
  // The caller tries to clear the status. The save must keep the held status 1 and its pending
  // date, or staff could withdraw a delete review just by saving.
  again.reviewStatus = 0;
  state().addFactoryExpense(again);
  EXPECT_EQ(e2().reviewStatus, 1);
  EXPECT_EQ(e2().pendingAt, DateTime::local(2026, 3, 1));
  // Already pending delete: the review command travels but changes nothing here.
  state().deleteFactoryExpense(QStringLiteral("e2"));
  EXPECT_EQ(engine.kinds(), QStringList{QStringLiteral("expense.review")});
  EXPECT_EQ(e2().reviewStatus, 1);
  EXPECT_FALSE(e2().deleted);
}

TEST_F(RecordsTest, PartyPaymentDeleteUpdatesTheStoredBalanceRestoreDoesNot) {
  seed([&] {
    Party party{.partyId = QStringLiteral("p1"), .name = QStringLiteral("Ali")};
    store().upsertParty(party);
    Purchase purchase{.partyId = QStringLiteral("p1")};
    // 10 x 5 less the 20 paid on the line leaves 30, and the separate payment of 10 brings it to
    // 20. That payment counts even with review status 2.
    purchase.lines = {PurchaseLine({.quantity = 10, .price = 5, .paidAmount = 20})};
    store().upsertPurchase(purchase);
    Payment payment{.paymentId = QStringLiteral("pay1"),
                    .partyId = QStringLiteral("p1"),
                    .amount = 10,
                    .reviewStatus = 2};
    store().upsertPayment(payment);
  });
  EXPECT_EQ(state().partyBalance(QStringLiteral("p1")), 20);
  // Spaces around the id are ignored, so a padded id finds the same balance.
  EXPECT_EQ(state().partyBalance(QStringLiteral(" p1 ")), 20);
  state().deletePaymentById(QStringLiteral("pay1"));
  EXPECT_EQ(engine.submitted.last().payload.value(QStringLiteral("paymentId")).toString(),
            QStringLiteral("pay1"));
  // Without the payment of 10 the party owes 30 again. The next check reads the balance kept in
  // the store, which has to move together with the one in memory.
  EXPECT_EQ(state().partyBalance(QStringLiteral("p1")), 30);
  EXPECT_EQ(store().loadPartyBalances().value(QStringLiteral("p1")), 30);
}

TEST_F(RecordsTest, BalanceRulesForPendingRecordsAndCustomerKeys) {
  seed([&] {
    // A party with review status 1 shows a balance of 0, although its purchase of 100 has no
    // pending status itself.
    Party pending{.partyId = QStringLiteral("gone"), .reviewStatus = 1};
    store().upsertParty(pending);
    Purchase ofPending{.partyId = QStringLiteral("gone")};
    ofPending.lines = {PurchaseLine({.quantity = 1, .price = 100})};
    store().upsertPurchase(ofPending);
    // Here the purchase is the pending record: its 100 must not show up in the balance of p2.
    Purchase pendingDelete{.partyId = QStringLiteral("p2"), .reviewStatus = 1};
    pendingDelete.lines = {PurchaseLine({.quantity = 1, .price = 100})};
    store().upsertPurchase(pendingDelete);
    // The sale is filed under a padded id and the later payment under the plain one. Both have to
    // land on the key c1.
    Sale credit{.customerId = QStringLiteral(" c1 ")};
    // Just the loan line is owed: 2 x 50 plus 10 percent tax is 110. The 999 line is no loan and
    // adds nothing.
    credit.lines = {SaleLine{.quantity = 2, .rate = 50, .isLoan = true, .taxPercentage = 10},
                    SaleLine{.quantity = 1, .rate = 999, .isLoan = false}};
    credit.payments = {CustomerPayment{.amount = 30}};
    store().upsertSale(credit);
    // A sale without a customer is counted under the key RETAIL, so its loan line of 1 x 40
    // appears there.
    Sale retail{.customerId = std::nullopt};
    retail.lines = {SaleLine{.quantity = 1, .rate = 40, .isLoan = true}};
    store().upsertSale(retail);
    store().upsertCustomerPaymentEntry(
        CustomerPayment{.customerId = QStringLiteral("c1"), .amount = 5});
  });
  EXPECT_EQ(state().partyBalance(QStringLiteral("gone")), 0);
  // The local computation is asked directly too, so that it and partyBalance agree on the pending
  // party.
  EXPECT_EQ(state()._computeLocalBalance(QStringLiteral("gone")), 0);
  EXPECT_EQ(state().partyBalance(QStringLiteral("p2")), 0);
  // 2 x 50 + 10 tax - 30 paid with the sale - 5 paid later, filed under the trimmed id.
  EXPECT_EQ(state().customerBalance(QStringLiteral("c1")), 75);
  EXPECT_EQ(state().customerBalance(QStringLiteral("RETAIL")), 40);
  EXPECT_EQ(state().customerBalance(QStringLiteral("  ")), 0);
}

TEST_F(RecordsTest, CustomerDeletionRefusalsAndCascade) {
  seed([&] {
    Customer agent{
        .customerId = QStringLiteral("agent"), .name = QStringLiteral("Agent"), .isRetail = true};
    // Bilal and Asad share one creation time and Bilal is stored first, so the expected order
    // Asad, Bilal can come neither from the time nor from the order of storing.
    Customer b{.customerId = QStringLiteral("b"),
               .name = QStringLiteral("Bilal"),
               .agentId = QStringLiteral("agent"),
               .createdAt = DateTime::local(2026, 1, 1)};
    Customer a{.customerId = QStringLiteral("a"),
               .name = QStringLiteral("Asad"),
               .agentId = QStringLiteral("agent"),
               .createdAt = DateTime::local(2026, 1, 1)};
    Customer sold{.customerId = QStringLiteral("sold"), .name = QStringLiteral("Sold")};
    for (Customer* c : {&agent, &b, &a, &sold}) store().upsertCustomer(*c);
    // The sale waits for a review, yet it still blocks the deletion of its customer, since a
    // pending sale may be restored later.
    Sale sale{.customerId = QStringLiteral("sold"), .reviewStatus = 1};
    store().upsertSale(sale);
    store().upsertCustomerPaymentEntry(
        CustomerPayment{.customerId = QStringLiteral("a"), .amount = 3});
  });
  QStringList names;
  for (const Customer& c : state().getAgentCustomers(QStringLiteral("agent"))) names.append(c.name);
  EXPECT_EQ(names, (QStringList{QStringLiteral("Asad"), QStringLiteral("Bilal")}));
  EXPECT_EQ(state().agentNameForCustomer(QStringLiteral("a")), QStringLiteral("Agent"));
  expectError<ArgumentError>([&] { state().deleteCustomerCascade(QStringLiteral("sold")); },
                             QStringLiteral("This customer has sales. Delete the sales first."));
  expectError<ArgumentError>(
      [&] { state().deleteCustomerCascade(QStringLiteral("agent")); },
      QStringLiteral("This agent still has customers assigned. Reassign them first."));

  // The padded id finds customer a, while the command carries the id just as it was passed in,
  // spaces included.
  state().deleteCustomerCascade(QStringLiteral(" a "));
  EXPECT_EQ(engine.submitted.last().payload,
            (QJsonObject{{QStringLiteral("customerId"), QStringLiteral(" a ")},
                         {QStringLiteral("forceCascade"), false}}));
  // The customer's payment of 3 goes with the customer, even though forceCascade is false in the
  // command.
  EXPECT_TRUE(state().customerPayments()[0].deleted);
  EXPECT_EQ(state().agentNameForCustomer(QStringLiteral("a")), std::nullopt);
}

TEST_F(RecordsTest, SaleNumbersSkipLiveReceipts) {
  seed([&] {
    // The gap at 3 is left open: the next number follows the highest receipt, 4 + 1 = 5, and does
    // not fill holes.
    for (qint64 n : {1, 2, 4}) {
      Sale sale{.receiptNo = n};
      store().upsertSale(sale);
    }
  });
  // With the caches cleared before the reload, the next number has to be worked out from the
  // stored sales.
  state().clearAllCaches();
  state().refreshLocalState();
  EXPECT_EQ(state().nextSaleNumber(), 5);  // the refresh already set it past the highest
}

TEST_F(RecordsTest, PendingReviewsComeInKindOrderWithTheirActions) {
  seed([&] {
    // The kinds are stored in exactly the reverse of the expected order, so the list cannot pass
    // by keeping the order of storing. The amount 12.5 also shows that titles print two decimals.
    CustomerPayment cp{.amount = 12.5, .reviewStatus = 1};
    store().upsertCustomerPaymentEntry(cp);
    FactoryExpense expense{.reviewStatus = 2};
    store().upsertFactoryExpense(expense);
    Payment payment{.receiptNo = 7, .reviewStatus = 2};
    store().upsertPayment(payment);
    Purchase purchase{.receiptNo = 3, .partyId = QStringLiteral("p"), .reviewStatus = 1};
    store().upsertPurchase(purchase);
    Item item{.name = QStringLiteral("Bolt"), .reviewStatus = 2};
    store().upsertItem(item);
    Customer customer{.name = QStringLiteral("Asad"), .reviewStatus = 1};
    store().upsertCustomer(customer);
    // Deleted records stay off the list even when their review status is still 1.
    Customer gone{.name = QStringLiteral("Gone"), .deleted = true, .reviewStatus = 1};
    store().upsertCustomer(gone);
  });
  const QList<PendingReviewEntry> entries = state().allPendingReviews();
  QStringList seen;
  for (const PendingReviewEntry& e : entries)
    seen.append(e.entityLabel + QLatin1Char('=') + e.title);
  EXPECT_EQ(seen,
            (QStringList{QStringLiteral("Customer=Asad"), QStringLiteral("Item=Bolt"),
                         QStringLiteral("Purchase=Purchase #3"),
                         QStringLiteral("Payment=Payment #7"), QStringLiteral("Expense=Expense"),
                         QStringLiteral("Customer payment=Payment 12.50")}));
  EXPECT_FALSE(entries[2].onRevertEdit);  // a pending delete has no revert
  // The item has review status 2, a pending edit, and can be reverted. The payment has the same
  // status but offers no revert, so the kind matters as well as the status.
  EXPECT_TRUE(entries[1].onRevertEdit);
  EXPECT_FALSE(entries[3].onRevertEdit);  // payments never revert

  // Confirming runs the ordinary purchase.delete command, so the right to delete purchases is
  // needed, and SetUp above does not grant it.
  grant({"purchases.delete"});
  entries[2].onConfirm();
  EXPECT_EQ(engine.kinds().last(), QStringLiteral("purchase.delete"));
  EXPECT_TRUE(state().purchases()[0].deleted);
  // The entries were listed before the confirm, and their actions still reach the right records
  // afterwards.
  entries[3].onRestore();
  EXPECT_EQ(state().payments()[0].reviewStatus, 0);
  // Six entries less the confirmed purchase and the restored payment leave four.
  EXPECT_EQ(state().allPendingReviews().size(), 4);
}

TEST_F(RecordsTest, StaffCustomerPaymentDeleteFilesAReviewWithItsId) {
  seed([&] {
    // The payment is marked as created by the staff user, so what is tested is staff deleting a
    // record of their own.
    CustomerPayment own{.amount = 4, .paymentId = QStringLiteral("cp1"), .createdByUserId = kStaff};
    QList<CustomerPayment> list{own};
    store().saveCustomerPayments(list);
  });
  bindStaff();
  state().refreshLocalState();
  // A blank id ends the call quietly: no error and no command sent.
  state().deleteCustomerPayment(QStringLiteral("   "));
  EXPECT_TRUE(engine.submitted.isEmpty());
  state().deleteCustomerPayment(QStringLiteral(" cp1 "));
  ASSERT_EQ(engine.submitted.size(), 1);
  EXPECT_EQ(engine.submitted[0].kind, QStringLiteral("customer_payment.review"));
  // The id is trimmed before it enters the touched key and the payload, unlike in the customer
  // deletion above, where the payload keeps the spaces.
  EXPECT_EQ(engine.submitted[0].touched, QStringList{QStringLiteral("customerPayment:cp1")});
  EXPECT_EQ(engine.submitted[0].payload.value(QStringLiteral("paymentId")).toString(),
            QStringLiteral("cp1"));
  // For staff the delete turns into a request: the payment is still held, now with review status
  // 1.
  EXPECT_EQ(state().customerPayments()[0].reviewStatus, 1);
}

TEST_F(RecordsTest, SnapshotDecodingRefusesBlanksAndLists) {
  // Blank text and a JSON list both count as having no snapshot, because a revert needs an object
  // with named fields. Both give the error that asks the user to try again later.
  for (const char* text : {"   ", "[1, 2]"}) {
    expectError<ReviewSnapshotUnavailableException>(
        [&] {
          AppState::_decodeSnapshotOrThrow(QString::fromLatin1(text), QStringLiteral("item"));
        },
        QStringLiteral("Cannot revert this item yet \u2014 the pre-edit snapshot has not synced. "
                       "Try again once this device is online."));
  }
  // Text that is not JSON at all gives a different error, so broken data is not reported as
  // something that has yet to sync.
  EXPECT_THROW(AppState::_decodeSnapshotOrThrow(QStringLiteral("{bad"), QStringLiteral("item")),
               ArgumentError);
  // Spaces around a valid object do no harm, and its fields come through unchanged.
  EXPECT_EQ(AppState::_decodeSnapshotOrThrow(QStringLiteral(" {\"a\": 1} "), QStringLiteral("x"))
                .value(QStringLiteral("a"))
                .toInt(),
            1);
}

TEST_F(RecordsTest, OfflineGuestPassesEveryPermissionCheck) {
  // With no rights granted and nobody signed in, the save can pass only because offline mode was
  // started.
  permissions.granted.clear();
  permissions.authenticated = false;
  state().initOfflineMode();
  FactoryExpense expense;
  state().addFactoryExpense(expense);
  EXPECT_EQ(state().factoryExpenses().size(), 1);
}

TEST_F(RecordsTest, MonthSummaryWalksCalendarDaysAcrossAClockChange) {
  // Europe/London moves its clocks forward on Sunday 29 March 2026.
  ScopedTimeZone london("Europe/London");
  // Standing on the afternoon of the 31st puts all days of March in the summary. The 29th has 23
  // hours in London, so steps of 24 hours from midnight would land on 01:00 from the 30th on and
  // could miss records kept at midnight.
  clock.current = DateTime::local(2026, 3, 31, 15);
  seed([&] {
    Employee worker{.employeeId = QStringLiteral("w1"),
                    .name = QStringLiteral("Worker"),
                    .joinDate = DateTime::local(2026, 1, 1)};
    store().upsertEmployee(worker);
    // Friday, Monday and Tuesday, on both sides of the clock change. No status is given, and such
    // records count as present.
    for (int day : {27, 30, 31}) {
      AttendanceRecord record{.employeeId = QStringLiteral("w1"),
                              .date = DateTime::local(2026, 3, day)};
      store().upsertAttendanceRecord(record);
    }
    // Saturdays do not normally count as working days, but a recorded one does.
    AttendanceRecord saturday{.employeeId = QStringLiteral("w1"),
                              .date = DateTime::local(2026, 3, 28),
                              .status = QStringLiteral("half_day")};
    store().upsertAttendanceRecord(saturday);
  });
  EXPECT_EQ(state().getAttendanceForMonth(QStringLiteral("w1"), 2026, 3).size(), 4);
  const QMap<QString, int> summary = state().getCurrentMonthAttendanceSummary(QStringLiteral("w1"));
  // 22 weekdays in March 2026 plus the recorded Saturday.
  EXPECT_EQ(summary.value(QStringLiteral("totalWorkingDays")), 23);
  // The parts add up to the total: 3 present, 1 half day and 19 absent make 23. Weekdays without a
  // record are the absent ones.
  EXPECT_EQ(summary.value(QStringLiteral("present")), 3);
  EXPECT_EQ(summary.value(QStringLiteral("halfDay")), 1);
  EXPECT_EQ(summary.value(QStringLiteral("absent")), 19);
  EXPECT_TRUE(state().isAttendanceMarkedToday(QStringLiteral("w1")));
  // An unknown employee gives zero working days, not a month of absences.
  EXPECT_EQ(state()
                .getCurrentMonthAttendanceSummary(QStringLiteral("nobody"))
                .value(QStringLiteral("totalWorkingDays")),
            0);
}

TEST_F(RecordsTest, RepairFollowsAllocationsAndUnreversedCuts) {
  // Batch and cut are built before the seed because the sale, the cut and the later reversal refer
  // to them by id. The remaining quantity of 10 is out of date on purpose, since it ignores both
  // the sale and the cut.
  StockBatch batch{.ownerUid = kOwner,
                   .productName = QStringLiteral("Bolt"),
                   .totalQuantity = 10,
                   .remainingQuantity = 10};
  const StockMovement cut{.productName = QStringLiteral("Bolt"),
                          .type = StockMovementType::adjustmentOut,
                          .relatedBatchId = batch.batchId,
                          .quantity = 3};
  seed([&] {
    store().upsertStockBatch(batch);
    Item bolt{.name = QStringLiteral("Bolt"), .quantity = 10};
    store().upsertItem(bolt);
    Sale sale{.receiptNo = 1};
    sale.lines = {SaleLine{
        .itemName = QStringLiteral("Bolt"),
        .quantity = 4,
        .isSaved = true,
        .stockBatchAllocations = {StockBatchAllocation{.batchId = batch.batchId, .quantity = 4}}}};
    store().upsertSale(sale);
  });
  state()._recordStockMovements({cut});
  state().repairStockBatchRemainders();
  // The remainder is worked out again from the total: 10 - 4 allocated to the sale - 3 cut = 3.
  // The item's quantity, stored as 10, follows the batch.
  EXPECT_EQ(state().stockBatches()[0].remainingQuantity, 3);
  EXPECT_EQ(state().items()[0].quantity, 3);

  // The reversal names no batch, just the movement it undoes, so the repair has to find the batch
  // through the cut. With the cut cancelled, 10 - 4 = 6 remain.
  state()._recordStockMovements({StockMovement{.productName = QStringLiteral("Bolt"),
                                               .type = StockMovementType::reversal,
                                               .reversesMovementId = cut.movementId,
                                               .quantity = 3}});
  state().repairStockBatchRemainders();
  EXPECT_EQ(state().stockBatches()[0].remainingQuantity, 6);
  // The repaired figure must be stored too, or the next reload would bring the old one back.
  EXPECT_EQ(store().loadStockBatches()[0].remainingQuantity, 6);
}

TEST_F(RecordsTest, BackfillRemembersTheLatestRatePerCustomerAndItemOnce) {
  const DateTime day1 = DateTime::local(2026, 3, 1, 10);
  const DateTime day2 = DateTime::local(2026, 3, 2, 10);
  Item bolt{.name = QStringLiteral("Red Bolt")};
  Item gone{.name = QStringLiteral("Gone"), .deleted = true};
  // Built with the storage's own id function, so the deleted price seeded below sits at the very
  // id that belongs to c2 and this item.
  const QString blockedId =
      LocalStorageService::customerItemPriceId(kOwner, QStringLiteral("c2"), bolt.itemId);
  seed([&] {
    store().upsertItem(bolt);
    store().upsertItem(gone);
    // This older sale has the bolt at 100 under a differently written name and without an item id.
    // The later sale at 120 has to win, whichever is read first.
    Sale first{.customerId = QStringLiteral("c1")};
    first.lines = {
        SaleLine{
            .itemName = QStringLiteral("red-bolt"), .rate = 100, .isSaved = true, .dateTime = day1},
        SaleLine{.itemName = QStringLiteral("Gone"),
                 .rate = 5,
                 .isSaved = true,
                 .dateTime = day1,
                 .itemId = gone.itemId}};
    Sale second{.customerId = QStringLiteral("c1")};
    second.lines = {SaleLine{.itemName = QStringLiteral("Red Bolt"),
                             .rate = 120,
                             .isSaved = true,
                             .dateTime = day2,
                             .itemId = bolt.itemId}};
    Sale blocked{.customerId = QStringLiteral("c2")};
    blocked.lines = {SaleLine{
        .itemName = QStringLiteral("Red Bolt"), .rate = 90, .isSaved = true, .dateTime = day2}};
    for (Sale* s : {&first, &second, &blocked}) store().upsertSale(*s);
    // A deleted price is a decision to keep. The backfill must not replace it with the 90 from the
    // sale, so c2 ends up with no price.
    QList<CustomerItemPrice> deleted{CustomerItemPrice{.priceId = blockedId,
                                                       .ownerUid = kOwner,
                                                       .customerKey = QStringLiteral("c2"),
                                                       .itemId = bolt.itemId,
                                                       .price = 50,
                                                       .deleted = true}};
    store().upsertCustomerItemPrices(deleted);
  });
  // The owner's own session waits for the first full sync before filling anything in.
  EXPECT_EQ(state().customerItemPrice(QStringLiteral("c1"), bolt.itemId), std::nullopt);
  // This setting marks the first full sync as done for the owner, and the refresh after it does
  // the filling in.
  store().saveAppSetting(QStringLiteral("sync_baseline_done_") + kOwner, QStringLiteral("true"));
  state().refreshLocalState();
  EXPECT_EQ(state().customerItemPrice(QStringLiteral("c1"), bolt.itemId), 120);
  EXPECT_EQ(state().customerItemPrice(QStringLiteral("c2"), bolt.itemId), std::nullopt);
  // The line carries a valid item id, but the item itself is deleted, so no price is remembered
  // for it.
  EXPECT_EQ(state().customerItemPrice(QStringLiteral("c1"), gone.itemId), std::nullopt);
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("customer_item_prices_backfilled")),
            QStringLiteral("true"));
  for (const CustomerItemPrice& p : state().customerItemPrices()) {
    if (p.customerKey == QStringLiteral("c1")) {
      // The price takes the time of the sale line it came from, not the time of the backfill.
      EXPECT_EQ(p.createdAt, day2);
    }
  }
}
