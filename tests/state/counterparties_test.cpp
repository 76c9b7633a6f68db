// Customers with their agents and renames, parties with their payments, deletion rules and the
// staff review paths.
#include <gtest/gtest.h>

#include <cmath>

#include "state/review_errors.h"
#include "state/support/state_fixture.h"

namespace {
// Takes customers, parties and payments through their rules: cleaning of names, duplicates,
// agents, renames carried into other records, deletion, and edits by staff that wait for review.
// Two lookups by name serve the checks, and the fixtures bind an owner with a set of permissions
// before each test. Rows that a test needs in a special shape, such as deleted or made by someone
// else, go straight into the store and are then loaded with refreshLocalState. Where commands
// matter, the engine's record shows which ones were submitted.
const Customer* customerNamed(const QList<Customer>& customers, const QString& name) {
  for (const Customer& c : customers) {
    if (!c.deleted && c.name == name) return &c;
  }
  return nullptr;
}

// Unlike the customer lookup, this one does not skip deleted rows. The pointer leads into the list
// passed in, so the caller has to keep that list alive and unchanged while using it.
const Party* partyNamed(const QList<Party>& parties, const QString& name) {
  for (const Party& p : parties) {
    if (p.name == name) return &p;
  }
  return nullptr;
}
}  // namespace

// Starts each test as the owner with the listed permissions. Tests that need staff bind again and
// grant their own set; tests for a refusal remove a single permission.
class CustomersTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    grant({"customers.create", "customers.update", "parties.create", "parties.update",
           "parties.delete", "payments.create", "purchases.create"});
  }
  // Finds an undeleted customer by exact name, letter case included. The reference leads into the
  // held list, so look the customer up again after a change instead of keeping it.
  const Customer& customer(const QString& name) {
    const Customer* found = customerNamed(state().customers(), name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return *found;
  }
};

TEST_F(CustomersTest, NamesAndPhonesAreCleanedAndDuplicatesRefused) {
  // The phone of 25 digits is cut to 20, and the name loses its outer spaces.
  state().addCustomer(QStringLiteral("  Ali Traders  "), QString(25, QLatin1Char('7')),
                      std::nullopt);
  EXPECT_EQ(engine.kinds(), QStringList{QStringLiteral("customer.create")});
  // The command notes the name as it was typed, spaces included, while the stored customer has the
  // trimmed one.
  EXPECT_EQ(engine.submitted[0].touched,
            QStringList{QStringLiteral("customerName:  Ali Traders  ")});
  EXPECT_EQ(customer(QStringLiteral("Ali Traders")).phone, QString(20, QLatin1Char('7')));
  EXPECT_FALSE(customer(QStringLiteral("Ali Traders")).isRetail);

  // A name that is too long is cut, not refused: 130 characters become 100.
  state().addCustomer(QString(130, QLatin1Char('x')), QString(), std::nullopt);
  EXPECT_NE(customerNamed(state().customers(), QString(100, QLatin1Char('x'))), nullptr);

  expectError<ArgumentError>(
      [&] { state().addCustomer(QStringLiteral("Ali Traders"), QString(), std::nullopt); },
      QStringLiteral("Customer \"Ali Traders\" already exists"));
  expectError<ArgumentError>([&] { state().addCustomer(QStringLiteral("  "), {}, std::nullopt); },
                             QStringLiteral("Customer name cannot be empty"));
  expectError<ArgumentError>([&] { state().addCustomer(QStringLiteral("A/B"), {}, std::nullopt); },
                             QStringLiteral("Name cannot contain \"/\""));
  // Another letter case is another name.
  state().addCustomer(QStringLiteral("ali traders"), QString(), std::nullopt);
  // Ali Traders, the cut name and ali traders make three; the refused calls added nothing.
  EXPECT_EQ(state().getWholesaleCustomers().size(), 3);

  // The name is valid and new, so only the missing permission can stop this call.
  permissions.granted.remove(QStringLiteral("customers.create"));
  expectError<StateError>(
      [&] { state().addCustomer(QStringLiteral("Zed"), QString(), std::nullopt); },
      QStringLiteral("Permission denied: customers.create"));
}

