// A staff edit through the delta gets the server's time and the server's review block: a
// forged time, reviewer or snapshot is ignored, so no staff device can freeze a record against
// the owner's later edits or file a review in another's name.
#include <gtest/gtest.h>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

struct OwnerRecord {
  const char* table;
  const char* key;
  const char* column;  // the column the manager and then the owner change
};

const OwnerRecord kOwnerRecords[] = {
    {"items", "item_id", "category"},
    {"attendance_records", "attendance_id", "notes"},
    {"parties", "party_id", "phone"},
};

QJsonObject stored(const Owner& owner, const char* table, const char* key, const QString& id) {
  return Backend::select(owner, table, QString("%1=eq.%2").arg(key, id)).at(0).toObject();
}

QJsonObject push(const Staff& staff, const char* table, const QJsonObject& row) {
  return Backend::rpc("push_owner_delta", {{"p_owner_uid", staff.ownerUid},
                                           {"p_actor_user_id", staff.userId},
                                           {"p_token", staff.sessionToken},
                                           {"p_changes", QJsonObject{{table, QJsonArray{row}}}}})
      .toObject();
}

// The row as a device would send it back, with a forged time and review block.
QJsonObject forged(QJsonObject row, const QString& pendingBy, const QString& snapshot) {
  row.remove("server_changed_at");
  row.insert("updated_at", "2999-01-01T00:00:00Z");
  row.insert("review_status", 2);
  row.insert("pending_by_user_id", pendingBy);
  row.insert("pending_by_device_name", "Owner's phone");
  row.insert("pending_at", "2999-01-01T00:00:00Z");
  row.insert("pre_edit_snapshot", snapshot);
  return row;
}

bool beforeNow(const QJsonObject& row, const char* column) {
  return QDateTime::fromString(row.value(column).toString(), Qt::ISODateWithMs) <=
         QDateTime::currentDateTimeUtc().addSecs(5);
}

}  // namespace

TEST(StaffEditStamps, AManagersForgedStampsOnTheOwnersRecordsAreIgnored) {
  const Owner owner = Backend::newOwner("editstamp");
  const Staff manager = Backend::newStaff(owner, "manager");
  // The manager's own party rides along so that the parties row is one the manager may edit.
  for (const OwnerRecord& r : kOwnerRecords) {
    SCOPED_TRACE(r.table);
    const QString id = uniqueId("rec");
    QJsonObject row{
        {r.key, id},
        {"owner_uid", owner.uid},
        {r.column, "owner's"},
        {"created_at", nowIso(-600)},
        {"updated_at", nowIso(-600)},
        {"created_by_user_id", QString(r.table) == "parties" ? manager.userId : owner.uid}};
    if (QString(r.table) == "items") row.insert("name", id);
    if (QString(r.table) == "parties") row.insert("name", id);
    ASSERT_EQ(Backend::upsert(owner, r.table, {row}, r.key), 201);

    // Two ordinary edits with forged stamps, the second with a forged snapshot.
    QJsonObject edit = forged(stored(owner, r.table, r.key, id), owner.uid, QString());
    edit.insert(r.column, "manager's");
    QJsonObject reply = push(manager, r.table, edit);
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
    const QString forgedSnapshot =
        QJsonDocument(QJsonObject{{r.column, "forged"}}).toJson(QJsonDocument::Compact);
    edit = forged(stored(owner, r.table, r.key, id), owner.uid, forgedSnapshot);
    edit.insert(r.column, "manager's again");
    reply = push(manager, r.table, edit);
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();

    QJsonObject now = stored(owner, r.table, r.key, id);
    EXPECT_EQ(now.value(r.column).toString().toStdString(), "manager's again");
    EXPECT_TRUE(beforeNow(now, "updated_at")) << now.value("updated_at").toString().toStdString();
    EXPECT_NE(now.value("pending_by_user_id").toString().toStdString(), owner.uid.toStdString());
    EXPECT_NE(now.value("pre_edit_snapshot").toString().toStdString(),
              forgedSnapshot.toStdString());
    if (QString(r.table) == "parties") {
      // The manager's own record: the edit waits for review, filed in the manager's name, at
      // the server's time, with the stored row as what a revert brings back.
      EXPECT_EQ(now.value("review_status").toInt(), 2);
      EXPECT_EQ(now.value("pending_by_user_id").toString().toStdString(),
                manager.userId.toStdString());
      EXPECT_TRUE(beforeNow(now, "pending_at"));
      EXPECT_EQ(QJsonDocument::fromJson(now.value("pre_edit_snapshot").toString().toUtf8())
                    .object()
                    .value(r.column)
                    .toString()
                    .toStdString(),
                "owner's");
    } else {
      EXPECT_EQ(now.value("review_status").toInt(), 0);
      EXPECT_TRUE(now.value("pending_by_user_id").isNull());
    }

    // The owner's later edit, stamped by the owner's clock, is stored.
    QJsonObject ownerEdit = now;
    ownerEdit.remove("server_changed_at");
    ownerEdit.insert(r.column, "owner's later");
    ownerEdit.insert("updated_at", nowIso(2));
    ASSERT_EQ(Backend::upsert(owner, r.table, {ownerEdit}, r.key), 201);
    EXPECT_EQ(stored(owner, r.table, r.key, id).value(r.column).toString().toStdString(),
              "owner's later");
  }
}
