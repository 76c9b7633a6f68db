// Loads, merges and upserts of the counterparty and staff kinds with their own rules.
#include "services/mutation_actor_context.h"
#include "store_fixture.h"

namespace {

// An hour on one fixed local day, so times in these tests compare by hour alone: at(8) is before
// at(12).
DateTime at(int hour) { return DateTime::local(2026, 8, 3, hour, 0); }

// Binds every test to owner-a and gives direct access to the balance table, past the store's own
// rules.
class CounterpartyTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    scope(QStringLiteral("owner-a"));
  }
  void TearDown() override {
    MutationActorContext::clearCurrent();
    StoreTest::TearDown();
  }
  QList<PartyBalanceEntry> balanceRows() { return db().partyBalanceEntrys().findAll(); }
  // Puts a row straight into the table, which lets one party have several rows; the store's save
  // would reduce them to one.
  void storeBalance(const char* party, double balance, int hour) {
    PartyBalanceEntry entry{.ownerUid = QStringLiteral("owner-a"),
                            .partyId = QString::fromUtf8(party),
                            .balance = balance,
                            .updatedAt = at(hour)};
    db().partyBalanceEntrys().put(entry);
  }
};

TEST_F(CounterpartyTest, SortedLoadsGiveTheNewestCreatedFirstAndSkipDeleted) {
  // Inserted as 8, 12 and 10 o'clock, so neither insertion order nor its reverse gives the
  // expected new, mid, old.
  const QList<std::pair<const char*, int>> customers = {{"old", 8}, {"new", 12}, {"mid", 10}};
  for (const auto& [id, hour] : customers) {
    Customer c{.customerId = QString::fromUtf8(id), .createdAt = at(hour)};
    store().upsertCustomer(c);
  }
  // Has the latest creation time, so it would come first if deleted rows were not skipped.
  Customer gone{.customerId = QStringLiteral("gone"), .createdAt = at(13), .deleted = true};
  store().upsertCustomer(gone);
  QStringList ids;
  for (const Customer& c : store().loadCustomers()) ids << c.customerId;
  EXPECT_EQ(ids, (QStringList{"new", "mid", "old"}));
}

TEST_F(CounterpartyTest, CustomerPaymentsLoadWithTheirActors) {
  MutationActorContext::setCurrent(
      MutationActorContext(QStringLiteral("u"), QStringLiteral("d"), QStringLiteral("n")));
  const CustomerPayment payment{.customerName = QStringLiteral("Ali"),
                                .amount = 40,
                                .createdByUserId = QStringLiteral("maker")};
  store().upsertCustomerPaymentEntry(payment);
  EXPECT_EQ(payment.updatedByUserId, std::nullopt);  // the caller's value is untouched
  // The id was never assigned here: it comes from the type's default, and since the payment is
  // const the same id finds the stored entry.
  const auto entry = db().customerPaymentEntrys().getByKey(payment.paymentId);
  EXPECT_EQ(entry->ownerUid, QStringLiteral("owner-a"));
  EXPECT_EQ(entry->createdByUserId, QStringLiteral("maker"));
  EXPECT_EQ(entry->createdByDeviceName, QStringLiteral("n"));
  EXPECT_EQ(entry->updatedByUserId, QStringLiteral("u"));

  const QList<CustomerPayment> loaded = store().loadCustomerPayments();
  ASSERT_EQ(loaded.size(), 1);
  EXPECT_EQ(loaded[0].amount, 40);
  EXPECT_EQ(loaded[0].createdByUserId, QStringLiteral("maker"));
  EXPECT_EQ(loaded[0].updatedByUserId, QStringLiteral("u"));
  // first() needs at least one row, hence a cut-off 400 days before the fixed day.
  EXPECT_EQ(
      store().loadAllCustomerPaymentEntriesForSync(at(0).addDays(-400)).first().createdByUserId,
      QStringLiteral("maker"));
}

TEST_F(CounterpartyTest, SavingCustomerPaymentsWritesEveryValueWithTheirActors) {
  CustomerPayment newer{.amount = 1, .updatedAt = at(12), .createdByUserId = QStringLiteral("x")};
  store().saveCustomerPayments({newer});
  // The copy shares the payment id but is four hours older. The save still overwrites amount 1
  // with 2, so this path has no newest-wins rule, unlike prices and parties.
  CustomerPayment older = newer;
  older.amount = 2;
  older.updatedAt = at(8);
  store().saveCustomerPayments({older});
  const auto entry = db().customerPaymentEntrys().getByKey(newer.paymentId);
  EXPECT_EQ(entry->amount, 2);
  EXPECT_EQ(entry->createdByUserId, QStringLiteral("x"));
  EXPECT_EQ(db().customerPaymentEntrys().count(), 1);
}