TEST_F(CustomersTest, AgentRules) {
  state().addCustomer(QStringLiteral("Wholesale One"), QString(), std::nullopt);
  // Added as a retail customer, which is what allows Bilal to serve as an agent below. Wholesale
  // One may not.
  state().addRetailCustomer(QStringLiteral("Bilal"), QStringLiteral("0300"));
  engine.submitted.clear();

  struct Refusal {
    const char* customer;
    const char* agent;
    QString message;
  };
  // Agent names are compared without regard to case and outer spaces: " SANA " is Sana herself,
  // and "wholesale one" matches the wholesale customer. Customer names, by contrast, are compared
  // with their case.
  const QList<Refusal> refusals{
      {"Sana", " SANA ", QStringLiteral("A customer cannot be their own agent")},
      {"Sana", "retail", QStringLiteral("\"Retail\" is reserved and cannot be an agent name")},
      {"Sana", "wholesale one",
       QStringLiteral("\"wholesale one\" is already a wholesale customer; pick a different agent "
                      "name")},
  };
  for (const Refusal& r : refusals) {
    expectError<ArgumentError>(
        [&] {
          state().addCustomer(QString::fromLatin1(r.customer), {}, QString::fromLatin1(r.agent));
        },
        r.message);
  }
  // Still the two from the start: a refused agent leaves neither the customer nor the agent
  // behind.
  EXPECT_EQ(state().customers().size(), 2);
  engine.submitted.clear();

  // An existing agent in another letter case is reused; a new name makes the agent first, in the
  // same command as the customer.
  state().addCustomer(QStringLiteral("Sana"), {}, QStringLiteral("BILAL"));
  EXPECT_EQ(customer(QStringLiteral("Sana")).agentId, customer(QStringLiteral("Bilal")).customerId);
  state().addCustomer(QStringLiteral("Hina"), {}, QStringLiteral("Kamran"));
  // Two calls give two commands although the second made two customers, so an agent and its
  // customer are stored together or not at all.
  EXPECT_EQ(engine.kinds(),
            (QStringList{QStringLiteral("customer.create"), QStringLiteral("customer.create")}));
  // Two at the start, then Sana, Kamran and Hina. Kamran stands at index 3, ahead of Hina, because
  // the agent must exist before her record can point to its id.
  ASSERT_EQ(state().customers().size(), 5);
  EXPECT_EQ(state().customers()[3].name, QStringLiteral("Kamran"));
  EXPECT_TRUE(state().customers()[3].isRetail);
  EXPECT_EQ(customer(QStringLiteral("Hina")).agentId, state().customers()[3].customerId);
  EXPECT_EQ(state().getRetailCustomers().size(), 2);

  // Updating with an empty agent removes it; without one keeps it.
  const QString sanaId = customer(QStringLiteral("Sana")).customerId;
  // The agent argument is left out here, which means no change; the call below passes an empty
  // string, which means remove. Mixing up the two would drop agents on every edit of a phone
  // number.
  state().updateCustomer(sanaId, QStringLiteral("Sana"), QStringLiteral("1"));
  EXPECT_TRUE(customer(QStringLiteral("Sana")).agentId.has_value());
  state().updateCustomer(sanaId, QStringLiteral("Sana"), QStringLiteral("1"), QString());
  EXPECT_FALSE(customer(QStringLiteral("Sana")).agentId.has_value());

  // A duplicate is refused before any agent is made.
  expectError<ArgumentError>(
      [&] { state().updateCustomer(sanaId, QStringLiteral("Hina"), {}, QStringLiteral("New")); },
      QStringLiteral("Customer \"Hina\" already exists"));
  EXPECT_EQ(customerNamed(state().customers(), QStringLiteral("New")), nullptr);

  // Even for the owner with agents switched on, a QR user's session may not assign them.
  state().salesAgentsNotifier.setValue(true);
  EXPECT_TRUE(state().canAssignAgents());
  session.qrUser = true;
  EXPECT_FALSE(state().canAssignAgents());
}

