// "apply_mutation": idempotency, permission refusals, what it applies and what it records.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// Serves both as the sale inside a command and as a row pushed straight to the table. One time
// fills "created_at" and "updated_at", and the balance acts as a marker: tests read it back to
// tell which version was stored.
QJsonObject saleRow(const QString& owner, const QString& saleId, const QString& updatedAt,
                    double balance) {
  return QJsonObject{{"sale_id", saleId},
                     {"owner_uid", owner},
                     {"receipt_no", 7},
                     {"customer_id", "RETAIL"},
                     {"lines", QJsonArray{}},
                     {"payments", QJsonArray{}},
                     {"pending_balance", balance},
                     {"created_at", updatedAt},
                     {"updated_at", updatedAt},
                     {"deleted", false}};
}

// Wraps a payload in the arguments of "apply_mutation" and adds the session token and device that
// a staff call carries. The payload is taken by value, so the caller's object stays as it was and
// can be used for another staff user.
QJsonObject mutation(const Staff& staff, const QString& uuid, const QString& kind,
                     QJsonObject payload) {
  payload.insert("qr_token", staff.sessionToken);
  payload.insert("device", QJsonObject{{"id", "dev-1"}, {"name", "Till"}});
  return QJsonObject{
      {"p_uuid", uuid}, {"p_owner", staff.ownerUid}, {"p_actor_user_id", staff.userId},
      {"p_kind", kind}, {"p_payload", payload},      {"p_base_revision", QJsonObject{}}};
}

// The payload's sale id is copied from the row, so the two cannot disagree. A reply that is not an
// object comes back empty, and its "ok" then reads as false.
QJsonObject saveSale(const Staff& staff, const QString& uuid, const QJsonObject& sale,
                     const QString& operation) {
  return Backend::rpc("apply_mutation", mutation(staff, uuid, "sale.save",
                                                 {{"schema_version", 1},
                                                  {"operation", operation},
                                                  {"sale_id", sale.value("sale_id")},
                                                  {"sale", sale}}))
      .toObject();
}

}  // namespace

TEST(ApplyMutation, StaffSaleSaveIsAppliedOnceWithTheOwnerForced) {
  const Owner owner = Backend::newOwner("mut");
  const Staff staff = Backend::newStaff(owner, "manager");
  const QString saleId = uniqueId("sale");
  const QString uuid = uniqueId("cmd");
  // The payload names another owner; the cloud row gets the caller's owner.
  const QJsonObject sale = saleRow("someone-else", saleId, nowIso(), 5.0);
  const QJsonObject first = saveSale(staff, uuid, sale, "create");
  ASSERT_TRUE(first.value("ok").toBool()) << QJsonDocument(first).toJson().constData();
  const QJsonArray rows = Backend::select(owner, "sales", "sale_id=eq." + saleId);
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.at(0).toObject().value("owner_uid").toString(), owner.uid);

  // The same command again is acknowledged without a second application or record.
  const QJsonObject again =
      saveSale(staff, uuid, saleRow(owner.uid, saleId, nowIso(30), 99.0), "create");
  EXPECT_TRUE(again.value("ok").toBool());
  // The repeat carried 99.0 and a time 30 seconds ahead, so applying it would show here; 5.0 means
  // the row is still as the first call left it.
  EXPECT_DOUBLE_EQ(Backend::select(owner, "sales", "sale_id=eq." + saleId)
                       .at(0)
                       .toObject()
                       .value("pending_balance")
                       .toDouble(),
                   5.0);
  const QJsonArray recorded =
      Backend::select(owner, "business_mutations", "command_uuid=eq." + uuid);
  ASSERT_EQ(recorded.size(), 1);
  // mutation() put the session token into the payload that was sent, so its absence here shows
  // that the server strips the secret before recording the command.
  EXPECT_FALSE(recorded.at(0).toObject().value("payload").toObject().contains("qr_token"));
  EXPECT_EQ(Backend::select(owner, "processed_commands", "command_uuid=eq." + uuid).size(), 1);
}

