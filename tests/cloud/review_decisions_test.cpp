// The owner's decisions on staff requests bring back content, never a stock figure or who wrote
// the record: an item keeps what its batches hold after a revert or a restore, and a record a
// staff device inserts carries no review block of its own, so no snapshot it sent is ever
// brought back. Checked in what the database holds.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// Gives each test a new business: an owner, and a staff member signed in on a device. The helpers
// act as one or the other through the cloud's calls, and the field and batch readers then look at
// the stored rows directly, so a test compares what was asked for with what the database kept.
class ReviewDecisions : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test starts with a staff member
  // who has no session or no device slot.
  void SetUp() override {
    owner = Backend::newOwner("decide");
    staff = Backend::newStaffWithRights(
        owner, "Storekeeper",
        {"sales.create", "inventory.update", "parties.create", "parties.update"});
    ASSERT_FALSE(staff.sessionToken.isEmpty());
    // The slot is claimed with the same session token that the staff pushes and sales send later.
    const QJsonObject slot = Backend::rpc("claim_device_slot", {{"p_owner_uid", staff.ownerUid},
                                                                {"p_user_id", staff.userId},
                                                                {"p_qr_token", staff.sessionToken},
                                                                {"p_device_id", "till-1"},
                                                                {"p_device_name", "Till"},
                                                                {"p_platform", "linux"}})
                                 .toObject();
    ASSERT_TRUE(slot.value("ok").toBool()) << QJsonDocument(slot).toJson().constData();
  }

  // Hands the reply back unchecked, so each caller has to test its "ok" itself.
  QJsonObject ownerPushes(const QString& table, const QJsonObject& row) {
    return Backend::rpc(
               "push_owner_delta",
               {{"p_owner_uid", owner.uid}, {"p_changes", QJsonObject{{table, QJsonArray{row}}}}},
               owner.accessToken)
        .toObject();
  }
  // No access token goes along: the staff member is identified by the user id and session token in
  // the arguments. A refusal is recorded but doesn't stop the test, so callers that depend on the
  // push check the stored row afterwards.
  void staffPushes(const QString& table, const QJsonObject& row) {
    const QJsonObject reply =
        Backend::rpc("push_owner_delta", {{"p_owner_uid", staff.ownerUid},
                                          {"p_actor_user_id", staff.userId},
                                          {"p_token", staff.sessionToken},
                                          {"p_changes", QJsonObject{{table, QJsonArray{row}}}}})
            .toObject();
    EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
  }
  // The payload names the record under a key that depends on the kind, such as itemId or partyId,
  // so the caller supplies it. The owner is both the business and the actor here.
  void ownerDecides(const QString& kind, const QString& idKey, const QString& id,
                    const QString& action) {
    const QJsonObject reply =
        Backend::rpc("apply_mutation",
                     {{"p_uuid", uniqueId("cmd")},
                      {"p_owner", owner.uid},
                      {"p_actor_user_id", owner.uid},
                      {"p_kind", kind},
                      {"p_payload", QJsonObject{{idKey, id}, {"action", action}}},
                      {"p_base_revision", QJsonObject{}}},
                     owner.accessToken)
            .toObject();
    EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
  }
  // A staff sale of the product, whose stock the cloud takes.
  void staffSells(const QString& product, double quantity) {
    // The line gives the product by name and mentions neither an item id nor a batch, so the stock
    // taken is tied to the product name alone.
    const QJsonObject sale{{"sale_id", uniqueId("sale")},
                           {"customer_id", "RETAIL"},
                           {"customer_name", "Walk-in"},
                           {"receipt_no", 1},
                           {"lines", QJsonArray{QJsonObject{{"item_name", product},
                                                            {"quantity", quantity},
                                                            {"rate", 20},
                                                            {"is_saved", true},
                                                            {"date_time", nowIso()}}}},
                           {"payments", QJsonArray{}},
                           {"created_at", nowIso()},
                           {"updated_at", nowIso()},
                           {"deleted", false}};
    // Unlike a staff push, a sale carries the session token inside the payload, as qr_token.
    const QJsonObject reply =
        Backend::rpc("apply_mutation",
                     {{"p_uuid", uniqueId("cmd")},
                      {"p_owner", owner.uid},
                      {"p_actor_user_id", staff.userId},
                      {"p_kind", "sale.save"},
                      {"p_payload", QJsonObject{{"operation", "create"},
                                                {"sale", sale},
                                                {"qr_token", staff.sessionToken}}},
                      {"p_base_revision", QJsonObject{}}})
            .toObject();
    // A failed ASSERT leaves only this helper, not the test that called it; the caller's own check
    // of the batches is what shows that the stock never moved.
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
  }
  // The owner's purchase of a product: one batch.
  void ownerBuys(const QString& product, double quantity) {
    // Total and remaining start equal, as nothing is sold yet. The batch is dated before the item
    // rows (-3600 against -600), so the stock is older than the item that reports it.
    const QJsonObject pushed = ownerPushes("stock_batches", {{"batch_id", uniqueId("batch")},
                                                             {"owner_uid", owner.uid},
                                                             {"product_name", product},
                                                             {"category", "General"},
                                                             {"total_quantity", quantity},
                                                             {"remaining_quantity", quantity},
                                                             {"cost_price", 5},
                                                             {"source_type", "purchase"},
                                                             {"source_id", uniqueId("p")},
                                                             {"created_at", nowIso(-3600)},
                                                             {"updated_at", nowIso(-3600)},
                                                             {"deleted", false}});
    ASSERT_TRUE(pushed.value("ok").toBool()) << QJsonDocument(pushed).toJson().constData();
  }
  // The quantity is fixed at 10 to agree with the batch of 10 bought beforehand. The row carries
  // no review fields; a caller adds those it needs.
  QJsonObject item(const QString& id, const QString& product, double price) const {
    return {{"item_id", id},
            {"owner_uid", owner.uid},
            {"name", product},
            {"category", "General"},
            {"quantity", 10},
            {"price", price},
            {"created_at", nowIso(-600)},
            {"updated_at", nowIso(-600)},
            {"deleted", false}};
  }

  // Reads the stored row as the database prints it, so results are compared as text: "f" for
  // false, "10" for a price. The expression goes into the query as it stands and may be any SQL
  // over the row, such as a coalesce that turns a null into an empty string.
  std::string field(const QString& table, const QString& key, const QString& id,
                    const QString& expression) {
    return Backend::adminScalar(QString("SELECT %1 FROM public.%2 WHERE owner_uid = '%3' AND "
                                        "%4 = '%5'")
                                    .arg(expression, table, owner.uid, key, id))
        .toStdString();
  }
  // What the product's live batches hold.
  std::string batchesHold(const QString& product) {
    // Deleted batches don't count. With no live batch at all, the SQL sum is null and not 0.
    return Backend::adminScalar(QString("SELECT sum(remaining_quantity) FROM public.stock_batches "
                                        "WHERE owner_uid = '%1' AND product_name = '%2' AND NOT "
                                        "deleted")
                                    .arg(owner.uid, product))
        .toStdString();
  }

  Owner owner;
  Staff staff;
};

