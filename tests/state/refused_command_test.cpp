// Commands whose outbox row the store refuses, run through the real mutation engine: the store
// and the held book both end as before the command, and the screens are told nothing.
#include <gtest/gtest.h>

#include <QMap>
#include <functional>

#include "services/sync/business_mutation_engine.h"
#include "services/sync/support/sync_hook_doubles.h"
#include "state/app_state_wiring.h"
#include "state/support/sale_book.h"
#include "state/support/state_fixture.h"
#include "support/same_record.h"

using namespace sale_book;

namespace {

// A parameterised case snapshots the held lists and version counters, makes the outbox table
// refuse writes, runs one command and then compares the snapshot with memory, and memory with a
// reload from the store. The fixtures build on one another: RealEngineTest puts the real engine
// behind AppState and seeds the store, and RefusedCommandTest signs in and loads the book. The
// refusal goes in last, once the set-up has written and loaded its records. The closing test uses
// no trigger: there a two-command replacement fails at its second command, and the waiting count
// is checked in the store and in the engine.
const QString kParty = QStringLiteral("party-1");

// How the store refuses the outbox row.
enum class Refusal {
  // A trigger on the outbox raising the store's own message.
  diskFullMessage,
  // The file's page ceiling, reached by what the row's write adds.
  pageCeiling,
};

// A GoogleTest parameter, copied into the test registry. The name becomes part of the test's name,
// so it must be unique and hold only letters, digits or underscores.
struct RefusedCommand {
  const char* name;
  // Decides which session SetUp() binds before the book is loaded: staff when true, the owner when
  // false.
  bool staff;
  // Takes the state as an argument because the list is built before any fixture exists.
  std::function<void(AppState&)> write;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const RefusedCommand& command, std::ostream* out) { *out << command.name; }

QList<RefusedCommand> refusedCommands() {
  return {
      {"Party", false, [](AppState& s) { s.addParty(QStringLiteral("Hamid"), QString()); }},
      {"ManualItem", false,
       [](AppState& s) {
         s.createManualItem(Item{.itemId = QStringLiteral("i-rice"),
                                 .name = QStringLiteral("Rice"),
                                 .quantity = 40,
                                 .price = 2});
       }},
      {"Purchase", false,
       [](AppState& s) {
         // The purchase names the party that RealEngineTest seeds, whose balance is also part of
         // the compared book.
         Purchase purchase{.purchaseId = QStringLiteral("pur-rice"), .partyId = kParty};
         purchase.lines = {PurchaseLine({.product = QStringLiteral("Rice"),
                                         .category = QStringLiteral("Grain"),
                                         .quantity = 2,
                                         .price = 25})};
         s.addPurchase(purchase);
       }},
      {"StaffSale", true,
       [](AppState& s) {
         // The one command here run on a staff session; the others run as the owner.
         s.addSale(sale(QStringLiteral("s-new"), kCustomer, {line(QStringLiteral("Bolt"), 2, 9)}));
       }},
      {"CustomerPayment", false,
       [](AppState& s) {
         s.addCustomerPayment(CustomerPayment{
             .customerId = kCustomer, .amount = 5, .paymentId = QStringLiteral("pay-new")});
       }},
  };
}

// The held book by key, so that a list read afresh in another order still compares.
struct HeldBook {
  QMap<QString, Party> parties;
  QMap<QString, Item> items;
  QMap<QString, StockBatch> batches;
  QMap<QString, StockMovement> movements;
  QMap<QString, Purchase> purchases;
  QMap<QString, Sale> sales;
  QMap<QString, Customer> customers;
  QMap<QString, CustomerPayment> customerPayments;
  QMap<QString, double> partyBalances;
  // What the screens read of the balances, through the state's caches.
  double karimBalance = 0;
  double aliBalance = 0;
};

// The key is a pointer to member, so one template serves record types whose id fields differ.
// Insertion replaces, so of two records with the same key the later one stays and the list's order
// is lost.
template <class R, class Key>
QMap<QString, R> byKey(const QList<R>& list, Key key) {
  QMap<QString, R> keyed;
  for (const R& record : list) keyed.insert(record.*key, record);
  return keyed;
}

// The result holds values, not references, so it stays as it was when a later command or reload
// changes the state. The designated initialisers must follow the declaration order of HeldBook.
HeldBook heldBook(AppState& s) {
  return {.parties = byKey(s.parties(), &Party::partyId),
          .items = byKey(s.items(), &Item::itemId),
          .batches = byKey(s.stockBatches(), &StockBatch::batchId),
          .movements = byKey(s.stockMovements(), &StockMovement::movementId),
          .purchases = byKey(s.purchases(), &Purchase::purchaseId),
          .sales = byKey(s.sales(), &Sale::saleId),
          .customers = byKey(s.customers(), &Customer::customerId),
          .customerPayments = byKey(s.customerPayments(), &CustomerPayment::paymentId),
          .partyBalances = s.partyBalances(),
          .karimBalance = s.partyBalance(kParty),
          .aliBalance = s.customerBalance(kCustomer)};
}

// Differences in the set of keys and differences in content are reported separately, with `kind`
// telling which list failed.
template <class R>
void expectSameRecords(const char* kind, const QMap<QString, R>& held,
                       const QMap<QString, R>& loaded) {
  // QMap returns its keys in ascending order, so the two key lists can be compared position by
  // position.
  EXPECT_EQ(held.keys(), loaded.keys()) << kind;
  for (auto it = held.cbegin(); it != held.cend(); ++it) {
    // A missing key has already failed the comparison above; going on would compare the record
    // with a default-constructed one and report the same loss twice.
    if (!loaded.contains(it.key())) continue;
    EXPECT_PRED_FORMAT2(sameRecord, it.value(), loaded.value(it.key())) << kind;
  }
}

// The checks are EXPECT rather than ASSERT, so a difference in one list does not hide those in the
// lists after it.
void expectSameBook(const HeldBook& held, const HeldBook& loaded) {
  expectSameRecords("parties", held.parties, loaded.parties);
  expectSameRecords("items", held.items, loaded.items);
  expectSameRecords("batches", held.batches, loaded.batches);
  expectSameRecords("movements", held.movements, loaded.movements);
  expectSameRecords("purchases", held.purchases, loaded.purchases);
  expectSameRecords("sales", held.sales, loaded.sales);
  expectSameRecords("customers", held.customers, loaded.customers);
  expectSameRecords("customer payments", held.customerPayments, loaded.customerPayments);
  // Balances are compared exactly, without tolerance: a balance that is a rounding step away from
  // its former value fails.
  EXPECT_EQ(held.partyBalances, loaded.partyBalances);
  EXPECT_EQ(held.karimBalance, loaded.karimBalance);
  EXPECT_EQ(held.aliBalance, loaded.aliBalance);
}

// Gathered into one list so that a single comparison covers all of them; the position of a
// difference tells which counter moved.
QList<qint64> counters(const AppState& s) {
  return {s.partyListVersion.value(), s.itemsVersion.value(),
          s.customersVersion.value(), s.purchasesVersion.value(),
          s.salesVersion.value(),     s.expenseVersion.value(),
          s.employeesVersion.value(), s.customerItemPricesVersion.value()};
}

// The name is joined into the text because SQLite takes no bound parameter there. The value is
// copied out before the reset, which ends the read and makes the column unavailable.
qint64 pragmaValue(db::Database& database, const QString& name) {
  db::Statement& statement = database.statement(QStringLiteral("PRAGMA ") + name);
  statement.step();
  const qint64 value = statement.columnInt(0);
  statement.reset();
  return value;
}

}  // namespace

