// What AppState keeps of the changes other users left unsent on this device (their sales, the
// customers they created, their purchases) follows the outbox: another user's new row shows, and
// once it is sent or discarded it no longer does, with the bound user's own commands in between.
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

}  // namespace