TEST_F(CounterpartyTest, PartyBalancesKeepOneEntryPerParty) {
  // The three p1 rows have balance and time out of step: 3 is inserted last, but 2 has the newest
  // time. Loading takes the last inserted, while a save keeps the newest.
  storeBalance("p1", 1, 9);
  storeBalance("p1", 2, 11);  // newest survives
  storeBalance("p1", 3, 10);
  storeBalance("p2", 5, 9);
  EXPECT_EQ(store().loadPartyBalances().value(QStringLiteral("p1")), 3);  // last inserted

  // With an empty map and false, no party is removed for being absent; only the duplicates
  // collapse, leaving one row each for p1 and p2.
  store().savePartyBalances({}, false);
  QList<PartyBalanceEntry> rows = balanceRows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].balance, 2);
  EXPECT_EQ(rows[0].updatedAt, at(11));

  // An unchanged balance is not written; a changed one is; a missing party goes.
  store().savePartyBalances({{QStringLiteral("p1"), 2.0}, {QStringLiteral("p3"), 7.0}});
  rows = balanceRows();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].partyId, QStringLiteral("p1"));
  EXPECT_EQ(rows[0].updatedAt, at(11));
  EXPECT_EQ(rows[1].partyId, QStringLiteral("p3"));
  // The map carries no owner, so this one comes from the current scope.
  EXPECT_EQ(rows[1].ownerUid, QStringLiteral("owner-a"));
  // With false, p3 survives although the map leaves it out; only p1 changes.
  store().savePartyBalances({{QStringLiteral("p1"), 4.0}}, false);
  EXPECT_EQ(store().loadPartyBalances(),
            (QMap<QString, double>{{QStringLiteral("p1"), 4.0}, {QStringLiteral("p3"), 7.0}}));
  // By default an empty map means that no party is left, so every row goes.
  store().savePartyBalances({});
  EXPECT_TRUE(balanceRows().isEmpty());
  store().setScope(std::nullopt);
  expectNoUserBound([&] { store().savePartyBalances({}); });
}

TEST_F(CounterpartyTest, CustomerItemPriceUpsertKeepsCreationDataAndMergeIsNewerOnly) {
  CustomerItemPrice first{.priceId = QStringLiteral("pr1"),
                          .itemId = QStringLiteral("i1"),
                          .price = 5,
                          .createdAt = at(8),
                          .updatedAt = at(8),
                          .createdByUserId = QStringLiteral("maker")};
  QList<CustomerItemPrice> list{first};
  store().upsertCustomerItemPrices(list);
  // The upsert put the assigned local id into the list's element; the same id must survive both
  // later writes.
  const qint64 id = list[0].id;

  // Comes without a local id or creator and with a creation time of 11 o'clock. The stored 8
  // o'clock and "maker" must win, while the price moves from 5 to 6.
  CustomerItemPrice again{.priceId = QStringLiteral("pr1"),
                          .itemId = QStringLiteral("i1"),
                          .price = 6,
                          .createdAt = at(11),
                          .updatedAt = at(11),
                          .deletedAt = at(11)};
  QList<CustomerItemPrice> second{again};
  store().upsertCustomerItemPrices(second);
  auto back = db().customerItemPrices().getByKey(QStringLiteral("pr1"));
  EXPECT_EQ(back->id, id);
  EXPECT_EQ(back->createdAt, at(8));
  EXPECT_EQ(back->createdByUserId, QStringLiteral("maker"));
  // The incoming price had a deletion time but was not marked deleted, and a live price is stored
  // without one.
  EXPECT_EQ(back->deletedAt, std::nullopt);
  EXPECT_EQ(back->price, 6);

  const QList<CustomerItemPrice> deleted =
      store().softDeleteCustomerItemPricesForItem(QStringLiteral("i1"));
  ASSERT_EQ(deleted.size(), 1);
  EXPECT_TRUE(db().customerItemPrices().getByKey(QStringLiteral("pr1"))->deleted);
  // Only prices that the call itself deleted are returned, so repeating it gives an empty list.
  EXPECT_TRUE(store().softDeleteCustomerItemPricesForItem(QStringLiteral("i1")).isEmpty());
  EXPECT_EQ(store().loadCustomerItemPrices().size(), 1);  // deleted prices are loaded

  // A newer live price revives the tombstone and drops its deletion time; a same-time one not.
  const DateTime deletedAt = *deleted[0].deletedAt;
  QList<CustomerItemPrice> sameTime{
      CustomerItemPrice{.priceId = QStringLiteral("pr1"), .price = 9, .updatedAt = deletedAt}};
  store().saveCustomerItemPrices(sameTime);
  EXPECT_TRUE(db().customerItemPrices().getByKey(QStringLiteral("pr1"))->deleted);
  QList<CustomerItemPrice> newer{CustomerItemPrice{.priceId = QStringLiteral("pr1"),
                                                   .price = 9,
                                                   .updatedAt = deletedAt.addSeconds(1),
                                                   .deletedAt = deletedAt}};
  store().saveCustomerItemPrices(newer);
  back = db().customerItemPrices().getByKey(QStringLiteral("pr1"));
  EXPECT_FALSE(back->deleted);
  EXPECT_EQ(back->deletedAt, std::nullopt);
  // The merged element receives the stored row's local id, though it was built without one.
  EXPECT_EQ(newer[0].id, id);
}