TEST_F(CustomersTest, RenameIsCarriedIntoSalesAndPayments) {
  state().addCustomer(QStringLiteral("Old Name"), QStringLiteral("1"), std::nullopt);
  const QString id = customer(QStringLiteral("Old Name")).customerId;
  store().setScope(kOwner);
  // A deleted sale still has to follow the rename, or restoring it would bring the old name back.
  Sale own{.ownerUid = kOwner,
           .date = clock.current,
           .customerName = QStringLiteral("Old Name"),
           .customerId = id,
           .deleted = true};
  // The sale belongs to the walk-in customer, but a payment inside it was made by the renamed one.
  // Only the payment may change.
  Sale retail{.ownerUid = kOwner,
              .date = clock.current,
              .customerName = QStringLiteral("Walk-in"),
              .customerId = QStringLiteral("RETAIL"),
              .payments = {CustomerPayment{
                  .customerName = QStringLiteral("Old Name"), .customerId = id, .amount = 5}}};
  // Another customer's sale, there to show that the rename goes no further than the matching id.
  Sale other{.ownerUid = kOwner,
             .date = clock.current,
             .customerName = QStringLiteral("Someone"),
             .customerId = QStringLiteral("c-2")};
  QList<Sale> sales{own, retail, other};
  store().upsertSales(sales);
  store().upsertCustomerPaymentEntry(
      CustomerPayment{.customerName = QStringLiteral("Old Name"), .customerId = id, .amount = 9});
  // The rows were written straight to the store, so they have to be loaded before the rename can
  // reach them. The counter is read after this, so that the rise seen later comes from the rename
  // and not from the load.
  state().refreshLocalState();
  const qint64 salesVersion = state().salesVersion.value();

  state().updateCustomer(id, QStringLiteral(" New Name "), QStringLiteral("0300"));
  EXPECT_EQ(customer(QStringLiteral("New Name")).phone, QStringLiteral("0300"));
  // Sales are told apart by id, because the names are what this test changes.
  for (const Sale& sale : state().sales()) {
    if (sale.saleId == own.saleId) {
      EXPECT_EQ(sale.customerName, QStringLiteral("New Name"));  // deleted sales too
      EXPECT_EQ(sale.phone, QStringLiteral("0300"));
    } else if (sale.saleId == retail.saleId) {
      EXPECT_EQ(sale.customerName, QStringLiteral("Walk-in"));
      EXPECT_EQ(sale.payments[0].customerName, QStringLiteral("New Name"));
    } else {
      EXPECT_EQ(sale.customerName, QStringLiteral("Someone"));
    }
  }
  // A payment recorded on its own, outside any sale, is renamed as well.
  EXPECT_EQ(state().customerPayments()[0].customerName, QStringLiteral("New Name"));
  EXPECT_GT(state().salesVersion.value(), salesVersion);

  // What is held is what is stored.
  state().refreshLocalState();
  EXPECT_EQ(state().customerPayments()[0].customerName, QStringLiteral("New Name"));
  for (const Sale& sale : state().sales()) {
    if (sale.saleId == retail.saleId) {
      EXPECT_EQ(sale.payments[0].customerName, QStringLiteral("New Name"));
    }
  }

  // Blank names, blank ids and unknown ids change nothing and raise nothing.
  state().updateCustomer(id, QStringLiteral("  "), {});
  state().updateCustomer(QStringLiteral(" "), QStringLiteral("X"), {});
  state().updateCustomer(QStringLiteral("missing"), QStringLiteral("X"), {});
  EXPECT_NE(customerNamed(state().customers(), QStringLiteral("New Name")), nullptr);
  // Keeping the name is no duplicate.
  state().updateCustomer(id, QStringLiteral("New Name"), QStringLiteral("2"));
  EXPECT_EQ(customer(QStringLiteral("New Name")).phone, QStringLiteral("2"));
}

