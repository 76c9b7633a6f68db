// A staff request and the edits around it, synced in any order: the request travels apart from
// the content, so the cloud applies the content by newer-wins and files the request on what it
// then holds; a request stands until the owner decides it, and a restore brings back the last
// content the owner approved or wrote.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QThread>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

struct Reviewable {
  const char* table;
  const char* key;
  const char* kind;
};

const Reviewable kReviewables[] = {
    {"parties", "party_id", "party.review"},
    {"customers", "customer_id", "customer.review"},
};

const QStringList kEditRights{"parties.create",   "parties.update",   "parties.delete",
                              "customers.create", "customers.update", "customers.delete"};

QString iso(const QDateTime& at) { return at.toString(Qt::ISODateWithMs); }

// A row's time in microseconds since the epoch: the server stamps a microsecond past a time.
qint64 microsOf(const QString& text) {
  const qsizetype dot = text.indexOf('.');
  const QString digits = dot < 0 ? QString() : text.mid(dot + 1).remove('Z').leftJustified(6, '0');
  const QDateTime seconds =
      QDateTime::fromString(text.left(dot < 0 ? text.size() : dot).remove('Z') + "Z", Qt::ISODate);
  return seconds.toSecsSinceEpoch() * 1000000 + digits.left(6).toLongLong();
}

qint64 timeOf(const QJsonObject& row) { return microsOf(row.value("updated_at").toString()); }

qint64 microsOf(const QDateTime& at) { return at.toMSecsSinceEpoch() * 1000; }

QString text(const QJsonObject& reply) {
  return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

QJsonObject stored(const Owner& owner, const Reviewable& t, const QString& id) {
  QJsonObject row =
      Backend::select(owner, t.table, QString("%1=eq.%2").arg(t.key, id)).at(0).toObject();
  row.remove("server_changed_at");
  return row;
}

QJsonObject push(const Staff& staff, const Reviewable& t, const QJsonObject& row) {
  const QJsonObject reply =
      Backend::rpc("push_owner_delta", {{"p_owner_uid", staff.ownerUid},
                                        {"p_actor_user_id", staff.userId},
                                        {"p_token", staff.sessionToken},
                                        {"p_changes", QJsonObject{{t.table, QJsonArray{row}}}}})
          .toObject();
  EXPECT_TRUE(reply.value("ok").toBool()) << text(reply).toStdString();
  return reply;
}

QJsonObject idPayload(const Reviewable& t, const QString& id, const QString& action) {
  const QString idKey = QString(t.key) == "party_id" ? "partyId" : "customerId";
  return QJsonObject{{idKey, id}, {"action", action}};
}

// The review command as the staff device replays it, before its rows.
void staffFiles(const Staff& staff, const Reviewable& t, const QString& id) {
  QJsonObject payload = idPayload(t, id, "pendingDelete");
  payload.insert("qr_token", staff.sessionToken);
  payload.insert("device", QJsonObject{{"id", "till"}, {"name", "Till"}});
  const QJsonObject reply = Backend::rpc("apply_mutation", {{"p_uuid", uniqueId("cmd")},
                                                            {"p_owner", staff.ownerUid},
                                                            {"p_actor_user_id", staff.userId},
                                                            {"p_kind", t.kind},
                                                            {"p_payload", payload},
                                                            {"p_base_revision", QJsonObject{}}})
                                .toObject();
  EXPECT_TRUE(reply.value("ok").toBool()) << text(reply).toStdString();
}

// The owner's decision, as the owner's device replays it after its rows.
void ownerDecides(const Owner& owner, const Reviewable& t, const QString& id,
                  const QString& action) {
  const QJsonObject reply = Backend::rpc("apply_mutation",
                                         {{"p_uuid", uniqueId("cmd")},
                                          {"p_owner", owner.uid},
                                          {"p_actor_user_id", owner.uid},
                                          {"p_kind", t.kind},
                                          {"p_payload", idPayload(t, id, action)},
                                          {"p_base_revision", QJsonObject{}}},
                                         owner.accessToken)
                                .toObject();
  EXPECT_TRUE(reply.value("ok").toBool()) << text(reply).toStdString();
}

// A record the staff user made ten minutes ago, as every device holds it.
QJsonObject staffRecord(const Owner& owner, const Staff& staff, const Reviewable& t) {
  const QString id = uniqueId("rec");
  push(staff, t,
       QJsonObject{{t.key, id},
                   {"owner_uid", owner.uid},
                   {"name", "Old name"},
                   {"created_at", nowIso(-600)},
                   {"updated_at", nowIso(-600)}});
  return stored(owner, t, id);
}

QJsonObject renamed(QJsonObject row, const QString& name, const QDateTime& at) {
  row.insert("name", name);
  row.insert("updated_at", iso(at));
  return row;
}

// The device's row after it filed a pending delete: the filing has its own time; the row's time
// stays its content's.
QJsonObject filed(QJsonObject row, const Staff& staff, const QDateTime& at) {
  row.insert("review_status", 1);
  row.insert("pending_by_user_id", staff.userId);
  row.insert("pending_by_device_name", "Till");
  row.insert("pending_at", iso(at));
  return row;
}

// The same row as a device stamped it before requests had their own time: its time is the
// filing's, and it carries no content of its own.
QJsonObject filedAtItsOwnTime(QJsonObject row, const Staff& staff, const QDateTime& at) {
  row.insert("updated_at", iso(at));
  return filed(row, staff, at);
}

QJsonObject clearedReview(QJsonObject row, const QDateTime& at) {
  row.insert("review_status", 0);
  row.insert("pending_by_user_id", QJsonValue::Null);
  row.insert("pending_by_device_name", QJsonValue::Null);
  row.insert("pending_at", QJsonValue::Null);
  row.insert("pre_edit_snapshot", QJsonValue::Null);
  row.insert("updated_at", iso(at));
  return row;
}

QString snapshotName(const QJsonObject& row) {
  return QJsonDocument::fromJson(row.value("pre_edit_snapshot").toString().toUtf8())
      .object()
      .value("name")
      .toString();
}

}  // namespace

