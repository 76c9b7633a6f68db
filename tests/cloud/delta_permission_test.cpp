// What a staff device may change through the delta without the update permission: only the
// review block of a row it created, on a table that has one: a pending delete stands on the stored
// content, whatever else the row carries.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

struct DeltaTable {
  const char* table;
  const char* key;
  bool reviewable;
  const char* businessColumn;  // a column the attack changes
  QJsonValue forgedValue;
};

const DeltaTable kDeltaTables[] = {
    {"parties", "party_id", true, "name", "Renamed"},
    {"customers", "customer_id", true, "name", "Renamed"},
    {"items", "item_id", true, "quantity", 0.0},
    {"purchases", "purchase_id", true, "paid_amount", 9999.0},
    {"payments", "payment_id", true, "amount", 9999.0},
    {"factory_expenses", "factory_expense_id", true, "lines", QJsonArray{}},
    {"employees", "employee_id", true, "monthly_salary", 9999.0},
    {"attendance_records", "attendance_id", true, "status", "present"},
    {"employee_salary_months", "salary_month_id", true, "paid_amount", 9999.0},
    {"stock_batches", "batch_id", false, "remaining_quantity", 9999.0},
    {"stock_movements", "movement_id", false, "quantity", 9999.0},
    {"item_edit_history", "edit_id", false, "new_quantity", 9999.0},
};

// Every table carries these; the business column of each case is set as well.
QJsonObject baseRow(const DeltaTable& t, const QString& owner, const QString& id,
                    const QString& createdBy) {
  QJsonObject row{{t.key, id},
                  {"owner_uid", owner},
                  {"created_at", nowIso(-120)},
                  {"updated_at", nowIso(-120)},
                  {"created_by_user_id", createdBy},
                  {"created_by_device_name", "Till"}};
  const QString column = t.businessColumn;
  if (column == "lines") {
    row.insert(column, QJsonArray{QJsonObject{{"description", "Fuel"}, {"amount", 100.0}}});
  } else if (column == "name") {
    row.insert(column, "Original");
  } else if (column == "status") {
    row.insert(column, "absent");
  } else {
    row.insert(column, 10.0);
  }
  return row;
}

QJsonObject stored(const Owner& owner, const DeltaTable& t, const QString& id) {
  const QJsonArray rows = Backend::select(owner, t.table, QString("%1=eq.%2").arg(t.key, id));
  QJsonObject row = rows.at(0).toObject();
  row.remove("server_changed_at");
  return row;
}

// The row as the staff device holds it after a pull, stamped as a pending delete filed now.
QJsonObject pendingDelete(QJsonObject row, const Staff& staff) {
  // One reading of the clock, as a device files it: a row changed after its filing is an edit.
  const QString now = nowIso();
  row.insert("review_status", 1);
  row.insert("pending_by_user_id", staff.userId);
  row.insert("pending_by_device_name", "Till");
  row.insert("pending_at", now);
  row.insert("updated_at", now);
  return row;
}

QJsonObject push(const Staff& staff, const QString& table, const QJsonObject& row) {
  return Backend::rpc("push_owner_delta", {{"p_owner_uid", staff.ownerUid},
                                           {"p_actor_user_id", staff.userId},
                                           {"p_token", staff.sessionToken},
                                           {"p_changes", QJsonObject{{table, QJsonArray{row}}}}})
      .toObject();
}

// A staff user who may look but change nothing of the delta's tables. Views of the purchase and
// inventory modules are left out: holding one opens the module, and module access alone lets a
// device push stock rows.
Staff viewOnlyStaff(const Owner& owner) {
  const QString role = Backend::createRole(owner, "clerk");
  QJsonArray grants;
  for (const char* permission :
       {"sales.view", "customers.view", "customer_payments.view", "employees.view",
        "attendance.view", "salary.view", "expenses.view", "settings.view"}) {
    grants.append(QJsonObject{{"id", uniqueId("rp")},
                              {"owner_uid", owner.uid},
                              {"role_id", role},
                              {"permission_id", permission},
                              {"permission_name", permission},
                              {"updated_at", nowIso()},
                              {"deleted", false}});
  }
  EXPECT_EQ(Backend::upsert(owner, "role_permissions", grants, "owner_uid,role_id,permission_id"),
            201);
  const QString code = randomOtp();
  Backend::publishOtp(owner, role, code);
  const auto staff = Backend::claimOtp(code);
  EXPECT_TRUE(staff.has_value());
  return staff.value_or(Staff{});
}

}  // namespace

TEST(DeltaPermissions, ViewOnlyStaffChangeNothingButFileTheirOwnPendingDeletes) {
  const Owner owner = Backend::newOwner("deltaperm");
  const Staff viewer = viewOnlyStaff(owner);
  for (const DeltaTable& t : kDeltaTables) {
    SCOPED_TRACE(t.table);
    const QString mine = uniqueId("own");
    const QString theirs = uniqueId("their");
    ASSERT_EQ(Backend::upsert(owner, t.table,
                              {baseRow(t, owner.uid, mine, viewer.userId),
                               baseRow(t, owner.uid, theirs, owner.uid)},
                              t.key),
              201);
    const QJsonObject mineBefore = stored(owner, t, mine);
    const QJsonObject theirsBefore = stored(owner, t, theirs);

    // A change of a business column dressed as a pending delete of the viewer's own row: where
    // the table has a review block it files the request on the stored content and changes
    // nothing else; elsewhere it is refused.
    QJsonObject forged = pendingDelete(mineBefore, viewer);
    forged.insert(t.businessColumn, t.forgedValue);
    QJsonObject reply = push(viewer, t.table, forged);
    if (t.reviewable) {
      EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
      EXPECT_EQ(stored(owner, t, mine).value(t.businessColumn), mineBefore.value(t.businessColumn));
    } else {
      EXPECT_FALSE(reply.value("ok").toBool());
      EXPECT_EQ(reply.value("reason").toString(), "permission_denied");
      EXPECT_EQ(stored(owner, t, mine), mineBefore);
    }

    // A pending delete of a row someone else created.
    reply = push(viewer, t.table, pendingDelete(theirsBefore, viewer));
    EXPECT_FALSE(reply.value("ok").toBool());
    EXPECT_EQ(stored(owner, t, theirs), theirsBefore);

    // The viewer's own pending delete passes where the table has a review block.
    reply = push(viewer, t.table, pendingDelete(mineBefore, viewer));
    if (t.reviewable) {
      EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
      const QJsonObject after = stored(owner, t, mine);
      EXPECT_EQ(after.value("review_status").toInt(), 1);
      EXPECT_EQ(after.value("pending_by_user_id").toString(), viewer.userId);
      EXPECT_EQ(after.value(t.businessColumn), mineBefore.value(t.businessColumn));
      EXPECT_FALSE(after.value("deleted").toBool());
    } else {
      EXPECT_FALSE(reply.value("ok").toBool());
      EXPECT_EQ(stored(owner, t, mine), mineBefore);
    }
  }
}