// AppState over the real mutation engine and store, with the sale book and one party.
class RealEngineTest : public StateTest {
 protected:
  // The base set-up comes first, then the state gets the real engine's port, then the records go
  // straight into the store. Nothing here loads them into the state, so a test must bind a session
  // and call refreshLocalState() before it reads the book.
  void SetUp() override {
    StateTest::SetUp();
    state().configure({.session = &session,
                       .permissions = &permissions,
                       .engine = &enginePort,
                       .sync = &sync,
                       .cloud = &cloud,
                       .clock = &clock});
    seed(store(), kOwner);
    Party karim{.partyId = kParty, .name = QStringLiteral("Karim")};
    store().upsertParty(karim);
    // Covers the commands in refusedCommands(). A new command needs its permission added here: a
    // permission error would also satisfy EXPECT_ANY_THROW, without the outbox being reached.
    grant({"parties.create", "inventory.create", "inventory.update", "purchases.create",
           "sales.create", "customer_payments.create"});
  }

  FakeDeviceSlotView slot;
  FakeDeviceIdentityView identity;
  // Collects the owners for whom a sync is requested, which lets a test check that a refused
  // command asked for none.
  RecordingSyncTrigger trigger;
  // Built from the members above and wrapped by the port below. Members are constructed in
  // declaration order and destroyed in reverse, so this order must stay.
  BusinessMutationEngine realEngine{LocalStorageService::instance(), session, slot, identity,
                                    trigger};
  MutationEnginePort enginePort{realEngine};
};

