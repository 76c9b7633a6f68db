// The owner's decisions on parties and the reverts of party and customer edits.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "services/cloud/cloud_service.h"
#include "state/review_errors.h"
#include "state/support/state_fixture.h"

namespace {
// Turns a row map into compact JSON text, the form the tests put into preEditSnapshotJson. A test
// that needs a revertible edit copies an entity, changes the copy, marks it with reviewStatus 2
// and attaches the original's map through this helper. Rows go straight into the store,
// refreshLocalState brings them into the state, and then a decision is made. Outcomes are read
// from the state's lists, the store and the commands the engine recorded.
QString snapshotOf(const QJsonObject& row) {
  return QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact));
}
}  // namespace

// In these tests reviewStatus 1 means waiting for deletion, 2 an edit waiting for approval and 0
// settled. The store is scoped to the owner so that direct upserts and loads work on the owner's
// rows.
class CounterpartyReviewsTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    grant({"parties.update", "parties.delete", "customers.update"});
    store().setScope(kOwner);
  }
  // Searches the parties held now by exact id and throws when there is none, so a lost row ends
  // the test with a message. Deleted parties can still be found, which the delete check relies on.
  const Party& party(const QString& id) {
    for (const Party& p : state().parties()) {
      if (p.partyId == id) return p;
    }
    throw std::runtime_error("party not held");
  }
  const Customer& customer(const QString& id) {
    for (const Customer& c : state().customers()) {
      if (c.customerId == id) return c;
    }
    throw std::runtime_error("customer not held");
  }
};

TEST_F(CounterpartyReviewsTest, RevertingAPartyEditWritesThePreEditNameAndPhone) {
  Party before{.partyId = QStringLiteral("p1"),
               .ownerUid = kOwner,
               .name = QStringLiteral("Old Traders"),
               .phone = QStringLiteral("111")};
  // The copy is made before the changes, so before keeps the values that the snapshot needs.
  Party edited = before;
  edited.name = QStringLiteral("New Traders");
  edited.phone = QStringLiteral("222");
  edited.reviewStatus = 2;
  edited.preEditSnapshotJson = snapshotOf(CloudService::_partyToMap(before));
  // Pending like p1 but without a snapshot, which separates "cannot revert yet" from "nothing to
  // revert".
  Party unsynced{.partyId = QStringLiteral("p2"), .ownerUid = kOwner, .name = QStringLiteral("X")};
  unsynced.reviewStatus = 2;
  store().upsertParty(edited);
  store().upsertParty(unsynced);
  state().refreshLocalState();

  state().revertPartyEdit(QStringLiteral("p1"));
  EXPECT_EQ(party(QStringLiteral("p1")).name, QStringLiteral("Old Traders"));
  EXPECT_EQ(party(QStringLiteral("p1")).phone, QStringLiteral("111"));
  EXPECT_EQ(party(QStringLiteral("p1")).reviewStatus, 0);
  EXPECT_FALSE(party(QStringLiteral("p1")).preEditSnapshotJson.has_value());
  EXPECT_TRUE(engine.kinds().contains(QStringLiteral("party.update")));
  // The store is read as well, to show that the revert was persisted and not just applied in
  // memory.
  for (const Party& stored : store().loadParties()) {
    if (stored.partyId == QStringLiteral("p1")) {
      EXPECT_EQ(stored.name, QStringLiteral("Old Traders"));
      EXPECT_EQ(stored.reviewStatus, 0);
    }
  }

  // No snapshot yet: refused, and the party keeps its pending edit.
  expectError<ReviewSnapshotUnavailableException>(
      [&] { state().revertPartyEdit(QStringLiteral("p2")); },
      QStringLiteral("Cannot revert this party yet \u2014 the pre-edit snapshot has not synced. "
                     "Try again once this device is online."));
  EXPECT_EQ(party(QStringLiteral("p2")).reviewStatus, 2);
  // Restoring a pending edit accepts it, so it needs no snapshot: p2 goes from 2 to 0 where the
  // revert was refused.
  state().restoreParty(QStringLiteral("p2"));
  EXPECT_EQ(party(QStringLiteral("p2")).reviewStatus, 0);
  // Ids nobody holds change nothing.
  state().revertPartyEdit(QStringLiteral("nobody"));
  state().restoreParty(QStringLiteral("nobody"));
}

