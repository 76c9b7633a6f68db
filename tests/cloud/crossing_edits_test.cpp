// Owner and staff edits that cross: whichever device syncs first, the newest content edit by its
// device's time wins, and a staff request (pending delete or edit) stands on the content stored
// when it arrives, so no acknowledged change of either side is lost to the order of the syncs.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QThread>
#include <cstdlib>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// A table with review fields, and the column the two sides change.
struct Reviewable {
  const char* table;
  const char* key;
  const char* column;
};

const Reviewable kReviewables[] = {
    {"parties", "party_id", "name"},
    {"customers", "customer_id", "name"},
    {"employees", "employee_id", "name"},
};

QString iso(const QDateTime& at) { return at.toString(Qt::ISODateWithMs); }

QJsonObject stored(const Owner& owner, const char* table, const char* key, const QString& id) {
  QJsonObject row =
      Backend::select(owner, table, QString("%1=eq.%2").arg(key, id)).at(0).toObject();
  row.remove("server_changed_at");
  return row;
}

QJsonObject push(const Staff& staff, const char* table, const QJsonObject& row) {
  return Backend::rpc("push_owner_delta", {{"p_owner_uid", staff.ownerUid},
                                           {"p_actor_user_id", staff.userId},
                                           {"p_token", staff.sessionToken},
                                           {"p_changes", QJsonObject{{table, QJsonArray{row}}}}})
      .toObject();
}

QString text(const QJsonObject& reply) {
  return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

// A record the staff user made ten minutes ago, as stored.
QJsonObject staffRecord(const Owner& owner, const Staff& staff, const char* table, const char* key,
                        const char* column, const QString& value) {
  const QString id = uniqueId("rec");
  QJsonObject row{{key, id},       {"owner_uid", owner.uid},     {"name", id},
                  {column, value}, {"created_at", nowIso(-600)}, {"updated_at", nowIso(-600)}};
  const QJsonObject reply = push(staff, table, row);
  EXPECT_TRUE(reply.value("ok").toBool()) << text(reply).toStdString();
  return stored(owner, table, key, id);
}

QJsonObject edited(QJsonObject row, const char* column, const QString& value, const QDateTime& at) {
  row.insert(column, value);
  row.insert("updated_at", iso(at));
  return row;
}

// The row as a staff device files a pending delete of it.
QJsonObject pendingDelete(QJsonObject row, const Staff& staff, const QDateTime& at) {
  row.insert("review_status", 1);
  row.insert("pending_by_user_id", staff.userId);
  row.insert("pending_by_device_name", "Till");
  row.insert("pending_at", iso(at));
  row.insert("updated_at", iso(at));
  return row;
}

QJsonObject snapshotOf(const QJsonObject& row) {
  return QJsonDocument::fromJson(row.value("pre_edit_snapshot").toString().toUtf8()).object();
}

const QStringList kEditRights{"parties.create",   "parties.update",   "customers.create",
                              "customers.update", "employees.create", "employees.update",
                              "inventory.update"};

}  // namespace

// A staff edit and the owner's edit 200 ms later, synced in either order: the owner's wins, and
// the staff's, when it comes second, is named as not applied.
TEST(CrossingEdits, TheNewerOfAStaffAndAnOwnerEditWinsWhicheverSyncsFirst) {
  const Owner owner = Backend::newOwner("crossing");
  const Staff staff = Backend::newStaffWithRights(owner, "editor", kEditRights);
  struct Table {
    const char* table;
    const char* key;
    const char* column;
  };
  const Table tables[] = {{"parties", "party_id", "name"},
                          {"customers", "customer_id", "name"},
                          {"employees", "employee_id", "name"},
                          {"items", "item_id", "category"}};
  for (const Table& t : tables) {
    for (const bool staffFirst : {true, false}) {
      SCOPED_TRACE(std::string(t.table) + (staffFirst ? ", staff syncs first" : ", owner first"));
      const QJsonObject original = staffRecord(owner, staff, t.table, t.key, t.column, "first");
      const QString id = original.value(t.key).toString();
      const QDateTime staffAt = QDateTime::currentDateTimeUtc().addSecs(-2);
      const QJsonObject staffEdit = edited(original, t.column, "staff's", staffAt);
      const QJsonObject ownerEdit = edited(original, t.column, "owner's", staffAt.addMSecs(200));

      QJsonObject staffReply;
      if (staffFirst) staffReply = push(staff, t.table, staffEdit);
      ASSERT_EQ(Backend::upsert(owner, t.table, {ownerEdit}, t.key), 201);
      if (!staffFirst) staffReply = push(staff, t.table, staffEdit);
      EXPECT_TRUE(staffReply.value("ok").toBool()) << text(staffReply).toStdString();

      const QJsonObject now = stored(owner, t.table, t.key, id);
      EXPECT_EQ(now.value(t.column).toString().toStdString(), "owner's");
      const QDateTime storedAt =
          QDateTime::fromString(now.value("updated_at").toString(), Qt::ISODateWithMs);
      EXPECT_LE(std::abs(storedAt.msecsTo(staffAt.addMSecs(200))), 1)
          << "the owner's own time: " << now.value("updated_at").toString().toStdString();
      if (!staffFirst) {
        EXPECT_EQ(staffReply.value("not_applied").toObject(),
                  (QJsonObject{{t.table, QJsonArray{id}}}));
      }
    }
  }
}