// The parameter pairs a command with a way of refusing it, so neither the commands nor the
// refusals need to know of each other.
class RefusedCommandTest
    : public RealEngineTest,
      public ::testing::WithParamInterface<std::tuple<RefusedCommand, Refusal>> {
 protected:
  // The session is bound before the reload, so the book is loaded for the user who will run the
  // command.
  void SetUp() override {
    RealEngineTest::SetUp();
    if (command().staff) {
      bindStaff();
    } else {
      bindOwner();
    }
    state().refreshLocalState();
  }

  const RefusedCommand& command() const { return std::get<0>(GetParam()); }

  // Changes the test's own database for the rest of the test, so it must follow the set-up. The
  // table name comes from the outbox schema, not from a literal.
  void refuseOutboxRows(Refusal refusal) {
    db::Database& database = db().database();
    const QString outbox = BusinessMutationOutbox::schema().name();
    if (refusal == Refusal::diskFullMessage) {
      // Saving a row can reach the table as an insert or as an update, so both get a trigger.
      for (const char* when : {"INSERT", "UPDATE"}) {
        // RAISE(ABORT) undoes the failing statement but leaves the transaction open, so the
        // command's earlier writes go away only if the caller rolls back. %2 stands twice and is
        // filled both times, giving names such as refuse_outbox_INSERT.
        database.execute(QStringLiteral("CREATE TRIGGER refuse_outbox_%2 BEFORE %2 ON \"%1\" "
                                        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
                                        "END")
                             .arg(outbox, QString::fromLatin1(when)));
      }
      return;
    }
    // The step's own writes fit under the ceiling; the row's write brings a few megabytes more.
    database.execute(QStringLiteral("CREATE TABLE ballast (bytes BLOB)"));
    for (const char* when : {"INSERT", "UPDATE"}) {
      // With 4096-byte pages the blob needs about 977 pages, far more than the 200 left below.
      // SQLite then reports a full database, an error after which it may have rolled back the
      // whole transaction itself, unlike the ABORT above.
      database.execute(QStringLiteral("CREATE TRIGGER fill_on_outbox_%2 BEFORE %2 ON \"%1\" "
                                      "BEGIN INSERT INTO ballast VALUES (zeroblob(4000000)); END")
                           .arg(outbox, QString::fromLatin1(when)));
    }
    // Read after the table and triggers exist, because creating them can add pages and would use
    // up part of the allowance.
    const qint64 pages = pragmaValue(database, QStringLiteral("page_count"));
    database.execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 200));
  }
};

