// The dashboard's figures: period ranges by calendar day (a clock change included), the
// in-range test, each figure's inclusion rules and the kept snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "state/support/state_fixture.h"
#include "support/scoped_time_zone.h"

// The figures by name, so that a failing comparison reads.
void PrintTo(const OverviewSnapshot& snapshot, std::ostream* out) {
  // GoogleTest finds PrintTo by argument-dependent lookup, so the function stays outside the
  // unnamed namespace below.
  for (const auto& [key, value] : snapshot.entries())
    *out << key.toStdString() << '=' << value << ' ';
}

namespace {
DateTime at(int year, int month, int day, int hour = 0, int minute = 0) {
  return DateTime::local(year, month, day, hour, minute);
}
}  // namespace

// Base for the period and figure tests: the owner is bound and the store scoped to the owner
// before a test writes its records.
class OverviewTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    store().setScope(kOwner);
  }
  // Moves the shared clock and leaves it there, so a test that builds a snapshot afterwards has to
  // set clock.current again. An empty result means that the key sets no bounds.
  std::optional<PeriodRange> rangeOn(const DateTime& now, const char* key) {
    clock.current = now;
    return state()._getDateRangeForFilter(QString::fromLatin1(key));
  }
};

TEST_F(OverviewTest, PeriodRangesFollowTheCalendar) {
  struct Case {
    DateTime now;
    const char* key;
    DateTime start;
    DateTime end;
  };
  const DateTime monday = at(2026, 3, 9, 10);
  const DateTime sunday = at(2026, 3, 15, 22);
  const DateTime newYear = at(2026, 1, 1, 8);
  // Ranges are half-open, and a running period ends at the midnight after now, not at the period's
  // own end: on Monday 9 March this_week is 9 to 10 March, on Sunday the 15th it is 9 to 16 March.
  // A finished period such as last_week ends where the next one starts, and last_month on 1
  // January reaches back into the previous year.
  const QList<Case> cases{
      {monday, "today", at(2026, 3, 9), at(2026, 3, 10)},
      {monday, "this_week", at(2026, 3, 9), at(2026, 3, 10)},
      {monday, "last_week", at(2026, 3, 2), at(2026, 3, 9)},
      {sunday, "this_week", at(2026, 3, 9), at(2026, 3, 16)},
      {sunday, "last_week", at(2026, 3, 2), at(2026, 3, 9)},
      {sunday, "this_month", at(2026, 3, 1), at(2026, 3, 16)},
      {sunday, "last_month", at(2026, 2, 1), at(2026, 3, 1)},
      {newYear, "last_month", at(2025, 12, 1), at(2026, 1, 1)},
      {newYear, "this_month", at(2026, 1, 1), at(2026, 1, 2)},
      {newYear, "this_year", at(2026, 1, 1), at(2026, 1, 2)},
  };
  for (const Case& c : cases) {
    const std::optional<PeriodRange> range = rangeOn(c.now, c.key);
    ASSERT_TRUE(range.has_value()) << c.key;
    EXPECT_EQ(range->start, c.start) << c.key << " " << c.now.toIso8601().toStdString();
    EXPECT_EQ(range->end, c.end) << c.key << " " << c.now.toIso8601().toStdString();
  }
  // No range means no limit. An unknown key gives the same answer as all_time instead of an error,
  // and the figures test relies on that too.
  EXPECT_FALSE(rangeOn(monday, "all_time").has_value());
  EXPECT_FALSE(rangeOn(monday, "next_week").has_value());
}