TEST_F(CustomersTest, StaffEditsTheirOwnCustomersForReviewOnly) {
  store().setScope(kOwner);
  // createdByUserId decides whose customer it is: staff may edit the rows they made themselves,
  // and the other row exists to be refused.
  Customer own{.ownerUid = kOwner, .name = QStringLiteral("Mine"), .createdByUserId = kStaff};
  Customer theirs{.ownerUid = kOwner,
                  .name = QStringLiteral("Theirs"),
                  .createdByUserId = QStringLiteral("someone")};
  store().upsertCustomer(own);
  store().upsertCustomer(theirs);
  bindStaff();
  grant({"customers.update"});
  state().refreshLocalState();

  // The permission is granted, so this refusal comes from ownership alone. The row must not be
  // marked for review either.
  expectError<ReviewOwnershipException>(
      [&] { state().updateCustomer(theirs.customerId, QStringLiteral("Renamed"), {}); },
      ReviewOwnershipException(QStringLiteral("customer")).message());
  EXPECT_EQ(customer(QStringLiteral("Theirs")).reviewStatus, 0);

  // A refused edit of one's own customer leaves it unmarked.
  expectError<ArgumentError>(
      [&] { state().updateCustomer(own.customerId, QStringLiteral("Theirs"), {}); },
      QStringLiteral("Customer \"Theirs\" already exists"));
  EXPECT_EQ(customer(QStringLiteral("Mine")).reviewStatus, 0);

  state().updateCustomer(own.customerId, QStringLiteral("Mine Renamed"), {});
  // The new name applies at once. Status 2 marks the edit as waiting for review, and
  // pendingByUserId records who made it.
  const Customer& edited = customer(QStringLiteral("Mine Renamed"));
  EXPECT_EQ(edited.reviewStatus, 2);
  EXPECT_EQ(edited.pendingByUserId, kStaff);
}

// Takes over the owner and the permissions, which already include those for parties, payments and
// purchases.
class PartiesTest : public CustomersTest {};

TEST_F(PartiesTest, CreateRenameAndDelete) {
  store().setScope(kOwner);
  // A deleted party must not block its name: adding Steel Co below succeeds, and only the second
  // try is a duplicate.
  Party gone{.ownerUid = kOwner, .name = QStringLiteral("Steel Co"), .deleted = true};
  store().upsertParty(gone);
  state().refreshLocalState();

  state().addParty(QStringLiteral(" Steel Co "), QStringLiteral("0300"));
  EXPECT_EQ(engine.kinds(), QStringList{QStringLiteral("party.create")});
  // A local copy, because partyNamed returns a pointer into the list it is given.
  const QList<Party> listed = state().getParties();
  const Party* steel = partyNamed(listed, QStringLiteral("Steel Co"));
  ASSERT_NE(steel, nullptr);
  const QString id = steel->partyId;
  // The fallback is -1, so a missing entry cannot pass for the zero balance that a new party must
  // have.
  EXPECT_EQ(state().partyBalances().value(id, -1), 0);
  expectError<ArgumentError>([&] { state().addParty(QStringLiteral("Steel Co"), {}); },
                             QStringLiteral("Party \"Steel Co\" already exists"));
  expectError<ArgumentError>([&] { state().addParty(QStringLiteral(" "), {}); },
                             QStringLiteral("Party name cannot be empty"));

  // A rename without purchases leaves the purchases counter alone.
  qint64 purchases = state().purchasesVersion.value();
  state().updateParty(id, QStringLiteral("Steel Ltd"), {});
  EXPECT_EQ(state().purchasesVersion.value(), purchases);

  // An amount of 0 is the lowest that is accepted. The payment names the party by id only, and the
  // state fills in the party's name.
  state().addPayment(Payment{.partyId = id, .amount = 0});
  EXPECT_EQ(state().payments()[0].partyName, QStringLiteral("Steel Ltd"));
  state().updateParty(id, QStringLiteral("Steel Works"), {});
  EXPECT_EQ(state().payments()[0].partyName, QStringLiteral("Steel Works"));

  // nullopt means no objection: payments do not stand in the way of a deletion, purchases do.
  EXPECT_EQ(state().checkCanDeleteParty(id), std::nullopt);
  state().deleteParty(id);
  // The party takes its payments along: they are marked deleted and the balance entry goes, so no
  // payment is left without a party.
  EXPECT_TRUE(state().payments()[0].deleted);
  EXPECT_FALSE(state().partyBalances().contains(id));
  EXPECT_TRUE(state().getParties().isEmpty());
  state().refreshLocalState();
  EXPECT_TRUE(state().getParties().isEmpty());
  // Holds whether the reload leaves deleted payments out or keeps them marked; what counts is that
  // none comes back as live.
  EXPECT_TRUE(std::none_of(state().payments().cbegin(), state().payments().cend(),
                           [](const Payment& p) { return !p.deleted; }));
}