// The agent is part of the customer's map, so a revert has to take it from the snapshot along with
// the name. The decision is made through the review entry's callback instead of a direct call.
TEST_F(CounterpartyReviewsTest, RevertingACustomerEditBringsBackTheAgentToo) {
  Customer before{.customerId = QStringLiteral("c1"),
                  .ownerUid = kOwner,
                  .name = QStringLiteral("Old Name"),
                  .phone = QStringLiteral("111")};
  before.agentId = QStringLiteral("agent-1");
  Customer edited = before;
  edited.name = QStringLiteral("New Name");
  edited.agentId = QStringLiteral("agent-2");
  edited.reviewStatus = 2;
  edited.preEditSnapshotJson = snapshotOf(CloudService::_customerToMap(before));
  store().upsertCustomer(edited);
  state().refreshLocalState();

  const QList<PendingReviewEntry> entries = state().allPendingReviews();
  // Both checks are ASSERTs because the following lines index the list and call the callback,
  // which needs one entry and a callback that is set.
  ASSERT_EQ(entries.size(), 1);
  ASSERT_TRUE(entries[0].onRevertEdit);
  entries[0].onRevertEdit();

  const Customer& reverted = customer(QStringLiteral("c1"));
  EXPECT_EQ(reverted.name, QStringLiteral("Old Name"));
  EXPECT_EQ(reverted.agentId, QStringLiteral("agent-1"));
  EXPECT_EQ(reverted.reviewStatus, 0);
  for (const Customer& stored : store().loadCustomers()) {
    if (stored.customerId == QStringLiteral("c1")) {
      EXPECT_EQ(stored.agentId, QStringLiteral("agent-1"));
      EXPECT_EQ(stored.reviewStatus, 0);
    }
  }
}

TEST_F(CounterpartyReviewsTest, PartiesFollowSalesInTheReviewListAndOnlyTheOwnerDecides) {
  Party leaving{.partyId = QStringLiteral("p1"), .ownerUid = kOwner, .name = QStringLiteral("A")};
  leaving.reviewStatus = 1;
  Party renamed{.partyId = QStringLiteral("p2"), .ownerUid = kOwner, .name = QStringLiteral("B")};
  renamed.reviewStatus = 2;
  Customer pendingCustomer{.customerId = QStringLiteral("c1"), .name = QStringLiteral("C")};
  pendingCustomer.reviewStatus = 2;
  Sale sale{.saleId = QStringLiteral("s1"), .receiptNo = 4};
  sale.reviewStatus = 1;
  store().upsertParty(leaving);
  store().upsertParty(renamed);
  store().upsertCustomer(pendingCustomer);
  QList<Sale> sales{sale};
  store().upsertSales(sales);
  state().refreshLocalState();

  const QList<PendingReviewEntry> entries = state().allPendingReviews();
  QStringList labels;
  for (const PendingReviewEntry& e : entries) labels.append(e.entityLabel);
  EXPECT_EQ(labels, (QStringList{QStringLiteral("Sale"), QStringLiteral("Party"),
                                 QStringLiteral("Party"), QStringLiteral("Customer")}));
  // Parties are listed newest first; only the pending edit can be reverted.
  const PendingReviewEntry& deleteEntry = entries[1].reviewStatus == 1 ? entries[1] : entries[2];
  // The order of the two parties is not asserted, so the edit is whichever entry the delete is
  // not: if entries[1] has status 1, the edit is entries[2].
  const PendingReviewEntry& editEntry = entries[1].reviewStatus == 1 ? entries[2] : entries[1];
  EXPECT_EQ(deleteEntry.reviewStatus, 1);
  EXPECT_EQ(editEntry.reviewStatus, 2);
  EXPECT_FALSE(deleteEntry.onRevertEdit);
  EXPECT_TRUE(editEntry.onRevertEdit);
  // One sale, two parties and one customer.
  EXPECT_EQ(state().pendingReviewCount(), 4);
  // Approving the party's pending delete deletes it.
  deleteEntry.onConfirm();
  // The party is flagged and stays in the list, since party() would throw if it were gone. It no
  // longer counts as pending, so 4 becomes 3.
  EXPECT_TRUE(party(QStringLiteral("p1")).deleted);
  EXPECT_EQ(state().pendingReviewCount(), 3);

  bindStaff();
  state().refreshLocalState();
  // Lambdas have distinct types, so each is wrapped in std::function to share one initializer
  // list. Neither p2 nor c1 has a snapshot, yet the owner message is expected: the role is checked
  // before the snapshot.
  for (const auto& decide : {std::function<void()>([&] { state().restoreParty("p2"); }),
                             std::function<void()>([&] { state().revertPartyEdit("p2"); }),
                             std::function<void()>([&] { state().revertCustomerEdit("c1"); })}) {
    expectError<StateError>(decide, QStringLiteral("Only the owner can review pending changes."));
  }
  EXPECT_EQ(party(QStringLiteral("p2")).reviewStatus, 2);
  EXPECT_EQ(customer(QStringLiteral("c1")).reviewStatus, 2);
}