// The owner renames a record and syncs; a staff device that has not pulled the rename files a
// pending delete of its old copy. The request is filed, on the owner's content, with or without
// the right to edit the record.
TEST(CrossingEdits, APendingDeleteFiledOnAStaleCopyStandsOnTheOwnersContent) {
  const Owner owner = Backend::newOwner("stalepd");
  const Staff creator = Backend::newStaffWithRights(
      owner, "maker", {"parties.create", "customers.create", "employees.create"});
  const Staff editor = Backend::newStaffWithRights(owner, "editor", kEditRights);
  for (const Staff* staff : {&creator, &editor}) {
    for (const Reviewable& t : kReviewables) {
      SCOPED_TRACE(std::string(t.table) + (staff == &editor ? ", may edit" : ", may only create"));
      const QJsonObject staleCopy = staffRecord(owner, *staff, t.table, t.key, t.column, "Old");
      const QString id = staleCopy.value(t.key).toString();
      ASSERT_EQ(Backend::upsert(owner, t.table,
                                {edited(staleCopy, t.column, "Owner's",
                                        QDateTime::currentDateTimeUtc().addSecs(-1))},
                                t.key),
                201);

      const QJsonObject reply =
          push(*staff, t.table, pendingDelete(staleCopy, *staff, QDateTime::currentDateTimeUtc()));
      EXPECT_TRUE(reply.value("ok").toBool()) << text(reply).toStdString();
      EXPECT_FALSE(reply.contains("not_applied"));

      const QJsonObject now = stored(owner, t.table, t.key, id);
      EXPECT_EQ(now.value(t.column).toString().toStdString(), "Owner's");
      EXPECT_EQ(now.value("review_status").toInt(), 1);
      EXPECT_EQ(now.value("pending_by_user_id").toString().toStdString(),
                staff->userId.toStdString());
      EXPECT_FALSE(now.value("deleted").toBool());
      EXPECT_EQ(snapshotOf(now).value(t.column).toString().toStdString(), "Owner's")
          << "a restore brings back the owner's content";
    }
  }
}

// A staff user files a pending delete of a record it made and renames it afterwards, both before
// its device syncs: the one row it sends keeps the rename, and the request is filed on it.
TEST(CrossingEdits, AnEditMadeAfterFilingAPendingDeleteKeepsBoth) {
  const Owner owner = Backend::newOwner("editafter");
  const Staff editor = Backend::newStaffWithRights(owner, "editor", kEditRights);
  for (const Reviewable& t : kReviewables) {
    SCOPED_TRACE(t.table);
    const QJsonObject original = staffRecord(owner, editor, t.table, t.key, t.column, "Old");
    const QString id = original.value(t.key).toString();
    const QDateTime filedAt = QDateTime::currentDateTimeUtc().addMSecs(-300);
    QJsonObject row = edited(pendingDelete(original, editor, filedAt), t.column, "Renamed after",
                             filedAt.addMSecs(200));
    const QJsonObject reply = push(editor, t.table, row);
    EXPECT_TRUE(reply.value("ok").toBool()) << text(reply).toStdString();

    const QJsonObject now = stored(owner, t.table, t.key, id);
    EXPECT_EQ(now.value(t.column).toString().toStdString(), "Renamed after");
    EXPECT_EQ(now.value("review_status").toInt(), 1);
    EXPECT_EQ(now.value("pending_by_user_id").toString().toStdString(),
              editor.userId.toStdString());
    EXPECT_FALSE(now.value("deleted").toBool());
    EXPECT_EQ(snapshotOf(now).value(t.column).toString().toStdString(), "Renamed after")
        << "a restore keeps the rename";
  }
}

