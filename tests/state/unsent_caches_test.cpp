// What AppState keeps of the changes other users left unsent on this device (their sales, the
// customers they created, their purchases, the records their changes added) follows the outbox:
// another user's new row shows, and once it is sent or discarded it no longer does, with the bound
// user's own commands in between.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "state/support/state_fixture.h"
#include "state/unsent_changes.h"

namespace {

const QString kEndedUser = QStringLiteral("qr_ended");

QString compact(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

class UnsentCachesTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    store().setScope(kOwner);
  }

  // An open row of `actor`, as the engine stores a command.
  QString keepOpenRow(const QString& actor, const QString& commandType, const QJsonObject& payload,
                      const QString& subject) {
    BusinessMutationOutbox row{.ownerUid = kOwner,
                               .actorUid = actor,
                               .commandType = commandType,
                               .payloadJson = compact(payload),
                               .touchedEntitiesJson = QStringLiteral("[\"%1\"]").arg(subject)};
    store().upsertBusinessMutation(row);
    return row.commandUuid;
  }
  // A command of the bound owner: a row of its own, which says nothing of any record.
  void ownCommand() {
    keepOpenRow(kOwner, QStringLiteral("party.update"), {}, QStringLiteral("party:p-1"));
    state().noteOutboxChanged();
  }
};