TEST_P(RefusedCommandTest, LeavesTheHeldBookAsTheStoreHoldsItAndTellsNothing) {
  const HeldBook before = heldBook(state());
  const QList<qint64> countersBefore = counters(state());
  refuseOutboxRows(std::get<1>(GetParam()));

  // The exception's type is left open, since the two refusals come from different SQLite errors.
  EXPECT_ANY_THROW(command().write(state()));

  // Taken before any reload, so it shows what the command itself left in memory.
  const HeldBook held = heldBook(state());
  EXPECT_EQ(counters(state()), countersBefore);
  EXPECT_TRUE(trigger.requestedOwners.isEmpty());
  EXPECT_TRUE(db().businessMutationOutboxs().findAll().isEmpty());
  expectSameBook(held, before);
  // The reload replaces memory with the store's records, while `held` keeps the earlier values;
  // the last comparison is therefore memory against store.
  state().refreshLocalState();
  expectSameBook(held, heldBook(state()));
}

// Five commands times two refusals give ten tests.
INSTANTIATE_TEST_SUITE_P(
    EachCommand, RefusedCommandTest,
    ::testing::Combine(::testing::ValuesIn(refusedCommands()),
                       ::testing::Values(Refusal::diskFullMessage, Refusal::pageCeiling)),
    [](const ::testing::TestParamInfo<std::tuple<RefusedCommand, Refusal>>& info) {
      // Joins both parts without a separator, as in PartyDiskFullMessage or StaffSalePageCeiling.
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Refusal::diskFullMessage ? "DiskFullMessage"
                                                                  : "PageCeiling");
    });

// On a staff session a payment's replacement runs two commands in one write. The second is
// refused before it reaches the engine (its customer was added by a sign-in that ended and left
// it unsent), so the first command's row is rolled back with the write: the waiting count the
// engine shows, and the one its next command starts from, hold no row of it.
TEST_F(RealEngineTest, AReplaceRolledBackAfterItsFirstCommandLeavesTheWaitingCountTrue) {
  const QString ended = QStringLiteral("qr_ended");
  store().setScope(kOwner);
  BusinessMutationOutbox endedRow{.ownerUid = kOwner,
                                  .actorUid = ended,
                                  .commandType = QStringLiteral("customer.create"),
                                  .touchedEntitiesJson = QStringLiteral("[\"customer:c-ended\"]")};
  Customer zara{.customerId = QStringLiteral("c-ended"), .name = QStringLiteral("Zara")};
  // The upsert runs inside the recorder, and what it returns is put on the row before the row is
  // saved, so the waiting row carries the changes that belong to it.
  endedRow.localChanges = store().recordLocalChanges([&] { store().upsertCustomer(zara); });
  store().upsertBusinessMutation(endedRow);
  CustomerPayment old{
      .customerId = kCustomer, .amount = 10, .paymentId = QStringLiteral("pay-old")};
  old.createdByUserId = kStaff;
  store().upsertCustomerPaymentEntry(old);
  bindStaff();
  state().refreshLocalState();
  // The rows above were written straight to the store, past the engine, so its own count has to be
  // read again.
  realEngine.outboxStatus().refresh(store());
  // The counts below build on this 1, so the test stops here if it is wrong.
  ASSERT_EQ(realEngine.outboxStatus().pendingCount(), 1);
  const HeldBook before = heldBook(state());

  EXPECT_THROW(state().replaceCustomerPayment(
                   QStringLiteral("pay-old"),
                   CustomerPayment{.customerId = QStringLiteral("c-ended"), .amount = 12}),
               StateError);

  // Sets the owner's scope again before counting, as a session change and a command have run since
  // it was last set.
  store().setScope(kOwner);
  // The 1 is the row of the ended sign-in; a row left by the replacement's first command would
  // make it 2.
  EXPECT_EQ(store().countBusinessMutations(BusinessMutationStatus::pending), 1);
  EXPECT_EQ(realEngine.outboxStatus().pendingCount(), 1);
  expectSameBook(heldBook(state()), before);

  // The next command counts from the store, not from what the rolled-back one left.
  state().addCustomerPayment(CustomerPayment{.customerId = kCustomer, .amount = 3});
  // One waiting row plus this payment gives 2. A count still holding the rolled-back row would
  // give 3 in the engine.
  EXPECT_EQ(store().countBusinessMutations(BusinessMutationStatus::pending), 2);
  EXPECT_EQ(realEngine.outboxStatus().pendingCount(), 2);
}
