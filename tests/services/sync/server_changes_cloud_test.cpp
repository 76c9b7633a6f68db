// What the server does with the commands and calls this device sends: review commands that name
// their entity, and stock deltas applied once per sale.
#include "core/id.h"
#include "services/sync/business_mutation_payloads.h"
#include "support/sync_cloud_fixture.h"

namespace {

class ServerChangesTest : public SyncCloudTest {
 protected:
  // Takes the payload by value, so adding the device leaves the caller's object alone. Each call
  // gets a new uuid and is thus a separate command, with the owner as the acting user and no base
  // revisions.
  QJsonObject applyMutation(const QString& kind, QJsonObject payload) {
    payload.insert(QStringLiteral("device"),
                   QJsonObject{{QStringLiteral("id"), QStringLiteral("device_test")},
                               {QStringLiteral("name"), QStringLiteral("Test desk")}});
    QJsonObject arguments{
        {"p_uuid", newId()}, {"p_owner", owner.uid}, {"p_actor_user_id", owner.uid},
        {"p_kind", kind},    {"p_payload", payload}, {"p_base_revision", QJsonObject{}}};
    return runTask(cloud.callProcedure(QStringLiteral("apply_mutation"), arguments)).toObject();
  }
};

TEST_F(ServerChangesTest, AReviewCommandNamesItsEntityAndACustomerPaymentGoesPendingDelete) {
  const QString paymentId = owner.uid + QStringLiteral("-cp");
  const DateTime at = DateTime::utc(2026, 2, 1);
  runTask(cloud.pushCustomerPaymentEntries({CustomerPaymentEntry{.paymentId = paymentId,
                                                                 .ownerUid = owner.uid,
                                                                 .amount = 40,
                                                                 .createdAt = at,
                                                                 .updatedAt = at}}));

  // The payload has an action but no entity id. The refusal comes back as an ordinary reply with a
  // reason, not as an exception, so the test can read it.
  const QJsonObject missingId =
      applyMutation(QStringLiteral("party.review"), {{"action", "pendingDelete"}});
  EXPECT_EQ(missingId.value("reason").toString(), QStringLiteral("bad_args"));

  const QJsonObject applied =
      applyMutation(QStringLiteral("customer_payment.review"),
                    BusinessMutationPayloads::pendingDelete(
                        QStringLiteral("customer_payment.review"), paymentId));
  ASSERT_TRUE(applied.value("ok").toBool()) << QJsonDocument(applied).toJson().toStdString();
  // Pulling from the epoch takes in the payment whatever its update time. One entry is expected:
  // the review marks the payment and does not remove it.
  const auto entries =
      runTask(cloud.pullCustomerPaymentEntries(owner.uid, SyncService::_epoch())).records;
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].reviewStatus, 1);
  EXPECT_EQ(entries[0].pendingByUserId, owner.uid);
  // This name was sent only in the device object that applyMutation adds, so it shows that the
  // server copied it from the payload.
  EXPECT_EQ(entries[0].pendingByDeviceName, QStringLiteral("Test desk"));
  // The payment was pushed with the time `at`, so a later value shows that the command moved the
  // update time as well as the review fields.
  EXPECT_GT(entries[0].updatedAt, at);
}

// The stock starts at 10 and the sale takes 3, so one application leaves 7; a second one would
// leave 4.
TEST_F(ServerChangesTest, AStockDeltaSentAgainForTheSameSaleIsSkipped) {
  Item item{.itemId = owner.uid + QStringLiteral("-item"),
            .ownerUid = owner.uid,
            .name = QStringLiteral("Bolt"),
            .quantity = 10,
            .createdAt = DateTime::utc(2026, 2, 1),
            .updatedAt = DateTime::utc(2026, 2, 1)};
  // The item has to be in the cloud before the deltas are sent, since they change the quantity
  // held there.
  runTask(cloud.pushItems({item}));
  Sale sale{.saleId = owner.uid + QStringLiteral("-sale"), .stockApplied = true};
  // The line sets no item id, only the name, which has to match the pushed item's "Bolt".
  sale.lines = {SaleLine{.itemName = QStringLiteral("Bolt"), .quantity = 3, .isSaved = true}};
  runTask(cloud.applyStockDeltas({sale}, owner.uid));
  // A crash between the call and the marking sends the same sale again.
  runTask(cloud.applyStockDeltas({sale}, owner.uid));
  // The quantity is read back from the cloud, because this test never puts the item in the local
  // store.
  const auto items = runTask(cloud.pullItems(owner.uid, SyncService::_epoch())).records;
  ASSERT_EQ(items.size(), 1);
  EXPECT_DOUBLE_EQ(items[0].quantity, 7);
}

}  // namespace