// A staff device renames its record and, 50 ms later with no sync between, files a pending delete
// of it; one sync carries both. The rename stands under the request, whether the rename was a
// plain edit or a pending edit, and whether the device's review command reaches the cloud before
// its row or the row travels alone.
TEST(StandingRequests, AnEditBeforeTheSameDevicesPendingDeleteIsKeptInOneSync) {
  const Owner owner = Backend::newOwner("editfiled");
  const Staff staff = Backend::newStaffWithRights(owner, "editor", kEditRights);
  for (const Reviewable& t : kReviewables) {
    for (const bool pendingEdit : {false, true}) {
      for (const bool commandFirst : {true, false}) {
        SCOPED_TRACE(std::string(t.table) + (pendingEdit ? ", a pending edit" : ", a plain edit") +
                     (commandFirst ? ", command first" : ", row alone"));
        const QJsonObject original = staffRecord(owner, staff, t);
        const QString id = original.value(t.key).toString();
        const QDateTime renamedAt = QDateTime::currentDateTimeUtc().addSecs(-2);
        QJsonObject row = renamed(original, "Staff rename", renamedAt);
        if (pendingEdit) {
          row.insert("review_status", 2);
          row.insert("pending_by_user_id", staff.userId);
          row.insert("pending_at", iso(renamedAt));
        }
        row = filed(row, staff, renamedAt.addMSecs(50));

        if (commandFirst) staffFiles(staff, t, id);
        push(staff, t, row);

        const QJsonObject now = stored(owner, t, id);
        EXPECT_EQ(now.value("name").toString().toStdString(), "Staff rename");
        EXPECT_EQ(now.value("review_status").toInt(), 1);
        EXPECT_EQ(now.value("pending_by_user_id").toString().toStdString(),
                  staff.userId.toStdString());
        EXPECT_FALSE(now.value("deleted").toBool());
        EXPECT_GT(timeOf(now), microsOf(renamedAt)) << "the staff device takes the stored row back";
      }
    }
  }
}