TEST_F(PartiesTest, APartyWithPurchasesCannotBeDeleted) {
  state().addParty(QStringLiteral("Steel Co"), {});
  const QString id = state().parties()[0].partyId;
  state().addPurchase(
      Purchase{.purchaseId = QStringLiteral("p-1"),
               .date = clock.current,
               .partyName = QStringLiteral("Steel Co"),
               .partyId = id,
               .lines = {PurchaseLine(PurchaseLineFields{.lineId = QStringLiteral("l1"),
                                                         .product = QStringLiteral("Rod"),
                                                         .quantity = 2,
                                                         .price = 3})}});
  // With a purchase present, the rename is carried into it, found through the party's id.
  state().updateParty(id, QStringLiteral("Steel Ltd"), {});
  EXPECT_EQ(state().purchases()[0].partyName, QStringLiteral("Steel Ltd"));
  expectError<ArgumentError>(
      [&] { state().deleteParty(id); },
      QStringLiteral("This party has purchases. Delete the purchases first."));
  // The refusal comes before anything is marked, so the party is still live.
  EXPECT_FALSE(state().parties()[0].deleted);
}

TEST_F(PartiesTest, PaymentRules) {
  state().addParty(QStringLiteral("Steel Co"), {});
  const QString id = state().parties()[0].partyId;

  struct Refusal {
    Payment payment;
    QString message;
  };
  // NaN needs a rule of its own: every comparison with it is false, so a test for amounts below 0
  // would let it through. The last case shows that the id is trimmed before the search, since the
  // message says nope without spaces.
  const QList<Refusal> refusals{
      {Payment{.partyId = id, .amount = -1},
       QStringLiteral("Amount must be greater than or equal to 0")},
      {Payment{.partyId = id, .amount = std::nan("")},
       QStringLiteral("Amount must be a finite number")},
      {Payment{.partyId = id, .amount = INFINITY},
       QStringLiteral("Amount must be a finite number")},
      {Payment{.partyId = QStringLiteral("  "), .amount = 1},
       QStringLiteral("PartyId missing. Please select a valid party.")},
      {Payment{.partyId = QStringLiteral(" nope "), .amount = 1},
       QStringLiteral("Party not found for partyId: nope")},
  };
  for (const Refusal& r : refusals) {
    expectError<ArgumentError>([&] { state().addPayment(r.payment); }, r.message);
  }
  EXPECT_TRUE(state().payments().isEmpty());

  // The space in front of the id must not matter. The object is kept so that the same payment can
  // be sent again below.
  Payment first{.partyId = QStringLiteral(" ") + id, .amount = 10};
  state().addPayment(first);
  state().addPayment(Payment{.partyId = id, .amount = 20});
  ASSERT_EQ(state().payments().size(), 2);
  EXPECT_EQ(state().payments()[0].amount, 20);  // newest first
  // Payments lower the balance: 0 - 10 - 20 gives -30.
  EXPECT_EQ(state().partyBalance(id), -30);
  const qint64 localId = state().payments()[1].id;

  first.amount = 15;
  // Sending the same payment again replaces it. Its place in the list and its local id stay, and
  // the balance follows the new amount: -15 - 20 gives -35, where a second entry would have made
  // it -45.
  state().addPayment(first);
  ASSERT_EQ(state().payments().size(), 2);
  EXPECT_EQ(state().payments()[1].amount, 15);
  EXPECT_EQ(state().payments()[1].id, localId);
  EXPECT_EQ(state().partyBalance(id), -35);

  // Refusals come before the permission check.
  permissions.granted.remove(QStringLiteral("payments.create"));
  expectError<ArgumentError>([&] { state().addPayment(Payment{.partyId = id, .amount = -1}); },
                             QStringLiteral("Amount must be greater than or equal to 0"));
  // The amount and the party are valid this time, so the call gets as far as the permission check.
  expectError<StateError>([&] { state().addPayment(Payment{.partyId = id, .amount = 1}); },
                          QStringLiteral("Permission denied: payments.create"));
}