TEST(ApplyMutation, RefusesKindsTheStaffUserMayNotPerform) {
  const Owner owner = Backend::newOwner("mutperm");
  const Staff viewer = Backend::newStaff(owner, "viewer");
  const QString saleId = uniqueId("sale");
  const QJsonObject refused =
      saveSale(viewer, uniqueId("cmd"), saleRow(owner.uid, saleId, nowIso(), 1.0), "create");
  EXPECT_FALSE(refused.value("ok").toBool());
  EXPECT_EQ(refused.value("status").toString(), "rejected");
  EXPECT_EQ(refused.value("reason").toString(), "permission_denied");
  EXPECT_TRUE(Backend::select(owner, "sales", "sale_id=eq." + saleId).isEmpty());

  // A kind the server does not know gets its own reason, even from a viewer who may not save a
  // sale either.
  const QJsonObject unknown =
      Backend::rpc("apply_mutation", mutation(viewer, uniqueId("cmd"), "sale.explode", {}))
          .toObject();
  EXPECT_EQ(unknown.value("reason").toString(), "unknown_kind");

  // A forged session token is no caller at all.
  Staff forged = viewer;
  // The owner and user ids stay real, so the token alone causes the refusal, and its reason
  // differs from that of a known user who lacks a permission.
  forged.sessionToken = "FORGED";
  EXPECT_EQ(saveSale(forged, uniqueId("cmd"), saleRow(owner.uid, saleId, nowIso(), 1.0), "create")
                .value("reason")
                .toString(),
            "forbidden");
}

TEST(ApplyMutation, StaffMayOnlyChangeTheirOwnSales) {
  const Owner owner = Backend::newOwner("mutown");
  const Staff staff = Backend::newStaff(owner, "manager");
  const QString saleId = uniqueId("sale");
  // The owner pushes the row directly, so the sale is not the staff user's own. The manager role
  // may save sales, as the first test shows, which leaves ownership as the ground for refusing.
  ASSERT_EQ(
      Backend::upsert(owner, "sales", {saleRow(owner.uid, saleId, nowIso(-60), 1.0)}, "sale_id"),
      201);
  // The edit is a minute newer than the stored row, so it cannot be turned down for being stale.
  const QJsonObject edit =
      saveSale(staff, uniqueId("cmd"), saleRow(owner.uid, saleId, nowIso(), 2.0), "update");
  EXPECT_EQ(edit.value("reason").toString(), "review_ownership");
  const QJsonObject review =
      Backend::rpc("apply_mutation", mutation(staff, uniqueId("cmd"), "sale.review",
                                              {{"saleId", saleId}, {"action", "pendingDelete"}}))
          .toObject();
  EXPECT_EQ(review.value("reason").toString(), "review_ownership");
  // Neither call may leave a mark: the refused "pendingDelete" would otherwise show as a review
  // status other than 0.
  EXPECT_EQ(Backend::select(owner, "sales", "sale_id=eq." + saleId)
                .at(0)
                .toObject()
                .value("review_status")
                .toInt(),
            0);
}

TEST(ApplyMutation, AStaffEditLandsWhateverTimeItsDeviceGaveIt) {
  const Owner owner = Backend::newOwner("editstamp");
  const Staff staff = Backend::newStaff(owner, "manager");
  struct Case {
    const char* what;
    int editOffsetSeconds;  // the edit's time against the stored row's
  };
  // The row is created at -60 seconds. An offset of -30 dates the edit at -60 - 30 = -90, half a
  // minute before the row it changes, so a rule that keeps the newer "updated_at" would drop it.
  const Case cases[] = {{"the stored row's own time", 0}, {"a device clock behind", -30}};
  for (const Case& c : cases) {
    const QString saleId = uniqueId("sale");
    ASSERT_TRUE(
        saveSale(staff, uniqueId("cmd"), saleRow(owner.uid, saleId, nowIso(-60), 1.0), "create")
            .value("ok")
            .toBool());
    // The staff device files the pending edit itself, as it does on its own copy.
    QJsonObject edited = saleRow(owner.uid, saleId, nowIso(-60 + c.editOffsetSeconds), 2.0);
    // The next test sends an edit without these two fields and the row still ends at status 2;
    // here the device has set them itself, and the edit must land just the same.
    edited.insert("review_status", 2);
    edited.insert("pending_at", nowIso());
    ASSERT_TRUE(saveSale(staff, uniqueId("cmd"), edited, "update").value("ok").toBool()) << c.what;
    const QJsonObject row =
        Backend::select(owner, "sales", "sale_id=eq." + saleId).at(0).toObject();
    EXPECT_DOUBLE_EQ(row.value("pending_balance").toDouble(), 2.0) << c.what;
    EXPECT_EQ(row.value("review_status").toInt(), 2) << c.what;
  }
}

