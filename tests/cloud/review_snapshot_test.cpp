// Pre-edit snapshots belong to one owner's row: another owner's write of the same key neither
// plants nor removes one, and a hard-deleted row takes its snapshot along.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

struct ReviewableTable {
  const char* table;
  const char* key;
};

const ReviewableTable kReviewableTables[] = {
    {"sales", "sale_id"},
    {"purchases", "purchase_id"},
    {"factory_expenses", "factory_expense_id"},
    {"customers", "customer_id"},
    {"customer_payment_entries", "payment_id"},
    {"parties", "party_id"},
    {"payments", "payment_id"},
    {"items", "item_id"},
    {"employees", "employee_id"},
    {"attendance_records", "attendance_id"},
    {"employee_salary_months", "salary_month_id"},
};

QJsonObject reviewRow(const ReviewableTable& t, const QString& owner, const QString& id,
                      int reviewStatus, const QJsonValue& snapshot, int age) {
  return QJsonObject{{t.key, id},
                     {"owner_uid", owner},
                     {"created_at", nowIso(-1000)},
                     {"updated_at", nowIso(-age)},
                     {"deleted", false},
                     {"review_status", reviewStatus},
                     {"pre_edit_snapshot", snapshot}};
}

// Posts with upsert=ignore, as the attacker did: a conflict is skipped without an error.
int postIgnoringDuplicates(const Owner& owner, const ReviewableTable& t, const QJsonObject& row) {
  return Backend::request(
             "POST", QString("/api/tables/%1?upsert=ignore&conflict=%2").arg(t.table, t.key),
             QJsonDocument(QJsonArray{row}).toJson(QJsonDocument::Compact), owner.accessToken)
      .status;
}

QJsonValue storedSnapshot(const Owner& owner, const ReviewableTable& t, const QString& id) {
  return Backend::select(owner, t.table, QString("%1=eq.%2").arg(t.key, id))
      .at(0)
      .toObject()
      .value("pre_edit_snapshot");
}

QString keptSnapshots(const ReviewableTable& t, const QString& id) {
  return Backend::adminScalar(
      QString("SELECT count(*) FROM internal.review_snapshots WHERE table_name = '%1' "
              "AND row_key = '%2'")
          .arg(t.table, id));
}

}  // namespace

TEST(ReviewSnapshots, AnotherOwnersRowOfTheSameKeyNeitherPlantsNorRemovesOne) {
  const Owner a = Backend::newOwner("snap-a");
  const Owner b = Backend::newOwner("snap-b");
  const QString evil = R"({"name":"planted by B"})";
  const QString kept = R"({"name":"before the edit"})";
  for (const ReviewableTable& t : kReviewableTables) {
    SCOPED_TRACE(t.table);

    // B plants a snapshot under A's key; A's row later goes into review without one.
    const QString planted = uniqueId("plant");
    ASSERT_EQ(
        Backend::upsert(a, t.table, {reviewRow(t, a.uid, planted, 0, QJsonValue(), 300)}, t.key),
        201);
    EXPECT_EQ(postIgnoringDuplicates(b, t, reviewRow(t, b.uid, planted, 2, evil, 200)), 201);
    ASSERT_EQ(
        Backend::upsert(a, t.table, {reviewRow(t, a.uid, planted, 2, QJsonValue(), 100)}, t.key),
        201);
    EXPECT_TRUE(storedSnapshot(a, t, planted).isNull());

    // B's row of A's key with nothing pending leaves A's kept snapshot in place.
    const QString pending = uniqueId("pend");
    ASSERT_EQ(Backend::upsert(a, t.table, {reviewRow(t, a.uid, pending, 2, kept, 300)}, t.key),
              201);
    ASSERT_EQ(keptSnapshots(t, pending), "1");
    EXPECT_EQ(postIgnoringDuplicates(b, t, reviewRow(t, b.uid, pending, 0, QJsonValue(), 200)),
              201);
    EXPECT_EQ(keptSnapshots(t, pending), "1");
    EXPECT_EQ(storedSnapshot(a, t, pending).toString(), kept);

    // A hard-deleted row takes its snapshot along: the key made again, here by B, starts bare.
    const QString removed = uniqueId("gone");
    ASSERT_EQ(Backend::upsert(a, t.table, {reviewRow(t, a.uid, removed, 2, kept, 300)}, t.key),
              201);
    ASSERT_EQ(
        Backend::request("DELETE", QString("/api/tables/%1?%2=eq.%3").arg(t.table, t.key, removed),
                         {}, a.accessToken)
            .status,
        204);
    EXPECT_EQ(keptSnapshots(t, removed), "0");
    ASSERT_EQ(
        Backend::upsert(b, t.table, {reviewRow(t, b.uid, removed, 2, QJsonValue(), 100)}, t.key),
        201);
    EXPECT_TRUE(storedSnapshot(b, t, removed).isNull());
  }
}

// The sale's revert reads the kept snapshot: a snapshot planted by another owner never reaches
// the owner's sale.
TEST(ReviewSnapshots, RevertRestoresTheOwnersOwnSnapshot) {
  const Owner a = Backend::newOwner("revert-a");
  const Owner b = Backend::newOwner("revert-b");
  const ReviewableTable sales{"sales", "sale_id"};
  const QString id = uniqueId("sale");
  QJsonObject original = reviewRow(sales, a.uid, id, 0, QJsonValue(), 300);
  original.insert("pending_balance", 5.0);
  ASSERT_EQ(Backend::upsert(a, "sales", {original}, "sale_id"), 201);
  QJsonObject plant = reviewRow(sales, b.uid, id, 2, R"({"pending_balance": 666})", 200);
  EXPECT_EQ(postIgnoringDuplicates(b, sales, plant), 201);
  // A's own device files the edit as pending, carrying no snapshot text.
  QJsonObject edited = reviewRow(sales, a.uid, id, 2, QJsonValue(), 100);
  edited.insert("pending_balance", 7.0);
  ASSERT_EQ(Backend::upsert(a, "sales", {edited}, "sale_id"), 201);

  const QJsonObject revert =
      Backend::rpc("apply_mutation",
                   QJsonObject{{"p_uuid", uniqueId("cmd")},
                               {"p_owner", a.uid},
                               {"p_actor_user_id", a.uid},
                               {"p_kind", "sale.review"},
                               {"p_payload", QJsonObject{{"saleId", id}, {"action", "revert"}}},
                               {"p_base_revision", QJsonObject{}}},
                   a.accessToken)
          .toObject();
  EXPECT_EQ(revert.value("reason").toString(), "snapshot_unavailable");
  EXPECT_DOUBLE_EQ(Backend::select(a, "sales", "sale_id=eq." + id)
                       .at(0)
                       .toObject()
                       .value("pending_balance")
                       .toDouble(),
                   7.0);
}