TEST_F(OverviewTest, ARangeAcrossAClockChangeKeepsWholeDays) {
  // Clocks go forward on Sunday 29 March 2026 in London: that day has 23 hours.
  const ScopedTimeZone london("Europe/London");
  // Going back 7 x 24 hours from midnight on 30 March would land on 22 March at 23:00, because the
  // week holds a 23-hour day. The start has to be found by calendar day to give midnight on the
  // 23rd.
  std::optional<PeriodRange> lastWeek = rangeOn(at(2026, 3, 30, 10), "last_week");
  ASSERT_TRUE(lastWeek);
  EXPECT_EQ(lastWeek->start, at(2026, 3, 23));
  EXPECT_EQ(lastWeek->end, at(2026, 3, 30));
  EXPECT_EQ(lastWeek->start.hour(), 0);
  std::optional<PeriodRange> today = rangeOn(at(2026, 3, 29, 12), "today");
  EXPECT_EQ(today->end, at(2026, 3, 30));
  // The first factor is qint64 because the product, 82,800,000,000 microseconds, does not fit in
  // 32 bits.
  EXPECT_EQ(today->start.microsecondsTo(today->end), qint64{23} * 3600 * 1000000);
  // In autumn the day has 25 hours and the week still starts on Monday at midnight.
  std::optional<PeriodRange> week = rangeOn(at(2026, 10, 27, 9), "this_week");
  EXPECT_EQ(week->start, at(2026, 10, 26));
  // The opposite case: 19 to 26 October holds the 25-hour Sunday, so 168 hours back from midnight
  // on the 26th would give 01:00 on the 19th.
  std::optional<PeriodRange> autumnLastWeek = rangeOn(at(2026, 10, 27, 9), "last_week");
  EXPECT_EQ(autumnLastWeek->start, at(2026, 10, 19));

  // A sale line late on the Sunday before the week counts in no week figure of that week.
  Sale sale{.ownerUid = kOwner,
            .customerId = QStringLiteral("RETAIL"),
            .lines = {SaleLine{.itemName = QStringLiteral("A"),
                               .quantity = 1,
                               .rate = 5,
                               .dateTime = at(2026, 3, 22, 23, 30)},
                      SaleLine{.itemName = QStringLiteral("B"),
                               .quantity = 1,
                               .rate = 7,
                               .dateTime = at(2026, 3, 29, 23, 59)}}};
  store().upsertSale(sale);
  state().refreshLocalState();
  // The range checks above left the clock in October, so it is set back to the Monday after the
  // March change.
  clock.current = at(2026, 3, 30, 10);
  // Just the second line counts, 1 x 7. The first, at 23:30 on 22 March, lies half an hour before
  // the week and would add 5 if the start slipped back to 23:00.
  EXPECT_EQ(state()._buildOverviewSnapshot(QStringLiteral("last_week")).totalSales, 7);
}

TEST_F(OverviewTest, StartIsInsideEndIsOutside) {
  const DateTime start = at(2026, 3, 10);
  const DateTime end = at(2026, 3, 11);
  struct Case {
    DateTime date;
    bool inside;
  };
  // The fractions matter: a check on differences in whole seconds would round the 500 ms before
  // the start down to 0 and let it in, and would likewise shut out the last microsecond before the
  // end.
  const QList<Case> cases{
      {start, true},
      {start.addMilliseconds(-500), false},
      {start.addSeconds(-1), false},
      {end.addMicroseconds(-1), true},
      {end, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppState::_isDateInRange(c.date, start, end), c.inside)
        << c.date.toIso8601().toStdString();
  }
}