// The rule of a request filed on a stale copy holds for the row shape above: the owner renamed the
// record after the staff device's copy; the staff's request stands on the owner's name.
TEST(StandingRequests, APendingDeleteOnAStaleCopyStillStandsOnTheOwnersContent) {
  const Owner owner = Backend::newOwner("stalefiled");
  const Staff staff = Backend::newStaffWithRights(owner, "editor", kEditRights);
  for (const Reviewable& t : kReviewables) {
    for (const bool commandFirst : {true, false}) {
      SCOPED_TRACE(std::string(t.table) + (commandFirst ? ", command first" : ", row alone"));
      const QJsonObject staleCopy = staffRecord(owner, staff, t);
      const QString id = staleCopy.value(t.key).toString();
      ASSERT_EQ(
          Backend::upsert(
              owner, t.table,
              {renamed(staleCopy, "Owner's", QDateTime::currentDateTimeUtc().addSecs(-1))}, t.key),
          201);

      if (commandFirst) staffFiles(staff, t, id);
      push(staff, t, filed(staleCopy, staff, QDateTime::currentDateTimeUtc()));

      const QJsonObject now = stored(owner, t, id);
      EXPECT_EQ(now.value("name").toString().toStdString(), "Owner's");
      EXPECT_EQ(now.value("review_status").toInt(), 1);
      EXPECT_EQ(snapshotName(now).toStdString(), "Owner's");
    }
  }
}

// A staff pending delete reaches the cloud; 200 ms later the owner renames the record on a copy
// that has not seen the request. The rename applies and the request still waits; only the
// owner's decision ends it, and the restore keeps the owner's name.
TEST(StandingRequests, AnOwnersEditFromACopyThatMissedTheRequestLeavesItStanding) {
  const Owner owner = Backend::newOwner("ownerlater");
  const Staff staff = Backend::newStaffWithRights(owner, "editor", kEditRights);
  for (const Reviewable& t : kReviewables) {
    SCOPED_TRACE(t.table);
    const QJsonObject ownersCopy = staffRecord(owner, staff, t);
    const QString id = ownersCopy.value(t.key).toString();
    staffFiles(staff, t, id);
    push(staff, t, filedAtItsOwnTime(ownersCopy, staff, QDateTime::currentDateTimeUtc()));
    ASSERT_EQ(stored(owner, t, id).value("review_status").toInt(), 1);

    QThread::msleep(200);
    const QDateTime renamedAt = QDateTime::currentDateTimeUtc();
    ASSERT_EQ(Backend::upsert(owner, t.table, {renamed(ownersCopy, "Owner's", renamedAt)}, t.key),
              201);
    QJsonObject now = stored(owner, t, id);
    EXPECT_EQ(now.value("name").toString().toStdString(), "Owner's");
    EXPECT_EQ(now.value("review_status").toInt(), 1) << "the staff's request still stands";
    EXPECT_EQ(now.value("pending_by_user_id").toString().toStdString(), staff.userId.toStdString());
    EXPECT_EQ(snapshotName(now).toStdString(), "Owner's");
    EXPECT_GT(timeOf(now), microsOf(renamedAt)) << "the owner's device takes the request back";

    // The owner restores it: the device's row with the review cleared, then the decision.
    ASSERT_EQ(Backend::upsert(owner, t.table, {clearedReview(now, QDateTime::currentDateTimeUtc())},
                              t.key),
              201);
    EXPECT_EQ(stored(owner, t, id).value("review_status").toInt(), 1)
        << "a plain row decides nothing";
    ownerDecides(owner, t, id, "restore");
    now = stored(owner, t, id);
    EXPECT_EQ(now.value("review_status").toInt(), 0);
    EXPECT_EQ(now.value("name").toString().toStdString(), "Owner's");
    EXPECT_FALSE(now.value("deleted").toBool());
  }
}