// The same for a pending edit filed on a stale copy: it waits for the owner with the stored row,
// the owner's rename, as what a revert brings back. One made before the rename is older and is
// named as not applied; the rename stays.
TEST(CrossingEdits, APendingEditFiledOnAStaleCopyKeepsTheOwnersContentForTheDecision) {
  const Owner owner = Backend::newOwner("stalepe");
  const Staff editor = Backend::newStaffWithRights(owner, "editor", kEditRights);
  for (const bool filedAfterRename : {true, false}) {
    for (const Reviewable& t : kReviewables) {
      SCOPED_TRACE(std::string(t.table) + (filedAfterRename ? ", filed after" : ", filed before"));
      const QJsonObject staleCopy = staffRecord(owner, editor, t.table, t.key, t.column, "Old");
      const QString id = staleCopy.value(t.key).toString();
      const QDateTime renamedAt = QDateTime::currentDateTimeUtc().addSecs(-1);
      ASSERT_EQ(Backend::upsert(owner, t.table, {edited(staleCopy, t.column, "Owner's", renamedAt)},
                                t.key),
                201);

      QJsonObject edit =
          edited(staleCopy, "phone", "555",
                 filedAfterRename ? QDateTime::currentDateTimeUtc() : renamedAt.addMSecs(-200));
      edit.insert("review_status", 2);
      const QJsonObject reply = push(editor, t.table, edit);
      EXPECT_TRUE(reply.value("ok").toBool()) << text(reply).toStdString();

      const QJsonObject now = stored(owner, t.table, t.key, id);
      if (filedAfterRename) {
        EXPECT_FALSE(reply.contains("not_applied"));
        EXPECT_EQ(now.value("review_status").toInt(), 2);
        EXPECT_EQ(now.value("pending_by_user_id").toString().toStdString(),
                  editor.userId.toStdString());
        EXPECT_EQ(now.value("phone").toString().toStdString(), "555");
        EXPECT_EQ(snapshotOf(now).value(t.column).toString().toStdString(), "Owner's");
      } else {
        EXPECT_EQ(reply.value("not_applied").toObject(), (QJsonObject{{t.table, QJsonArray{id}}}));
        EXPECT_EQ(now.value(t.column).toString().toStdString(), "Owner's");
        EXPECT_EQ(now.value("review_status").toInt(), 0);
      }
    }
  }
}

// The mirror case: a record waits on a staff pending delete; the owner's edit was made before the
// request was filed, and the staff user's own edit after the owner's. Whichever of the two edits
// reaches the server first, the staff's newer edit is what the record holds, still pending.
TEST(CrossingEdits, AnOwnersEditUnderReviewNeverBeatsANewerStaffEdit) {
  const Owner owner = Backend::newOwner("mirror");
  const Staff editor = Backend::newStaffWithRights(owner, "editor", kEditRights);
  for (const bool staffFirst : {true, false}) {
    for (const Reviewable& t : kReviewables) {
      SCOPED_TRACE(std::string(t.table) + (staffFirst ? ", staff syncs first" : ", owner first"));
      const QJsonObject original = staffRecord(owner, editor, t.table, t.key, t.column, "Old");
      const QString id = original.value(t.key).toString();
      const QDateTime ownerAt = QDateTime::currentDateTimeUtc().addMSecs(-500);
      const QJsonObject ownerEdit = edited(original, t.column, "owner's earlier", ownerAt);
      QJsonObject reply =
          push(editor, t.table, pendingDelete(original, editor, QDateTime::currentDateTimeUtc()));
      ASSERT_TRUE(reply.value("ok").toBool()) << text(reply).toStdString();
      const QDateTime filed = QDateTime::currentDateTimeUtc();
      const QJsonObject pending = stored(owner, t.table, t.key, id);
      ASSERT_EQ(pending.value("review_status").toInt(), 1);

      QJsonObject staffEdit = edited(pending, t.column, "staff's later", filed.addMSecs(100));
      if (staffFirst) {
        QThread::msleep(200);
        reply = push(editor, t.table, staffEdit);
        ASSERT_TRUE(reply.value("ok").toBool()) << text(reply).toStdString();
        ASSERT_EQ(Backend::upsert(owner, t.table, {ownerEdit}, t.key), 201);
      } else {
        // The owner's edit arrives well after the staff edit was made, before it is pushed.
        QThread::msleep(1200);
        ASSERT_EQ(Backend::upsert(owner, t.table, {ownerEdit}, t.key), 201);
        reply = push(editor, t.table, staffEdit);
        ASSERT_TRUE(reply.value("ok").toBool()) << text(reply).toStdString();
      }

      const QJsonObject now = stored(owner, t.table, t.key, id);
      EXPECT_EQ(now.value(t.column).toString().toStdString(), "staff's later");
      EXPECT_EQ(now.value("review_status").toInt(), 1);
      EXPECT_EQ(now.value("pending_by_user_id").toString().toStdString(),
                editor.userId.toStdString());
    }
  }
}
