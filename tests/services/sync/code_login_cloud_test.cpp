// A staff (code-login) device's run: replay, delta and snapshot, with the procedures' replies
// scripted so the exchange can be read call by call.
#include <utility>

#include "backend/support/log_capture.h"
#include "support/sync_cloud_fixture.h"

namespace {

const QString kToken = QStringLiteral("staff-session-token");
const QString kStaff = QStringLiteral("staff-user-1");

class CodeLoginSyncTest : public SyncCloudTest {
 protected:
  void SetUp() override {
    SyncCloudTest::SetUp();
    session.qrUser = true;
    session.qrOwner = owner.uid;
    session.token = kToken;
    session.tokenUserId = kStaff;
    store().saveAppSetting(SyncService::baselineDoneKey(owner.uid), QStringLiteral("true"));
    store().saveAppSetting(SyncService::cursorKey(owner.uid), kCursor.toCloudText());
    cloud.script = [this](const QString& name,
                          const QJsonObject& arguments) -> std::optional<QJsonValue> {
      if (name == QStringLiteral("get_owner_reset_marker")) {
        return QJsonObject{{"ok", true}, {"last_reset_at", QJsonValue()}};
      }
      if (name == QStringLiteral("pull_owner_snapshot")) return snapshotFor(arguments);
      if (name == QStringLiteral("push_owner_delta")) return deltaReply;
      if (name == QStringLiteral("apply_mutation")) return QJsonObject{{"ok", true}};
      return QJsonObject{{"ok", true}};
    };
  }

  QJsonObject snapshotFor(const QJsonObject& arguments) const {
    const bool fromEpoch = arguments.value(QStringLiteral("p_since")).toString() ==
                           SyncService::_epoch().toCloudText();
    Party remote{.partyId = QStringLiteral("remote-party"),
                 .ownerUid = owner.uid,
                 .name = QStringLiteral("From the owner"),
                 .createdAt = kCursor,
                 .updatedAt = kCursor};
    Role role{.roleId = QStringLiteral("role-1"), .ownerUid = owner.uid, .name = "Sales"};
    QJsonObject reply{{"ok", true},
                      {"server_ts", fromEpoch ? "2026-06-02T00:00:00Z" : "2026-06-01T00:00:00Z"},
                      {"items", QJsonValue()},
                      {"roles", QJsonArray{CloudService::_roleToMap(role)}}};
    if (fromEpoch) reply.insert("parties", QJsonArray{CloudService::_partyToMap(remote)});
    return reply;
  }