// The owner's decisions on a staff edit waiting for review, and on a pending delete filed after
// that edit reached the cloud: a restore of the pending delete and a revert bring back the name
// the owner last approved; a confirmed edit keeps the staff's.
TEST(StandingRequests, ADecisionBringsBackTheContentTheOwnerLastApproved) {
  const Owner owner = Backend::newOwner("restoreto");
  const Staff staff = Backend::newStaffWithRights(owner, "editor", kEditRights);
  struct Case {
    const char* name;
    bool thenPendingDelete;
    const char* action;
    const char* expected;
  };
  const Case cases[] = {
      {"restore of a pending delete filed after an edit", true, "restore", "Old name"},
      {"revert of a pending edit", false, "revert", "Old name"},
      {"confirmed pending edit", false, "confirmEdit", "Staff rename"}};
  for (const Reviewable& t : kReviewables) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(t.table) + ", " + c.name);
      const QJsonObject original = staffRecord(owner, staff, t);
      const QString id = original.value(t.key).toString();
      const QDateTime editedAt = QDateTime::currentDateTimeUtc().addSecs(-2);
      QJsonObject edit = renamed(original, "Staff rename", editedAt);
      edit.insert("review_status", 2);
      edit.insert("pending_by_user_id", staff.userId);
      edit.insert("pending_at", iso(editedAt));
      push(staff, t, edit);
      ASSERT_EQ(stored(owner, t, id).value("review_status").toInt(), 2);
      if (c.thenPendingDelete) {
        staffFiles(staff, t, id);
        push(staff, t, filedAtItsOwnTime(edit, staff, QDateTime::currentDateTimeUtc()));
        ASSERT_EQ(stored(owner, t, id).value("review_status").toInt(), 1);
      }

      // The owner's device: its copy with the review cleared (a revert writes the name it kept
      // first), then the decision.
      QJsonObject decided = clearedReview(stored(owner, t, id), QDateTime::currentDateTimeUtc());
      if (QString(c.action) == "revert") decided.insert("name", "Old name");
      ASSERT_EQ(Backend::upsert(owner, t.table, {decided}, t.key), 201);
      ownerDecides(owner, t, id, c.action);

      const QJsonObject now = stored(owner, t, id);
      EXPECT_EQ(now.value("name").toString().toStdString(), c.expected);
      EXPECT_EQ(now.value("review_status").toInt(), 0);
      EXPECT_FALSE(now.value("deleted").toBool());
    }
  }
}

// A staff edit waiting for review and a pending delete of the same record, in either order, from
// one device in one sync (its review command first, then its row, which keeps the edit's marker)
// or from two devices syncing one after the other: the pending delete stands on the content the
// owner last approved, whatever order they arrive in, and the owner's restore brings that back.
TEST(StandingRequests, AnEditAndARequestInAnyOrderLeaveTheRequestStanding) {
  const Owner owner = Backend::newOwner("anyorder");
  const Staff staff = Backend::newStaffWithRights(owner, "editor", kEditRights);
  struct Case {
    const char* name;
    bool twoDevices;
    bool editFirst;
  };
  const Case cases[] = {{"one device, edit first", false, true},
                        {"one device, request first", false, false},
                        {"two devices, edit first", true, true},
                        {"two devices, request first", true, false}};
  for (const Reviewable& t : kReviewables) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(t.table) + ", " + c.name);
      const QJsonObject original = staffRecord(owner, staff, t);
      const QString id = original.value(t.key).toString();
      const QDateTime first = QDateTime::currentDateTimeUtc().addSecs(-2);
      const QDateTime editedAt = c.editFirst ? first : first.addMSecs(50);
      QJsonObject edit = renamed(original, "Staff rename", editedAt);
      edit.insert("review_status", 2);
      edit.insert("pending_by_user_id", staff.userId);
      edit.insert("pending_at", iso(editedAt));
      if (!c.twoDevices) {
        // The device's row keeps the edit's marker; the request travels as its command.
        staffFiles(staff, t, id);
        push(staff, t, edit);
      } else if (c.editFirst) {
        push(staff, t, edit);
        staffFiles(staff, t, id);
        push(staff, t, filedAtItsOwnTime(original, staff, QDateTime::currentDateTimeUtc()));
      } else {
        staffFiles(staff, t, id);
        push(staff, t, filedAtItsOwnTime(original, staff, first));
        push(staff, t, edit);
      }
      QJsonObject now = stored(owner, t, id);
      EXPECT_EQ(now.value("review_status").toInt(), 1) << "the pending delete stands";
      EXPECT_EQ(snapshotName(now).toStdString(), "Old name");

      ASSERT_EQ(Backend::upsert(owner, t.table,
                                {clearedReview(now, QDateTime::currentDateTimeUtc())}, t.key),
                201);
      ownerDecides(owner, t, id, "restore");
      now = stored(owner, t, id);
      EXPECT_EQ(now.value("review_status").toInt(), 0);
      EXPECT_EQ(now.value("name").toString().toStdString(), "Old name");
      EXPECT_FALSE(now.value("deleted").toBool());
    }
  }
}