TEST_F(CounterpartyTest, FactoryExpensesWrittenByLocalIdOrByKey) {
  FactoryExpense expense{.factoryExpenseId = QStringLiteral("f1"),
                         .lines = {ExpenseLine{.name = QStringLiteral("Rent")}}};
  QList<FactoryExpense> list{expense};
  store().saveFactoryExpenses(list);
  const qint64 id = list[0].id;
  // The first save replaced the placeholder id, so the second save of the same element carries a
  // real local id.
  ASSERT_NE(id, db::kAutoIncrement);
  list[0].lines[0].name = QStringLiteral("Power");
  store().saveFactoryExpenses(list);
  // A copy that lost its local id replaces the stored row instead of storing the key twice.
  FactoryExpense copy = list[0];
  // Resetting the id leaves the key f1 as the only link to the stored row; the count must stay 1
  // and the old id must be kept.
  copy.id = db::kAutoIncrement;
  copy.lines[0].name = QStringLiteral("Water");
  QList<FactoryExpense> copies{copy};
  store().upsertFactoryExpenses(copies);
  EXPECT_EQ(db().factoryExpenses().count(), 1);
  const auto back = db().factoryExpenses().getByKey(QStringLiteral("f1"));
  EXPECT_EQ(back->id, id);
  EXPECT_EQ(back->lines[0].name, QStringLiteral("Water"));
  EXPECT_EQ(store().loadFactoryExpenses().size(), 1);
}

TEST_F(CounterpartyTest, StaffLookupsByDayAndMonth) {
  const DateTime day = DateTime::local(2026, 3, 9);
  AttendanceRecord record{
      .attendanceId = QStringLiteral("a1"), .employeeId = QStringLiteral("e1"), .date = day};
  store().upsertAttendanceRecord(record);
  // Dated 08:00 rather than midnight, so a lookup that compared with the exact start of the day
  // would miss it.
  AttendanceRecord offMidnight{.attendanceId = QStringLiteral("a2"),
                               .employeeId = QStringLiteral("e2"),
                               .date = DateTime::local(2026, 3, 9, 8, 0)};
  store().upsertAttendanceRecord(offMidnight);
  // The asked time is reduced to its day as well: 15:30 finds the record dated at midnight.
  EXPECT_TRUE(
      store().getAttendanceForDate(QStringLiteral("e1"), DateTime::local(2026, 3, 9, 15, 30)));
  // A record dated anywhere in the local day belongs to that day.
  EXPECT_TRUE(store().getAttendanceForDate(QStringLiteral("e2"), day));
  EXPECT_FALSE(store().getAttendanceForDate(QStringLiteral("e2"), DateTime::local(2026, 3, 10)));
  EXPECT_FALSE(store().getAttendanceForDate(QStringLiteral("e1"), DateTime::local(2026, 3, 10)));

  EmployeeSalaryMonth month{.salaryMonthId = QStringLiteral("m1"),
                            .employeeId = QStringLiteral("e1"),
                            .year = 2026,
                            .month = 3};
  store().upsertSalaryMonth(month);
  EXPECT_TRUE(store().getSalaryMonth(QStringLiteral("e1"), 2026, 3));
  EXPECT_FALSE(store().getSalaryMonth(QStringLiteral("e1"), 2026, 4));
  // The same month is upserted again under its unchanged key, so it replaces the row instead of
  // adding one; the sync load below still counts one.
  month.deleted = true;
  store().upsertSalaryMonth(month);
  EXPECT_FALSE(store().getSalaryMonth(QStringLiteral("e1"), 2026, 3));
  // The staff lists come through the sync loads, deleted rows included.
  EXPECT_EQ(store().loadAllSalaryMonthsForSync(DateTime::local(2000, 1, 1)).size(), 1);
}

TEST_F(CounterpartyTest, TombstoneSafeMergeOfPartiesAndEmployees) {
  Party party{
      .partyId = QStringLiteral("p1"), .name = QStringLiteral("stored"), .updatedAt = at(10)};
  store().upsertParty(party);
  // 9 o'clock loses to the stored 10, so the name stays as it was.
  QList<Party> older{
      Party{.partyId = QStringLiteral("p1"), .name = QStringLiteral("older"), .updatedAt = at(9)}};
  store().saveParties(older);
  EXPECT_EQ(store().loadParties().first().name, QStringLiteral("stored"));
  // This deletion at 8 is older than the stored row and still applies: a tombstone wins whatever
  // its time.
  QList<Party> deletion{
      Party{.partyId = QStringLiteral("p1"), .updatedAt = at(8), .deleted = true}};
  store().saveParties(deletion);
  // Even a live copy from 12 o'clock, newer than both, leaves the party deleted. Item prices
  // follow the opposite rule and can be revived.
  QList<Party> revive{Party{.partyId = QStringLiteral("p1"), .updatedAt = at(12)}};
  store().saveParties(revive);
  EXPECT_TRUE(db().partys().getByKey(QStringLiteral("p1"))->deleted);

  QList<Employee> employees{Employee{.employeeId = QStringLiteral("e1")}};
  store().saveEmployees(employees);
  EXPECT_EQ(store().loadEmployees().size(), 1);
}

}  // namespace