  const DateTime kCursor = DateTime::utc(2026, 1, 1);
  QJsonValue deltaReply = QJsonObject{{"ok", true}};
};

// The delta of rows no open change wrote goes before the replay: the commands stand on the rows
// (a sale takes its stock from the batches a purchase of the same run brings).
TEST_F(CodeLoginSyncTest, SendsItsDeltaThenReplaysAndRefetchesASnapshotWithAccessRows) {
  Party changed = party(QStringLiteral("staff-made"), DateTime::now());
  store().upsertParty(changed);
  Item item{.itemId = QStringLiteral("item-1"), .name = QStringLiteral("Bolt")};
  store().upsertItem(item);  // no stock rights: stays out of the delta
  const auto row = outboxRow(QStringLiteral("customer_payment.create"),
                             {{QStringLiteral("paymentId"), QStringLiteral("cp-1")}});
  permissions.held = {QStringLiteral("sales.create"), QStringLiteral("parties.create")};

  ASSERT_TRUE(syncNow());

  QStringList order;
  for (const auto& [name, arguments] : cloud.calls) {
    if (!order.contains(name)) order << name;
  }
  EXPECT_LT(order.indexOf("push_owner_delta"), order.indexOf("apply_mutation"));
  EXPECT_LT(order.indexOf("apply_mutation"), order.indexOf("pull_owner_snapshot"));
  EXPECT_FALSE(order.contains("replace_party_balance_entries_for_qr"));

  const auto replayed = cloud.argumentsOf("apply_mutation");
  ASSERT_EQ(replayed.size(), 1);
  EXPECT_EQ(replayed[0].value("p_payload").toObject().value("qr_token").toString(), kToken);
  EXPECT_FALSE(outbox(row.commandUuid)->payloadJson.contains(kToken));
  EXPECT_EQ(outbox(row.commandUuid)->status, BusinessMutationStatus::synced);

  const auto deltas = cloud.argumentsOf("push_owner_delta");
  ASSERT_EQ(deltas.size(), 1);
  EXPECT_EQ(deltas[0].value("p_changes").toObject().keys(), QStringList{"parties"});
  EXPECT_EQ(deltas[0].value("p_actor_user_id").toString(), kStaff);

  const auto snapshots = cloud.argumentsOf("pull_owner_snapshot");
  ASSERT_EQ(snapshots.size(), 2);
  EXPECT_EQ(snapshots[0].value("p_since").toString(), kCursor.toCloudText());
  EXPECT_EQ(snapshots[1].value("p_since").toString(), SyncService::_epoch().toCloudText());
  EXPECT_EQ(setting(SyncService::cursorKey(owner.uid)), DateTime::utc(2026, 6, 2).toCloudText());
  EXPECT_TRUE(localPartyIds().contains(QStringLiteral("remote-party")));
  EXPECT_EQ(permissions.asked.first(), QStringLiteral("purchases.create"));
}

// View rights derive the module accesses; neither lets stock rows into the delta.
TEST_F(CodeLoginSyncTest, ViewRightsAndModuleAccessesSendNoStockRows) {
  Party changed = party(QStringLiteral("staff-made"), DateTime::now());
  store().upsertParty(changed);
  Item item{.itemId = QStringLiteral("item-1"), .name = QStringLiteral("Bolt")};
  store().upsertItem(item);
  StockBatch batch{.batchId = QStringLiteral("batch-1"), .productName = QStringLiteral("Bolt")};
  store().upsertStockBatch(batch);
  permissions.held = {QStringLiteral("purchase.access"), QStringLiteral("inventory.access"),
                      QStringLiteral("ledger.access"),   QStringLiteral("inventory.view"),
                      QStringLiteral("purchases.view"),  QStringLiteral("stock_batches.view"),
                      QStringLiteral("parties.create")};

  ASSERT_TRUE(syncNow());

  const auto deltas = cloud.argumentsOf("push_owner_delta");
  ASSERT_EQ(deltas.size(), 1);
  EXPECT_EQ(deltas[0].value("p_changes").toObject().keys(), QStringList{"parties"});
}

// The cloud refuses every row of a table the session holds no right on: such a table's rows stay
// home, but for the user's own pending deletes, which need no right.
TEST_F(CodeLoginSyncTest, TablesWithoutARightSendOnlyTheUsersOwnPendingDeletes) {
  Party pending = party(QStringLiteral("own-pending"), DateTime::now());
  pending.createdByUserId = kStaff;
  pending.reviewStatus = 1;
  store().upsertParty(pending);
  Party own = party(QStringLiteral("own"), DateTime::now());
  own.createdByUserId = kStaff;
  store().upsertParty(own);
  Party pulled = party(QStringLiteral("pulled"), DateTime::now());
  pulled.reviewStatus = 1;
  store().upsertParty(pulled);
  Customer customer{.customerId = QStringLiteral("customer-1"), .name = QStringLiteral("Ali")};
  customer.updatedAt = DateTime::now();
  store().upsertCustomer(customer);
  permissions.held = {QStringLiteral("sales.create"), QStringLiteral("customers.create")};

  ASSERT_TRUE(syncNow());

  const auto deltas = cloud.argumentsOf("push_owner_delta");
  ASSERT_EQ(deltas.size(), 1);
  const QJsonObject changes = deltas[0].value("p_changes").toObject();
  QStringList parties;
  for (const QJsonValue& row : changes.value("parties").toArray()) {
    parties << row.toObject().value("party_id").toString();
  }
  EXPECT_EQ(parties, QStringList{pending.partyId});
  EXPECT_EQ(changes.value("customers").toArray().size(), 1);
}

TEST_F(CodeLoginSyncTest, ARefusedDeltaFailsTheRunAndKeepsTheCursor) {
  Party changed = party(QStringLiteral("staff-made"), DateTime::now());
  store().upsertParty(changed);
  permissions.held = {QStringLiteral("parties.create")};
  deltaReply = QJsonObject{{"ok", false}, {"reason", "permission_denied"}};
  LogCapture log;
  EXPECT_FALSE(syncNow());
  EXPECT_TRUE(log.captured().contains(
      QStringLiteral("SyncService: SYNC FAILED → QR delta push rejected by server")));
  EXPECT_EQ(setting(SyncService::cursorKey(owner.uid)), kCursor.toCloudText());
  EXPECT_TRUE(cloud.argumentsOf("pull_owner_snapshot").isEmpty());
}

TEST_F(CodeLoginSyncTest, AnEndedSessionKeepsQueuedWritesPendingAndIsReported) {
  // Wherever the server first refuses the ended session, the run fails, the access side hears
  // of it once, and what the device queued stays pending for a new session.
  const QJsonObject forbidden{{"ok", false}, {"status", "rejected"}, {"reason", "forbidden"}};
  for (const QString refusing : {"apply_mutation", "push_owner_delta", "pull_owner_snapshot"}) {
    SCOPED_TRACE(refusing.toStdString());
    access.sessionEnded = 0;
    const auto row = outboxRow(QStringLiteral("customer_payment.create"),
                               {{QStringLiteral("paymentId"), QString("cp-" + refusing)}});
    Party changed = party(QString("staff-made-" + refusing), DateTime::now());
    store().upsertParty(changed);
    permissions.held = {QStringLiteral("sales.create"), QStringLiteral("parties.create")};
    const auto script = cloud.script;
    cloud.script = [&, script](const QString& name,
                               const QJsonObject& arguments) -> std::optional<QJsonValue> {
      if (name == refusing) return forbidden;
      return script(name, arguments);
    };
    EXPECT_FALSE(syncNow());
    cloud.script = script;
    EXPECT_EQ(access.sessionEnded, 1);
    if (refusing == "apply_mutation") {
      EXPECT_EQ(outbox(row.commandUuid)->status, BusinessMutationStatus::pending);
    }
    EXPECT_EQ(setting(SyncService::cursorKey(owner.uid)), kCursor.toCloudText());
    // Clear the row for the next case.
    store().markBusinessMutationsSynced({row.commandUuid});
  }
}

// Rows left on the device by a user whose access ended (an earlier code's user) are neither sent
// nor marked by this session, whatever their kind; this session's own rows go as usual.
TEST_F(CodeLoginSyncTest, OnlyTheSessionsOwnRowsAreReplayed) {
  const auto own = outboxRow(QStringLiteral("customer_payment.create"),
                             {{QStringLiteral("paymentId"), QStringLiteral("cp-own")}});
  QStringList leftBehind;
  for (const QString kind : {"customer_payment.create", "sale.save"}) {
    auto row = outboxRow(kind, {{QStringLiteral("id"), kind}});
    row.actorUid = QStringLiteral("qr_earlier-user");
    store().upsertBusinessMutation(row);
    leftBehind << row.commandUuid;
  }

  ASSERT_TRUE(syncNow());

  const auto replayed = cloud.argumentsOf("apply_mutation");
  ASSERT_EQ(replayed.size(), 1);
  EXPECT_EQ(replayed[0].value("p_uuid").toString(), own.commandUuid);
  EXPECT_EQ(outbox(own.commandUuid)->status, BusinessMutationStatus::synced);
  for (const QString& uuid : leftBehind) {
    EXPECT_EQ(outbox(uuid)->status, BusinessMutationStatus::pending);
    EXPECT_FALSE(outbox(uuid)->lastAttemptAt);
  }
}

// Each open change's rows go right after the cloud applied it, before the next change; a change
// the replay does not reach (its call unanswered) leaves its rows on the device, and the next run
// sends them after it.
TEST_F(CodeLoginSyncTest, AChangesRowsGoOnlyAfterTheCloudAppliedIt) {
  permissions.held = {QStringLiteral("parties.create")};
  Party plain = party(QStringLiteral("plain"), DateTime::now());
  store().upsertParty(plain);
  const auto changeWriting = [&](const QString& suffix, DateTime at) {
    BusinessMutationOutbox row = outboxRow(QStringLiteral("party.create"), {}, at);
    Party written = party(suffix, DateTime::now());
    row.localChanges = store().recordLocalChanges([&] { store().upsertParty(written); });
    store().upsertBusinessMutation(row);
    return row.commandUuid;
  };
  const QString first = changeWriting(QStringLiteral("first"), DateTime::now());
  const QString second = changeWriting(QStringLiteral("second"), DateTime::now().addSeconds(1));
  // The exchange as "rows:<parties>" and "change:<uuid>", call by call.
  const auto exchange = [&] {
    QStringList steps;
    for (const auto& [name, arguments] : std::exchange(cloud.calls, {})) {
      if (name == QLatin1String("apply_mutation")) {
        steps << QStringLiteral("change:") + arguments.value("p_uuid").toString();
      } else if (name == QLatin1String("push_owner_delta")) {
        QStringList ids;
        for (const QJsonValue& row :
             arguments.value("p_changes").toObject().value("parties").toArray()) {
          ids << row.toObject().value("party_id").toString().section('-', -1);
        }
        ids.sort();
        steps << QStringLiteral("rows:") + ids.join(',');
      }
    }
    return steps;
  };
  const auto script = cloud.script;
  cloud.script = [&, script](const QString& name,
                             const QJsonObject& arguments) -> std::optional<QJsonValue> {
    if (name == QLatin1String("apply_mutation") && arguments.value("p_uuid") == second) {
      throw BackendNetworkError(QStringLiteral("connection reset"));
    }
    return script(name, arguments);
  };

  EXPECT_FALSE(syncNow());
  EXPECT_EQ(exchange(),
            (QStringList{"rows:plain", "change:" + first, "rows:first", "change:" + second}));
  EXPECT_EQ(outbox(first)->status, BusinessMutationStatus::synced);
  EXPECT_EQ(outbox(second)->status, BusinessMutationStatus::pending);

  cloud.script = script;
  ASSERT_TRUE(syncNow());
  // The failed run moved no push mark: the rows it sent go again, as any run's would.
  EXPECT_EQ(exchange(), (QStringList{"rows:first,plain", "change:" + second, "rows:second"}));
  EXPECT_EQ(outbox(second)->status, BusinessMutationStatus::synced);
}

TEST_F(CodeLoginSyncTest, ANewPurchaseSendsTheBalancesAfterTheDelta) {
  BusinessRows delta;
  delta.purchases = {Purchase{.purchaseId = QStringLiteral("pu-1"), .ownerUid = owner.uid}};
  delta.partyBalanceEntries = {PartyBalanceEntry{.ownerUid = owner.uid, .partyId = "p1"}};
  EXPECT_TRUE(runTask(cloud.pushOwnerDeltaForQR(kStaff, owner.uid, kToken, delta)));
  const auto balances = cloud.argumentsOf("replace_party_balance_entries_for_qr");
  ASSERT_EQ(balances.size(), 1);
  EXPECT_EQ(balances[0].value("p_rows").toArray().size(), 1);

  cloud.calls.clear();
  EXPECT_TRUE(runTask(cloud.pushOwnerDeltaForQR(kStaff, owner.uid, kToken, BusinessRows{})));
  EXPECT_TRUE(cloud.calls.isEmpty());
}

// A device that was offline a long while has more changed rows than one call may carry: they go
// in parts, tables in the cloud's order, every row once, and the balances after the last part.
TEST_F(CodeLoginSyncTest, AManyRowDeltaGoesInPartsTheCloudTakes) {
  BusinessRows delta;
  for (int i = 0; i < 1'234; ++i) {
    delta.parties.append(Party{.partyId = QStringLiteral("pa-%1").arg(i), .ownerUid = owner.uid});
  }
  for (int i = 0; i < 10; ++i) {
    delta.purchases.append(
        Purchase{.purchaseId = QStringLiteral("pu-%1").arg(i), .ownerUid = owner.uid});
  }
  delta.partyBalanceEntries = {PartyBalanceEntry{.ownerUid = owner.uid, .partyId = "pa-1"}};
  ASSERT_TRUE(runTask(cloud.pushOwnerDeltaForQR(kStaff, owner.uid, kToken, delta)));

  const auto parts = cloud.argumentsOf("push_owner_delta");
  ASSERT_EQ(parts.size(), 3);
  QStringList sentTables;
  QSet<QString> sentKeys;
  int sentRows = 0;
  for (const QJsonObject& part : parts) {
    const QJsonObject changes = part.value("p_changes").toObject();
    int rows = 0;
    for (auto table = changes.begin(); table != changes.end(); ++table) {
      if (sentTables.isEmpty() || sentTables.last() != table.key()) sentTables << table.key();
      for (const QJsonValue& row : table.value().toArray()) {
        const QJsonObject r = row.toObject();
        sentKeys.insert(r.value("party_id").toString() + r.value("purchase_id").toString());
        ++rows;
      }
    }
    EXPECT_LE(rows, 500);
    sentRows += rows;
  }
  EXPECT_EQ(sentRows, 1'244);
  EXPECT_EQ(sentKeys.size(), 1'244) << "every row once";
  EXPECT_EQ(sentTables, (QStringList{"parties", "purchases"}));
  EXPECT_EQ(cloud.argumentsOf("replace_party_balance_entries_for_qr").size(), 1);
  ASSERT_FALSE(cloud.calls.isEmpty());
  EXPECT_EQ(cloud.calls.last().first, "replace_party_balance_entries_for_qr");
}

}  // namespace