TEST(ApplyMutation, ReviewSnapshotSurvivesAPlainUpsertAndRevertRestoresIt) {
  const Owner owner = Backend::newOwner("review");
  const Staff staff = Backend::newStaff(owner, "manager");
  const QString saleId = uniqueId("sale");
  ASSERT_TRUE(
      saveSale(staff, uniqueId("cmd"), saleRow(owner.uid, saleId, nowIso(-60), 1.0), "create")
          .value("ok")
          .toBool());
  // The staff user's edit of their own sale goes pending, keeping the row before it.
  ASSERT_TRUE(saveSale(staff, uniqueId("cmd"), saleRow(owner.uid, saleId, nowIso(), 2.0), "update")
                  .value("ok")
                  .toBool());
  // This copy is checked here, then altered and pushed back as an owner device would send it.
  QJsonObject row = Backend::select(owner, "sales", "sale_id=eq." + saleId).at(0).toObject();
  EXPECT_EQ(row.value("review_status").toInt(), 2);
  // The snapshot column holds JSON as text, so it is parsed before reading. It keeps the balance
  // from before the edit, 1.0, while the row itself has moved on to 2.0.
  EXPECT_DOUBLE_EQ(QJsonDocument::fromJson(row.value("pre_edit_snapshot").toString().toUtf8())
                       .object()
                       .value("pending_balance")
                       .toDouble(),
                   1.0);

  // An owner device pushes the row without the snapshot column filled.
  row.insert("pre_edit_snapshot", QJsonValue());
  // Ten seconds ahead, so the push is newer than the stored row and is not passed over as old.
  row.insert("updated_at", nowIso(10));
  row.remove("server_changed_at");
  ASSERT_EQ(Backend::upsert(owner, "sales", {row}, "sale_id"), 201);
  // The push sent null for this column, and null reads as an empty string, so text here means the
  // server kept its own snapshot. The 201 alone would not show that.
  EXPECT_FALSE(Backend::select(owner, "sales", "sale_id=eq." + saleId)
                   .at(0)
                   .toObject()
                   .value("pre_edit_snapshot")
                   .toString()
                   .isEmpty());

  const Owner& decider = owner;
  // Built by hand because mutation() would add a staff session token. The owner is both the owner
  // and the actor, and proves it with the access token.
  const QJsonObject revert =
      Backend::rpc("apply_mutation",
                   QJsonObject{{"p_uuid", uniqueId("cmd")},
                               {"p_owner", decider.uid},
                               {"p_actor_user_id", decider.uid},
                               {"p_kind", "sale.review"},
                               {"p_payload", QJsonObject{{"saleId", saleId}, {"action", "revert"}}},
                               {"p_base_revision", QJsonObject{}}},
                   decider.accessToken)
          .toObject();
  ASSERT_TRUE(revert.value("ok").toBool()) << QJsonDocument(revert).toJson().constData();
  row = Backend::select(owner, "sales", "sale_id=eq." + saleId).at(0).toObject();
  // The balance returns from 2.0 to 1.0 and the status from 2 to 0. The earlier value can come
  // back only because the snapshot outlived the owner's push.
  EXPECT_DOUBLE_EQ(row.value("pending_balance").toDouble(), 1.0);
  EXPECT_EQ(row.value("review_status").toInt(), 0);
}

TEST(ApplyMutation, PurchaseStockLinesNeedAPurchasePermission) {
  const Owner owner = Backend::newOwner("mutstock");
  const QJsonObject line{{"purchaseId", uniqueId("purchase")},
                         {"lineId", uniqueId("line")},
                         {"name", "Bolt"},
                         {"quantity", 4},
                         {"price", 10},
                         {"salePrice", 12}};
  // Both calls send the same stock line under a new command id, so the staff user's role is what
  // differs and the second cannot be taken for a repeat of the first.
  const auto apply = [&](const Staff& staff) {
    return Backend::rpc("apply_mutation",
                        mutation(staff, uniqueId("cmd"), "purchase.inventory.apply_line", line))
        .toObject();
  };
  // The viewer goes first, while the line has not yet been applied, so the refusal can only be
  // about the permission.
  const QJsonObject refused = apply(Backend::newStaff(owner, "viewer"));
  EXPECT_FALSE(refused.value("ok").toBool());
  EXPECT_EQ(refused.value("reason").toString(), "permission_denied");

  const QJsonObject accepted = apply(Backend::newStaff(owner, "manager"));
  EXPECT_TRUE(accepted.value("ok").toBool()) << QJsonDocument(accepted).toJson().constData();
}