TEST_F(PartiesTest, StaffDeleteOfTheirOwnPartyWaitsForTheOwner) {
  store().setScope(kOwner);
  Party own{.ownerUid = kOwner, .name = QStringLiteral("Mine"), .createdByUserId = kStaff};
  store().upsertParty(own);
  bindStaff();
  grant({"parties.delete", "payments.create"});
  state().refreshLocalState();

  // Staff cannot delete even their own party outright. The call submits a review command, and
  // status 1 marks the party as waiting for deletion while it stays live.
  state().deleteParty(own.partyId);
  EXPECT_EQ(engine.kinds(), QStringList{QStringLiteral("party.review")});
  EXPECT_EQ(state().parties()[0].reviewStatus, 1);
  EXPECT_FALSE(state().parties()[0].deleted);
  // Asking a second time is accepted without an error and leaves the status as it is.
  state().deleteParty(own.partyId);
  EXPECT_EQ(state().parties()[0].reviewStatus, 1);

  // A payment added now would be lost if the owner agreed to the deletion, so it is refused
  // although the permission is granted.
  expectError<StateError>(
      [&] { state().addPayment(Payment{.partyId = own.partyId, .amount = 1}); },
      QStringLiteral("This party is pending deletion — ask an admin to restore it first."));
}

// An edit of one's own party waits for review; a request to delete it made before anything is
// sent goes as its command and leaves the row's pending-edit marker, so the cloud still knows the
// edit waits and a restore brings back what was there before it.
TEST_F(PartiesTest, AStaffDeleteRequestAfterAnEditKeepsTheEditsMarker) {
  store().setScope(kOwner);
  Party own{.ownerUid = kOwner, .name = QStringLiteral("Mine"), .createdByUserId = kStaff};
  store().upsertParty(own);
  bindStaff();
  grant({"parties.update", "parties.delete"});
  state().refreshLocalState();

  state().updateParty(own.partyId, QStringLiteral("Mine Renamed"), QString());
  // Noted between the two calls, to show below that the request does not touch the row's time.
  const DateTime editedAt = state().parties()[0].updatedAt;
  state().deleteParty(own.partyId);
  EXPECT_EQ(engine.kinds(),
            (QStringList{QStringLiteral("party.update"), QStringLiteral("party.review")}));
  // Read from the store, because the stored row is what this test is about.
  const QList<Party> parties = store().loadParties();
  ASSERT_EQ(parties.size(), 1);
  const std::optional<Party> stored = parties.first();
  // Still 2, the pending edit. A plain delete request sets 1, as in the test above, and here that
  // would hide the waiting edit.
  EXPECT_EQ(stored->reviewStatus, 2);
  EXPECT_EQ(stored->name, QStringLiteral("Mine Renamed"));
  EXPECT_EQ(stored->updatedAt, editedAt);
  EXPECT_FALSE(stored->deleted);
}