TEST_F(UnsentCachesTest, EachFollowsANewASentAndADiscardedRowOfAnotherUser) {
  const QString saleId = QStringLiteral("sale-ended-1");
  const QString purchaseId = QStringLiteral("purchase-ended-1");
  const QString customerName = QStringLiteral("Zara");
  struct Case {
    const char* what;
    QString commandType;
    QJsonObject payload;
    QString subject;
    std::function<bool(AppState&)> listed;
  };
  const Case cases[] = {
      {"an unrecorded sale", QStringLiteral("sale.save"),
       QJsonObject{{"operation", "create"}, {"sale_id", saleId}}, QStringLiteral("sale:") + saleId,
       [&](AppState& s) {
         return s.saleStanding(Sale{.saleId = saleId}) == SaleStanding::notSent;
       }},
      {"an unrecorded customer", QStringLiteral("customer.create"),
       QJsonObject{{"name", customerName}}, QStringLiteral("customer:c-ended"),
       [&](AppState& s) {
         return s.customerStanding(Customer{.name = customerName}) == SaleStanding::notSent;
       }},
      {"an unsent purchase", QStringLiteral("purchase.save"),
       QJsonObject{{"purchaseId", purchaseId}}, QStringLiteral("purchase:") + purchaseId,
       [&](AppState& s) { return s.unsentRecords().purchaseIds.contains(purchaseId); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ownCommand();
    EXPECT_FALSE(c.listed(state()));

    const QString sent = keepOpenRow(kEndedUser, c.commandType, c.payload, c.subject);
    ownCommand();
    EXPECT_TRUE(c.listed(state())) << "a new row of another user";

    store().markBusinessMutationsSynced({sent});
    state().noteOutboxChanged();
    EXPECT_FALSE(c.listed(state())) << "the row sent";

    const QString dropped = keepOpenRow(kEndedUser, c.commandType, c.payload, c.subject);
    state().noteOutboxChanged();
    ownCommand();
    EXPECT_TRUE(c.listed(state())) << "another new row of another user";
    EXPECT_EQ(UnsentChanges::discard(dropped), UnsentChanges::DiscardOutcome::discarded);
    ownCommand();
    EXPECT_FALSE(c.listed(state())) << "the row discarded";
  }
}

// The rows the lists read may change while their number stays: one sent and another added, or
// one refused and another discarded in the same run. The lists follow the rows, not their count.
TEST_F(UnsentCachesTest, FollowsRowsThatChangeWhileTheirNumberStays) {
  const auto saleSave = [](const QString& saleId) {
    return QJsonObject{{"operation", "create"}, {"sale_id", saleId}};
  };
  const auto standing = [&](const QString& saleId) {
    return state().saleStanding(Sale{.saleId = saleId});
  };
  const QString first = QStringLiteral("sale-first");
  const QString second = QStringLiteral("sale-second");

  const QString sent = keepOpenRow(kEndedUser, QStringLiteral("sale.save"), saleSave(first),
                                   QStringLiteral("sale:") + first);
  state().noteOutboxChanged();
  ASSERT_EQ(standing(first), SaleStanding::notSent);
  store().markBusinessMutationsSynced({sent});
  const QString added = keepOpenRow(kEndedUser, QStringLiteral("sale.save"), saleSave(second),
                                    QStringLiteral("sale:") + second);
  state().noteOutboxChanged();
  EXPECT_EQ(standing(first), SaleStanding::recorded) << "the row sent";
  EXPECT_EQ(standing(second), SaleStanding::notSent) << "the row added";

  // The ended user's row is refused by the cloud and, in the same run, the bound owner's own
  // save too; the person then discards the ended user's refused row.
  const QString own = QStringLiteral("sale-own");
  const QString ownRow = keepOpenRow(kOwner, QStringLiteral("sale.save"), saleSave(own),
                                     QStringLiteral("sale:") + own);
  for (const QString& uuid : {added, ownRow}) {
    store().markBusinessMutationAttempted(uuid);
    store().markBusinessMutationConflicted(uuid, QStringLiteral("refused"));
  }
  state().noteOutboxChanged();
  ASSERT_EQ(standing(second), SaleStanding::notAccepted);
  ASSERT_EQ(standing(own), SaleStanding::notAccepted);
  // A refusal of one row and a discard of another, told of once.
  const QString ownRefusedLater = QStringLiteral("sale-own-later");
  const QString laterRow =
      keepOpenRow(kOwner, QStringLiteral("sale.save"), saleSave(ownRefusedLater),
                  QStringLiteral("sale:") + ownRefusedLater);
  store().markBusinessMutationAttempted(laterRow);
  store().markBusinessMutationConflicted(laterRow, QStringLiteral("refused"));
  EXPECT_EQ(UnsentChanges::discard(added), UnsentChanges::DiscardOutcome::discarded);
  EXPECT_EQ(standing(second), SaleStanding::recorded) << "the row discarded";
  EXPECT_EQ(standing(ownRefusedLater), SaleStanding::notAccepted) << "the row refused";
  EXPECT_EQ(standing(own), SaleStanding::notAccepted);
}

// A save naming a record another user's open change added is refused; the digest of those
// records follows the outbox: the row sent lets the record be named, a discard of one row
// leaves the records of the rows still open refused.
TEST_F(UnsentCachesTest, TheRecordsOthersAddedFollowASentAndADiscardedRow) {
  grant({"customer_payments.create", "payments.create", "purchases.create"});
  struct Case {
    const char* what;
    QString commandType;
    std::function<void(const QString& id)> add;
    std::function<void(const QString& id)> name;
  };
  const auto nameOf = [](const QString& id) { return QStringLiteral("Name ") + id; };
  const Case cases[] = {
      {"a customer", QStringLiteral("customer.create"),
       [&](const QString& id) {
         Customer customer{.customerId = id, .name = nameOf(id)};
         store().upsertCustomer(customer);
       },
       [&](const QString& id) {
         state().addCustomerPayment(
             CustomerPayment{.customerName = nameOf(id), .customerId = id, .amount = 10});
       }},
      {"a party", QStringLiteral("party.create"),
       [&](const QString& id) {
         Party party{.partyId = id, .name = nameOf(id)};
         store().upsertParty(party);
       },
       [&](const QString& id) {
         state().addPayment(
             Payment{.date = state().now(), .partyName = nameOf(id), .partyId = id, .amount = 5});
       }},
      {"an item", QStringLiteral("inventory.item.create"),
       [&](const QString& id) {
         Item item{.itemId = id, .name = nameOf(id), .category = QStringLiteral("General")};
         store().upsertItem(item);
       },
       [&](const QString& id) {
         Purchase purchase{.date = state().now(), .partyName = QStringLiteral("Supplier")};
         purchase.lines.append(PurchaseLine({.product = nameOf(id),
                                             .quantity = 1,
                                             .price = 5,
                                             .isSaved = true,
                                             .dateTime = state().now()}));
         state().addPurchase(purchase);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString kind = QString::fromLatin1(c.what).section(QLatin1Char(' '), 1);
    const auto addedByEndedUser = [&](const QString& id) {
      BusinessMutationOutbox row{
          .ownerUid = kOwner,
          .actorUid = kEndedUser,
          .commandType = c.commandType,
          .touchedEntitiesJson = QStringLiteral("[\"%1:%2\"]").arg(kind, id)};
      row.localChanges = store().recordLocalChanges([&] { c.add(id); });
      store().upsertBusinessMutation(row);
      state().refreshLocalState();
      return row.commandUuid;
    };
    const auto refused = [&](const QString& id) {
      try {
        c.name(id);
      } catch (const AppError& e) {
        // A save let through may stop at a later check of its own.
        return e.message().contains(QStringLiteral("added by a sign-in that ended"));
      }
      return false;
    };
    const QString sentId = kind + QStringLiteral("-sent");
    const QString sent = addedByEndedUser(sentId);
    ownCommand();
    EXPECT_TRUE(refused(sentId)) << "a new row of another user";
    store().markBusinessMutationsSynced({sent});
    state().noteOutboxChanged();
    ownCommand();
    EXPECT_FALSE(refused(sentId)) << "the row sent";

    const QString keptId = kind + QStringLiteral("-kept");
    const QString droppedId = kind + QStringLiteral("-dropped");
    addedByEndedUser(keptId);
    const QString dropped = addedByEndedUser(droppedId);
    ownCommand();
    EXPECT_TRUE(refused(droppedId));
    EXPECT_EQ(UnsentChanges::discard(dropped), UnsentChanges::DiscardOutcome::discarded);
    ownCommand();
    EXPECT_TRUE(refused(keptId)) << "a row still open after another was discarded";
  }
}

}  // namespace