// Seeds one set of records in which counted rows stand beside rows that differ from them by a
// flag, a status, a date or an owner of the debt. Many left-out rows carry conspicuous amounts
// such as 1000, 500 or 99, so counting one by mistake shifts a figure clearly. A change to an
// amount here has to be followed in the sums of the tests below.
class OverviewFiguresTest : public OverviewTest {
 protected:
  // Today is Tuesday 10 March 2026; everything happened at 08:00 unless said otherwise.
  void SetUp() override {
    // Must run first, as it binds the owner and sets the scope the writes below go to. The clock
    // is not set here, so it has to stand at 10 March already when this returns, or the period
    // tests fail.
    OverviewTest::SetUp();
    const DateTime today = at(2026, 3, 10, 8);
    // Outside this_month but inside all_time, so these entries separate the two snapshots.
    const DateTime lastMonth = at(2026, 2, 20, 8);
    Party live{.partyId = QStringLiteral("A"), .ownerUid = kOwner, .name = QStringLiteral("A")};
    Party gone{.partyId = QStringLiteral("B"),
               .ownerUid = kOwner,
               .name = QStringLiteral("B"),
               .deleted = true};
    store().upsertParty(live);
    store().upsertParty(gone);

    // A line is worth quantity times price, and what is owed on it is that less paidAmount:
    // line(2, 10, 5, today) is 20 bought and 15 owed.
    const auto line = [&](double quantity, double price, double paid, const DateTime& when,
                          bool deleted = false) {
      return PurchaseLine(PurchaseLineFields{.product = QStringLiteral("Rod"),
                                             .quantity = quantity,
                                             .price = price,
                                             .paidAmount = paid,
                                             .deleted = deleted,
                                             .dateTime = when});
    };
    // Over all time the purchase total is 20 + 4 from P1 and 7 from P2, so 31. What is owed before
    // payments is 24 - 6 = 18, from P1 alone.
    QList<Purchase> purchases{
        // 20 owed, 5 paid; a deleted line paid 50 counts for nothing; a line of last month.
        Purchase{.purchaseId = QStringLiteral("P1"),
                 .ownerUid = kOwner,
                 .partyId = QStringLiteral("A"),
                 .lines = {line(2, 10, 5, today), line(3, 100, 50, today, true),
                           line(1, 4, 1, lastMonth)}},
        // Waiting for deletion: in the purchase total, not in what is owed.
        Purchase{.purchaseId = QStringLiteral("P2"),
                 .ownerUid = kOwner,
                 .partyId = QStringLiteral("A"),
                 .lines = {line(1, 7, 0, today)},
                 .reviewStatus = 1},
        // A deleted party's purchase counts nowhere.
        Purchase{.purchaseId = QStringLiteral("P3"),
                 .ownerUid = kOwner,
                 .partyId = QStringLiteral("B"),
                 .lines = {line(4, 4, 0, today)}},
    };
    store().upsertPurchases(purchases);
    // Just the 3 lowers what is owed to parties, from 18 to 15. The 100 is deleted, the 50 waits
    // for deletion, and the 9 belongs to the deleted party B.
    QList<Payment> payments{
        Payment{.ownerUid = kOwner, .date = today, .partyId = QStringLiteral("A"), .amount = 3},
        Payment{.ownerUid = kOwner,
                .date = today,
                .partyId = QStringLiteral("A"),
                .amount = 100,
                .deleted = true},
        Payment{.ownerUid = kOwner,
                .date = today,
                .partyId = QStringLiteral("A"),
                .amount = 50,
                .reviewStatus = 1},
        Payment{.ownerUid = kOwner, .date = today, .partyId = QStringLiteral("B"), .amount = 9},
    };
    store().upsertPayments(payments);

    // Tax comes on top of quantity times rate: sold(2, 5, true, 10) is 10 plus 10 percent, so 11.
    // A loan line adds to what the customer owes, a cash line does not.
    const auto sold = [&](double quantity, double rate, bool loan, double tax = 0) {
      return SaleLine{.itemName = QStringLiteral("Rod"),
                      .quantity = quantity,
                      .rate = rate,
                      .isLoan = loan,
                      .taxPercentage = tax,
                      .dateTime = today};
    };
    // The sales figure is 11 + 6 = 17. Customers owe 11 + 20, less the embedded payment of 4 and
    // the separate payment of 30 below, which makes -3.
    QList<Sale> sales{
        // Retail on credit with 10% tax: 11 in both figures.
        Sale{.ownerUid = kOwner,
             .customerId = QStringLiteral("RETAIL"),
             .lines = {sold(2, 5, true, 10)}},
        // Waiting for deletion: owed, but not in the sales figure.
        Sale{.ownerUid = kOwner,
             .customerId = QStringLiteral("c1"),
             .lines = {sold(1, 20, true)},
             .reviewStatus = 1},
        // No customer id: counted nowhere.
        Sale{
            .ownerUid = kOwner, .customerId = QStringLiteral("  "), .lines = {sold(1, 1000, true)}},
        // Cash: in the sales figure; its embedded payment lowers what is owed.
        Sale{.ownerUid = kOwner,
             .customerId = QStringLiteral("c1"),
             .lines = {sold(3, 2, false)},
             .payments = {CustomerPayment{
                 .customerId = QStringLiteral("c1"), .date = today, .amount = 4}}},
        Sale{.ownerUid = kOwner,
             .customerId = QStringLiteral("c1"),
             .lines = {sold(1, 500, true)},
             .deleted = true},
    };
    store().upsertSales(sales);
    store().upsertCustomerPaymentEntry(
        CustomerPayment{.customerId = QStringLiteral("c1"), .date = today, .amount = 30});
    // A payment without a customer id is left out; counted, it would take another 70 off what
    // customers owe.
    store().upsertCustomerPaymentEntry(
        CustomerPayment{.customerId = QString(), .date = today, .amount = 70});

    // Adds 40: the line without an expenseValue contributes nothing, and the deleted line's 7 is
    // left out although the expense itself is live.
    FactoryExpense expense{
        .ownerUid = kOwner,
        .date = today,
        .lines = {
            ExpenseLine{.name = QStringLiteral("Fuel"), .expenseValue = 40, .dateTime = today},
            ExpenseLine{.name = QStringLiteral("Blank"), .dateTime = today},
            ExpenseLine{.name = QStringLiteral("Gone"),
                        .expenseValue = 7,
                        .deleted = true,
                        .dateTime = today}}};
    // Waiting for deletion keeps an expense out of the total, whereas a purchase in the same
    // state, P2 above, stays in the purchase total.
    FactoryExpense pending{
        .ownerUid = kOwner,
        .date = today,
        .lines = {ExpenseLine{
            .name = QStringLiteral("Fuel"), .expenseValue = 99, .dateTime = today}},
        .reviewStatus = 1};
    FactoryExpense old{
        .ownerUid = kOwner,
        .date = lastMonth,
        .lines = {ExpenseLine{
            .name = QStringLiteral("Rent"), .expenseValue = 15, .dateTime = lastMonth}}};
    store().upsertFactoryExpense(expense);
    store().upsertFactoryExpense(pending);
    store().upsertFactoryExpense(old);

    // Inventory value is quantity times price, so Rod gives 3 x 10 = 30; the deleted item would
    // add 100.
    Item rod{.ownerUid = kOwner, .name = QStringLiteral("Rod"), .quantity = 3, .price = 10};
    Item deleted{.ownerUid = kOwner,
                 .name = QStringLiteral("Old"),
                 .quantity = 10,
                 .price = 10,
                 .deleted = true};
    store().upsertItem(rod);
    store().upsertItem(deleted);
    // The records went straight into the store, so AppState has to reload them before a snapshot
    // can include them.
    state().refreshLocalState();
  }
};