// A staff edit of its item (price 10 → 20, or a rename to another product) waits for review, or
// a pending delete of the owner's item does; a staff sale of 3 then takes the product to 7. The
// owner's revert or restore brings the price and name back, and the item holds what its batches
// hold.
TEST_F(ReviewDecisions, ADecisionLeavesTheItemWithWhatItsBatchesHold) {
  struct Case {
    const char* name;
    const char* staffEdit;  // the staff's own item: "price" or "rename"; else a pending delete
    const char* action;
  };
  const Case cases[] = {{"revert of a price edit", "price", "revert"},
                        {"revert of a rename", "rename", "revert"},
                        {"restore of a pending delete", nullptr, "restore"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A product and an item of their own for each case, because all three run under one owner and
    // a shared product would carry the earlier sales along.
    const QString product = uniqueId("Rice");
    const QString id = uniqueId("item");
    ownerBuys(product, 10);
    QJsonObject row = item(id, product, 10);
    // The first push creates the item as the staff member's own, and the second files the edit on
    // it. Neither carries a snapshot, so the price or name that the revert brings back must come
    // from what the cloud kept.
    if (c.staffEdit) {
      staffPushes("items", row);
      if (QString(c.staffEdit) == "price") {
        row.insert("price", 20);
      } else {
        // The sale below still names the original product, so during the review the item bears a
        // name whose batches are not the ones being sold. The revert has to give it back both the
        // name and that product's stock.
        row.insert("name", product + " renamed");
      }
      // As the checks show, 2 marks an edit waiting for review, 1 a pending delete and 0 nothing
      // pending.
      row.insert("review_status", 2);
      // Later than the first push (-1 against -600), so the edit is the newer version of the row.
      row.insert("updated_at", nowIso(-1));
      staffPushes("items", row);
      ASSERT_EQ(field("items", "item_id", id, "review_status"), "2");
    } else {
      ASSERT_TRUE(ownerPushes("items", row).value("ok").toBool());
      // The device only marks the row deleted and sets no review status; the cloud itself turns
      // this into a request, which the check for 1 confirms.
      row.insert("deleted", true);
      row.insert("updated_at", nowIso(-1));
      staffPushes("items", row);
      ASSERT_EQ(field("items", "item_id", id, "review_status"), "1");
    }
    // The sale must come after the request is filed. The item's earlier state then says 10 while
    // the batches hold 10 - 3 = 7, so a decision that copied the old quantity back would be
    // caught.
    staffSells(product, 3);
    ASSERT_EQ(batchesHold(product), "7");

    ownerDecides("inventory.item.review", "itemId", id, c.action);
    EXPECT_EQ(field("items", "item_id", id, "review_status"), "0");
    EXPECT_EQ(field("items", "item_id", id, "deleted"), "f");
    // The price returns to 10, not the edited 20, while the quantity below must be 7, not the 10
    // it had before the request: content goes back and stock doesn't.
    EXPECT_EQ(field("items", "item_id", id, "price"), "10");
    EXPECT_EQ(field("items", "item_id", id, "name"), product.toStdString());
    EXPECT_EQ(field("items", "item_id", id, "quantity"), "7");
  }
}

// A staff device inserts a party or an item already "waiting for review", filed by the owner,
// with a snapshot of its choosing. The cloud stores it with no review block (or, for a pending
// delete, files the request on what it stored); the owner's decision after it brings back
// nothing the device wrote into the snapshot: no name, no writer, no device, no quantity.
TEST_F(ReviewDecisions, AStaffInsertCarriesNoReviewBlockOfItsOwn) {
  // Bought and sold before any item row exists, and shared by both item cases. Nothing later in
  // the test sells it, so its batches must still hold 8 at the end of each.
  const QString tracked = uniqueId("Bolt");
  ownerBuys(tracked, 10);
  staffSells(tracked, 2);  // the cloud now holds the product's stock: 8
  // Here key is the column that identifies the row in its table, and idKey is the name the
  // decision's payload uses for the same id.
  struct Case {
    const char* table;
    const char* key;
    const char* kind;
    const char* idKey;
    int reviewStatus;
    const char* action;
  };
  const Case cases[] = {
      {"parties", "party_id", "party.review", "partyId", 2, "revert"},
      {"parties", "party_id", "party.review", "partyId", 1, "restore"},
      {"items", "item_id", "inventory.item.review", "itemId", 2, "revert"},
      {"items", "item_id", "inventory.item.review", "itemId", 1, "restore"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " inserted with review status " +
                 std::to_string(c.reviewStatus));
    const QString id = uniqueId("forged");
    // Each value can be told from the genuine one if it ever comes back: another name, 9999
    // against a stock of 8, the owner as writer and a device other than Till.
    const QJsonObject forgedSnapshot{{"name", "SMUGGLED-INSERT"},
                                     {"quantity", 9999},
                                     {"updated_by_user_id", owner.uid},
                                     {"created_by_device_name", "owner's desk"}};
    // An item has to bear the tracked product's name, or its quantity could not be compared with
    // those batches; a party needs only a name unlike the one in the snapshot.
    QJsonObject row{
        {c.key, id},
        {"owner_uid", owner.uid},
        {"name", QString(c.table) == "items" ? tracked : QString("Real name")},
        {"created_at", nowIso(-60)},
        {"updated_at", nowIso(-60)},
        {"deleted", false},
        {"created_by_device_name", "Till"},
        {"review_status", c.reviewStatus},
        {"pending_by_user_id", owner.uid},
        {"pending_by_device_name", "owner's desk"},
        {"pending_at", nowIso(-30)},
        {"pre_edit_snapshot",
         QString::fromUtf8(QJsonDocument(forgedSnapshot).toJson(QJsonDocument::Compact))}};
    // The row claims the same 9999 as its snapshot, so the final quantity check catches it from
    // either source.
    if (QString(c.table) == "items") {
      row.insert("quantity", 9999);
      row.insert("price", 10);
    }
    staffPushes(c.table, row);

    // A claimed edit has no earlier stored version to go back to, so the status, snapshot and time
    // must all be gone. The coalesce makes a null and an empty string count alike.
    if (c.reviewStatus == 2) {
      EXPECT_EQ(field(c.table, c.key, id, "review_status"), "0");
      EXPECT_EQ(field(c.table, c.key, id, "coalesce(pre_edit_snapshot, '')"), "");
      EXPECT_EQ(field(c.table, c.key, id, "coalesce(pending_at::text, '')"), "");
      // Snapshots are also kept in a table of their own, so an empty column on the row doesn't
      // prove that nothing was stored.
      EXPECT_EQ(Backend::adminScalar(QString("SELECT count(*) FROM internal.review_snapshots "
                                             "WHERE owner_uid = '%1' AND row_key = '%2'")
                                         .arg(owner.uid, id))
                    .toStdString(),
                "0");
    } else {
      EXPECT_EQ(field(c.table, c.key, id, "review_status"), "1");
      // The pending delete stays a request, but its snapshot must carry the name of the row as
      // stored, not the one the device wrote into it.
      EXPECT_EQ(field(c.table, c.key, id, "pre_edit_snapshot::jsonb ->> 'name'"),
                field(c.table, c.key, id, "name"));
    }
    // The row named the owner as the one who filed the request. The stored request must name the
    // staff member who pushed it, or nobody where the block was dropped.
    EXPECT_EQ(field(c.table, c.key, id, "coalesce(pending_by_user_id, '')"),
              c.reviewStatus == 1 ? staff.userId.toStdString() : "");
    // The pushed row has no created_by_user_id, so the cloud must fill it in from the pushing
    // staff member.
    EXPECT_EQ(field(c.table, c.key, id, "created_by_user_id"), staff.userId.toStdString());

    // For the edit cases nothing is pending any more, yet the revert must still be answered with
    // ok, which the helper checks.
    ownerDecides(c.kind, c.idKey, id, c.action);
    EXPECT_EQ(field(c.table, c.key, id, "review_status"), "0");
    EXPECT_NE(field(c.table, c.key, id, "name"), "SMUGGLED-INSERT");
    // The owner makes this decision and the snapshot also names the owner as writer, yet neither
    // may leave the owner recorded as the one who last updated the record.
    EXPECT_NE(field(c.table, c.key, id, "coalesce(updated_by_user_id, '')"),
              owner.uid.toStdString());
    EXPECT_EQ(field(c.table, c.key, id, "created_by_device_name"), "Till");
    EXPECT_EQ(field(c.table, c.key, id, "created_by_user_id"), staff.userId.toStdString());
    if (QString(c.table) == "items") {
      // Comparing with the batches ties the item to its stock, and the fixed 8 (10 bought less 2
      // sold) makes sure the batches themselves didn't move with the decision.
      EXPECT_EQ(field(c.table, c.key, id, "quantity"), batchesHold(tracked));
      EXPECT_EQ(batchesHold(tracked), "8");
    }
  }
}

}  // namespace