// A staff request ends in the cloud only by the owner's decision, so each decision is sent as
// its kind's review command, beside the rows it writes here.
TEST_F(CounterpartyReviewsTest, TheOwnersDecisionsTravelAsReviewCommands) {
  Party leaving{.partyId = QStringLiteral("p1"), .ownerUid = kOwner, .name = QStringLiteral("A")};
  leaving.reviewStatus = 1;
  Party renamed{.partyId = QStringLiteral("p2"), .ownerUid = kOwner, .name = QStringLiteral("B")};
  renamed.reviewStatus = 2;
  Customer before{
      .customerId = QStringLiteral("c1"), .ownerUid = kOwner, .name = QStringLiteral("Old Name")};
  Customer edited = before;
  edited.name = QStringLiteral("New Name");
  edited.reviewStatus = 2;
  edited.preEditSnapshotJson = snapshotOf(CloudService::_customerToMap(before));
  store().upsertParty(leaving);
  store().upsertParty(renamed);
  store().upsertCustomer(edited);
  state().refreshLocalState();

  // One decision and the command it must send. idKey names the payload field that carries the id,
  // which differs between parties and customers.
  struct Case {
    std::function<void()> decide;
    QString kind;
    QString idKey;
    QString id;
    QString action;
  };
  // restoreParty sends a different action depending on what is pending: p1 has status 1 and gives
  // "restore", p2 has status 2 and gives "confirmEdit". Reverting the customer's edit also sends
  // "confirmEdit", with the old name written back to the row.
  const QList<Case> cases{
      {[&] { state().restoreParty(QStringLiteral("p1")); }, QStringLiteral("party.review"),
       QStringLiteral("partyId"), QStringLiteral("p1"), QStringLiteral("restore")},
      {[&] { state().restoreParty(QStringLiteral("p2")); }, QStringLiteral("party.review"),
       QStringLiteral("partyId"), QStringLiteral("p2"), QStringLiteral("confirmEdit")},
      {[&] { state().revertCustomerEdit(QStringLiteral("c1")); }, QStringLiteral("customer.review"),
       QStringLiteral("customerId"), QStringLiteral("c1"), QStringLiteral("confirmEdit")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    // Emptied before each decision so that last() cannot return a command from the previous case.
    engine.submitted.clear();
    c.decide();
    ASSERT_FALSE(engine.submitted.isEmpty());
    // The last command is taken because a decision may submit row updates too; the review command
    // has to come after them.
    const auto& sent = engine.submitted.last();
    EXPECT_EQ(sent.kind, c.kind);
    EXPECT_EQ(sent.payload.value(c.idKey).toString(), c.id);
    EXPECT_EQ(sent.payload.value(QStringLiteral("action")).toString(), c.action);
  }
  EXPECT_EQ(party(QStringLiteral("p1")).reviewStatus, 0);
  EXPECT_EQ(party(QStringLiteral("p2")).reviewStatus, 0);
  EXPECT_EQ(customer(QStringLiteral("c1")).name, QStringLiteral("Old Name"));
  EXPECT_EQ(customer(QStringLiteral("c1")).reviewStatus, 0);
}