TEST_F(OverviewFiguresTest, EachFigureCountsWhatItsRulesSay) {
  const OverviewSnapshot all = state().buildOverviewSnapshot(QStringLiteral("all_time"));
  EXPECT_DOUBLE_EQ(all.totalPurchase, 20 + 4 + 7);
  EXPECT_DOUBLE_EQ(all.totalSales, 11 + 6);
  EXPECT_DOUBLE_EQ(all.pendingParty, (20 + 4) - (5 + 1) - 3);
  // Comes to -3: the figure is not held at 0 when customers have paid more than they owe.
  EXPECT_DOUBLE_EQ(all.pendingCustomer, 11 + 20 - 4 - 30);  // overpaid: below 0
  EXPECT_DOUBLE_EQ(all.totalExpenses, 40 + 15);
  EXPECT_DOUBLE_EQ(all.totalInventoryValue, 30);

  const OverviewSnapshot month = state().buildOverviewSnapshot(QStringLiteral("this_month"));
  EXPECT_DOUBLE_EQ(month.totalPurchase, 20 + 7);
  // Last month's line drops out with both its price of 4 and its paid amount of 1, which leaves 12
  // instead of 15.
  EXPECT_DOUBLE_EQ(month.pendingParty, 20 - 5 - 3);
  EXPECT_DOUBLE_EQ(month.totalExpenses, 40);
  EXPECT_DOUBLE_EQ(month.totalInventoryValue, 30);  // the period does not apply

  QStringList keys;
  for (const auto& [key, value] : all.entries()) keys.append(key);
  // The order is checked as well as the names, so reordering entries() fails here.
  EXPECT_EQ(keys, (QStringList{"totalPurchase", "totalSales", "pendingParty", "pendingCustomer",
                               "totalExpenses", "totalInventoryValue"}));
  EXPECT_EQ(state().buildOverviewSnapshot(QStringLiteral("whatever")), all);
}

TEST_F(OverviewFiguresTest, TheKeptSnapshotFollowsWritesAndTheDay) {
  // Granted for the createManualItem call below.
  grant({"inventory.update"});
  const OverviewSnapshot before = state().buildOverviewSnapshot(QStringLiteral("today"));
  EXPECT_DOUBLE_EQ(before.totalSales, 17);
  // This write goes through AppState with no refreshLocalState after it, so the kept snapshot has
  // to give way by itself. The new item adds 2 x 5 = 10.
  state().createManualItem(Item{.name = QStringLiteral("Nut"), .quantity = 2, .price = 5});
  EXPECT_DOUBLE_EQ(state().buildOverviewSnapshot(QStringLiteral("today")).totalInventoryValue,
                   before.totalInventoryValue + 10);

  // Nothing was written, but "today" is another day now.
  clock.current = at(2026, 3, 11, 9);
  // A snapshot kept by its period key alone would still answer 17 here. On the 11th, today no
  // longer covers the sales of the 10th, while this_week runs from the 9th up to the 12th and
  // does.
  EXPECT_DOUBLE_EQ(state().buildOverviewSnapshot(QStringLiteral("today")).totalSales, 0);
  EXPECT_DOUBLE_EQ(state().buildOverviewSnapshot(QStringLiteral("this_week")).totalSales, 17);
}

