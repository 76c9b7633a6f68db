// A staff session's snapshot holds only the lists its rights open and names the others, holds
// only its own access records unless it manages users, and the app-lock verifier only while the
// lock is on.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// One row to seed and look up again. The same `list` string is the table written through upsert
// and the array name read from the snapshot, and `key` is both the id column given to upsert and
// the field that `listed` collects, so a wrong spelling breaks both halves of the test.
struct BusinessRow {
  const char* list;
  const char* key;
  // Columns the row needs beyond its id, owner_uid and updated_at, which the test fills in itself.
  QJsonObject extra;
};

// Each entry is seeded exactly once, which is why the checks can expect a size of 1 for an open
// list and 0 for a closed one. A list added here must also go into the test's expected open or
// closed names.
const BusinessRow kRows[] = {
    {"parties", "party_id", {}},
    {"customers", "customer_id", {}},
    {"items", "item_id", {}},
    {"purchases", "purchase_id", {}},
    {"sales", "sale_id", {}},
    {"payments", "payment_id", {}},
    {"factory_expenses", "factory_expense_id", {}},
    {"customer_payment_entries", "payment_id", {}},
    {"employees", "employee_id", {{"monthly_salary", 50000.0}}},
    {"attendance_records", "attendance_id", {}},
    {"employee_salary_months", "salary_month_id", {}},
    {"stock_batches", "batch_id", {}},
    {"stock_movements", "movement_id", {}},
    {"item_edit_history", "edit_id", {}},
};

// A null `pageSize` leaves p_page_size out of the call altogether, while p_since is sent as an
// explicit null. A reply that is not a JSON object becomes an empty one, so its "ok" reads as
// false.
QJsonObject snapshot(const Staff& s, const QJsonValue& pageSize = QJsonValue()) {
  QJsonObject args{{"p_owner_uid", s.ownerUid},
                   {"p_since", QJsonValue()},
                   {"p_token", s.sessionToken},
                   {"p_token_user_id", s.userId}};
  if (!pageSize.isNull()) args.insert("p_page_size", pageSize);
  return Backend::rpc("pull_owner_snapshot", args).toObject();
}

// A list missing from the snapshot and an empty one both give no ids, so a size of 0 does not tell
// them apart.
QStringList listed(const QJsonObject& snap, const char* list, const char* key) {
  QStringList ids;
  for (const QJsonValue& v : snap.value(list).toArray()) {
    ids << v.toObject().value(key).toString();
  }
  return ids;
}

}  // namespace

TEST(SnapshotRights, AStaffSessionReadsOnlyWhatItsRightsOpen) {
  const Owner owner = Backend::newOwner("snaprights");
  for (const BusinessRow& r : kRows) {
    QJsonObject row = r.extra;
    row.insert(r.key, uniqueId("row"));
    row.insert("owner_uid", owner.uid);
    row.insert("updated_at", nowIso());
    ASSERT_EQ(Backend::upsert(owner, r.list, {row}, r.key), 201) << r.list;
  }
  // The verifier is stored while the lock is off, so its absence from the staff snapshot below
  // comes from the lock's state and not from missing data.
  ASSERT_EQ(Backend::upsert(owner, "user_settings",
                            {QJsonObject{{"owner_uid", owner.uid},
                                         {"app_name", "Shop"},
                                         {"app_lock_enabled", false},
                                         {"app_lock_hash", "verifier"},
                                         {"app_lock_salt", "salt"},
                                         {"updated_at", nowIso()}}},
                            "owner_uid"),
            201);
  const Staff stock = Backend::newStaffWithRights(owner, "stock watcher", {"inventory.view"});
  const Staff other = Backend::newStaffWithRights(owner, "seller", {"sales.create"});
  // Created with an empty rights list, yet the checks below expect this session to read
  // everything.
  const Staff admin = Backend::newStaffWithRights(owner, "admin", {});

  const QStringList stockLists = {"items", "stock_batches", "stock_movements", "item_edit_history"};
  // Runs the same checks without and with a page size; 1000 far exceeds the seeded rows, so one
  // page is expected to hold them all.
  for (const QJsonValue& pageSize : {QJsonValue(), QJsonValue(1000)}) {
    SCOPED_TRACE(pageSize.isNull() ? "whole" : "paged");
    const QJsonObject snap = snapshot(stock, pageSize);
    ASSERT_TRUE(snap.value("ok").toBool()) << QJsonDocument(snap).toJson().constData();
    for (const BusinessRow& r : kRows) {
      EXPECT_EQ(listed(snap, r.list, r.key).size(), stockLists.contains(r.list) ? 1 : 0) << r.list;
    }
    // Of the access records, only its own.
    EXPECT_EQ(listed(snap, "app_users", "user_id"), QStringList{stock.userId});
    // Three staff members exist by now, so a single role shows that the others' records were
    // filtered out.
    EXPECT_EQ(snap.value("roles").toArray().size(), 1);
    EXPECT_EQ(snap.value("role_permissions").toArray().size(), 1);
    EXPECT_TRUE(snap.value("qr_login_tokens").toArray().isEmpty());
    // Every page names the lists closed to the session, so that a device can drop them.
    QJsonArray closed;
    // Ten seeded lists (the 14 in kRows less the four in `stockLists`) plus three never seeded
    // here, so a list is named closed even when it has no rows. Arrays compare in order, so this
    // order must match the server's.
    for (const char* list :
         {"parties", "customers", "purchases", "sales", "payments", "factory_expenses",
          "customer_payment_entries", "employees", "attendance_records", "employee_salary_months",
          "customer_item_prices", "party_balance_entries", "qr_login_tokens"}) {
      closed.append(QLatin1String(list));
    }
    EXPECT_EQ(snap.value("closed_lists").toArray(), closed);
    const QJsonObject settings = snap.value("user_settings").toObject();
    EXPECT_EQ(settings.value("app_name").toString(), "Shop");
    // Tests for the key itself, since an empty or null value would still show up as a field.
    EXPECT_FALSE(settings.contains("app_lock_hash"));
  }

  // A user administrator reads every access record and every list.
  const QJsonObject all = snapshot(admin);
  // The three are the stock, seller and admin staff; the owner is not counted among them.
  EXPECT_EQ(all.value("app_users").toArray().size(), 3);
  EXPECT_EQ(listed(all, "employees", "employee_id").size(), 1);
  EXPECT_EQ(all.value("closed_lists").toArray(), QJsonArray());

  // With the lock on, every device of the shop checks it, staff devices included.
  ASSERT_EQ(Backend::upsert(owner, "user_settings",
                            {QJsonObject{{"owner_uid", owner.uid},
                                         {"app_lock_enabled", true},
                                         {"updated_at", nowIso(5)}}},
                            "owner_uid"),
            201);
  // The second upsert sends no app_lock_hash, so this value must have survived from the first one.
  EXPECT_EQ(snapshot(other).value("user_settings").toObject().value("app_lock_hash").toString(),
            "verifier");
  // Settings can also be pulled on their own, under "settings" instead of "user_settings", and the
  // verifier has to arrive by that route too.
  const QJsonObject pulled =
      Backend::rpc("pull_owner_settings", {{"p_owner_uid", owner.uid},
                                           {"p_token", other.sessionToken},
                                           {"p_token_user_id", other.userId}})
          .toObject();
  EXPECT_EQ(pulled.value("settings").toObject().value("app_lock_hash").toString(), "verifier");
}