// A record is left out (blank customer, deleted party) whichever of its entries is the first in
// the period: a line after one outside it, or only an embedded payment. The same records with a
// live customer and party do count, so they are read.
TEST_F(OverviewFiguresTest, ARecordLeftOutStaysOutWhicheverEntryFallsInThePeriod) {
  const DateTime today = at(2026, 3, 10, 8);
  const DateTime lastMonth = at(2026, 2, 20, 8);
  const auto sold = [](double rate, const DateTime& when) {
    return SaleLine{.itemName = QStringLiteral("Rod"),
                    .quantity = 1,
                    .rate = rate,
                    .isLoan = true,
                    .dateTime = when};
  };
  const auto bought = [](double price, const DateTime& when) {
    return PurchaseLine(PurchaseLineFields{
        .product = QStringLiteral("Rod"), .quantity = 1, .price = price, .dateTime = when});
  };
  // Writes two sales and a purchase whose first lines lie outside this_month. The tag goes into
  // the ids, so the second call adds new records instead of replacing those of the first.
  const auto add = [&](const QString& customerId, const QString& partyId, const QString& tag) {
    QList<Sale> sales{
        Sale{.saleId = tag + QStringLiteral("-late-line"),
             .ownerUid = kOwner,
             .customerId = customerId,
             .lines = {sold(100, lastMonth), sold(1000, today)}},
        Sale{.saleId = tag + QStringLiteral("-payment-only"),
             .ownerUid = kOwner,
             .customerId = customerId,
             .lines = {sold(10000, lastMonth)},
             .payments = {CustomerPayment{.customerId = customerId, .date = today, .amount = 7}}}};
    QList<Purchase> purchases{Purchase{.purchaseId = tag + QStringLiteral("-purchase"),
                                       .ownerUid = kOwner,
                                       .partyId = partyId,
                                       .lines = {bought(100, lastMonth), bought(1000, today)}}};
    store().upsertSales(sales);
    store().upsertPurchases(purchases);
    state().refreshLocalState();
  };
  const OverviewSnapshot before = state().buildOverviewSnapshot(QStringLiteral("this_month"));

  // The customer id is a space and a tab, not an empty string, so it is blank only once trimmed; B
  // is the deleted party.
  add(QStringLiteral(" \t"), QStringLiteral("B"), QStringLiteral("out"));
  EXPECT_EQ(state().buildOverviewSnapshot(QStringLiteral("this_month")), before);

  add(QStringLiteral("c1"), QStringLiteral("A"), QStringLiteral("in"));
  const OverviewSnapshot after = state().buildOverviewSnapshot(QStringLiteral("this_month"));
  EXPECT_DOUBLE_EQ(after.totalSales, before.totalSales + 1000);
  // Up by 993: the loan line of 1000 less the embedded payment of 7, which counts by its own date
  // although its sale's line of 10000 is last month's.
  EXPECT_DOUBLE_EQ(after.pendingCustomer, before.pendingCustomer + 1000 - 7);
  EXPECT_DOUBLE_EQ(after.totalPurchase, before.totalPurchase + 1000);
  EXPECT_DOUBLE_EQ(after.pendingParty, before.pendingParty + 1000);
}

// What a sign-in that ended saved and never sent counts in no figure, whatever its kind, as its
// sales do not (a purchase's stock included); the bound user's own open changes and another
// user's sent ones do count.
TEST_F(OverviewFiguresTest, AnEndedSignInsUnsentSavesCountInNoFigure) {
  const DateTime today = at(2026, 3, 10, 8);
  const QString ended = QStringLiteral("staff-old");
  enum class Kind { purchase, partyPayment, customerPayment };
  // Two things decide a case: who made the change and whether it was sent. A pending row of the
  // ended sign-in is left out, while a pending row of the bound owner or a synced row of the ended
  // sign-in counts.
  const struct {
    const char* name;
    Kind kind;
    QString actor;
    BusinessMutationStatus status;
    bool counts;
  } cases[] = {
      {"purchase left by an ended sign-in", Kind::purchase, ended, BusinessMutationStatus::pending,
       false},
      {"party payment left by an ended sign-in", Kind::partyPayment, ended,
       BusinessMutationStatus::pending, false},
      {"customer payment left by an ended sign-in", Kind::customerPayment, ended,
       BusinessMutationStatus::pending, false},
      {"purchase waiting for this user", Kind::purchase, kOwner, BusinessMutationStatus::pending,
       true},
      {"customer payment waiting for this user", Kind::customerPayment, kOwner,
       BusinessMutationStatus::pending, true},
      {"party payment an ended sign-in sent", Kind::partyPayment, ended,
       BusinessMutationStatus::synced, true},
      {"purchase an ended sign-in sent", Kind::purchase, ended, BusinessMutationStatus::synced,
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString id = QStringLiteral("unsent-%1").arg(++n);
    // Taken anew for each case, because the records of earlier cases stay in the store and some of
    // them count.
    const OverviewSnapshot without = state().buildOverviewSnapshot(QStringLiteral("all_time"));
    BusinessMutationOutbox row{.actorUid = c.actor, .status = c.status};
    switch (c.kind) {
      case Kind::purchase: {
        QList<Purchase> purchase{
            Purchase{.purchaseId = id,
                     .ownerUid = kOwner,
                     .partyId = QStringLiteral("A"),
                     .lines = {PurchaseLine(PurchaseLineFields{.product = QStringLiteral("Rod"),
                                                               .quantity = 1,
                                                               .price = 275,
                                                               .dateTime = today})}}};
        store().upsertPurchases(purchase);
        // Its row brought 2 Rods into stock; what is left of them is in the inventory value.
        QList<StockBatch> batch{StockBatch{.ownerUid = kOwner,
                                           .productName = QStringLiteral("Rod"),
                                           .totalQuantity = 2,
                                           .remainingQuantity = 2,
                                           .sourceId = id + QStringLiteral("::row-1")}};
        store().upsertStockBatches(batch);
        // A copy, since the stored item has to be raised by the same 2 that the batch brought in.
        // The result is dereferenced unchecked, which relies on the Rod that SetUp stored.
        Item rod = *std::find_if(state().items().cbegin(), state().items().cend(),
                                 [](const Item& i) { return i.name == QLatin1String("Rod"); });
        rod.quantity += 2;
        store().upsertItem(rod);
        row.commandType = QStringLiteral("purchase.save");
        // This list is what links the outbox row to its record, as kind and id: purchase:unsent-1
        // in the first case. The id has to match the stored record exactly.
        row.touchedEntitiesJson = QStringLiteral(R"(["purchase:%1","party:A"])").arg(id);
        break;
      }
      case Kind::partyPayment: {
        QList<Payment> payment{Payment{.paymentId = id,
                                       .ownerUid = kOwner,
                                       .date = today,
                                       .partyId = QStringLiteral("A"),
                                       .amount = 40}};
        store().upsertPayments(payment);
        row.commandType = QStringLiteral("payment.save");
        row.touchedEntitiesJson = QStringLiteral(R"(["payment:%1","party:A"])").arg(id);
        break;
      }
      case Kind::customerPayment:
        store().upsertCustomerPaymentEntry(CustomerPayment{
            .customerId = QStringLiteral("c1"), .date = today, .amount = 50, .paymentId = id});
        row.commandType = QStringLiteral("customer_payment.create");
        row.touchedEntitiesJson = QStringLiteral(R"(["customerPayment:%1","customer:c1"])").arg(id);
        break;
    }
    state().refreshLocalState();
    // Read before the outbox row exists, so the record still counts here whoever made it.
    const OverviewSnapshot with = state().buildOverviewSnapshot(QStringLiteral("all_time"));
    // Proves that the record moves some figure; if it did not, the last check would pass whether
    // or not the record was left out.
    ASSERT_NE(with, without);

    // The outbox row the engine keeps for it, and the word the outbox gives AppState.
    store().setScope(kOwner);
    store().upsertBusinessMutation(row);
    // The record itself has not changed since the last snapshot, so this call is what tells
    // AppState to judge it again by its outbox row.
    state().noteOutboxChanged();
    // The whole snapshot is compared, so an uncounted purchase has to leave the inventory value as
    // well as the purchase total and the amount owed.
    EXPECT_EQ(state().buildOverviewSnapshot(QStringLiteral("all_time")), c.counts ? with : without);
  }
}
