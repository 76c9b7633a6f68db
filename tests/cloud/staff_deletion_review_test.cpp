// Staff never delete outright: a staff deletion of a reviewable record, on any path, becomes a
// pending delete stamped by the server, and needs the kind's delete right. Only the owner
// completes a deletion.
#include <gtest/gtest.h>

#include <QDateTime>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// Reads one record back with the owner's access through a "key=eq.id" filter. If nothing matches,
// at(0) gives an undefined value and the result is an empty object, so a field read from it yields
// false, 0 or an empty string.
QJsonObject row(const Owner& owner, const char* table, const char* key, const QString& id) {
  QJsonObject r = Backend::select(owner, table, QString("%1=eq.%2").arg(key, id)).at(0).toObject();
  // Dropped so that the result can be sent back as a device's row and compared whole with a later
  // read.
  r.remove("server_changed_at");
  return r;
}

// Sends one staff command. No access token goes with the call: the session token added to the
// payload speaks for the staff user. The payload is taken by value, so these insertions never
// reach the caller's object, and each call gets a fresh command id, so two calls are two separate
// commands.
QJsonObject mutation(const Staff& s, const QString& kind, QJsonObject payload) {
  payload.insert("qr_token", s.sessionToken);
  payload.insert("device", QJsonObject{{"id", "till"}, {"name", "Till"}});
  return Backend::rpc("apply_mutation", {{"p_uuid", uniqueId("cmd")},
                                         {"p_owner", s.ownerUid},
                                         {"p_actor_user_id", s.userId},
                                         {"p_kind", kind},
                                         {"p_payload", payload},
                                         {"p_base_revision", QJsonObject{}}})
      .toObject();
}

// The other staff path: a single row sent as a delta for one table. Here the session token is an
// argument of its own, not part of the payload as in mutation().
QJsonObject push(const Staff& s, const QString& table, const QJsonObject& r) {
  return Backend::rpc("push_owner_delta", {{"p_owner_uid", s.ownerUid},
                                           {"p_actor_user_id", s.userId},
                                           {"p_token", s.sessionToken},
                                           {"p_changes", QJsonObject{{table, QJsonArray{r}}}}})
      .toObject();
}

// Stores the sale with the owner's access, so the staff user named as creator needs no right to
// create sales. Both times lie 60 seconds back, which makes a later change stamped with nowIso()
// newer than the stored row. The status check is an EXPECT because gtest's ASSERT macros can't be
// used in a function that returns a value.
QString saleMadeBy(const Owner& owner, const QString& userId) {
  const QString id = uniqueId("sale");
  EXPECT_EQ(Backend::upsert(owner, "sales",
                            {QJsonObject{{"sale_id", id},
                                         {"owner_uid", owner.uid},
                                         {"customer_name", "Walk-in"},
                                         {"created_at", nowIso(-60)},
                                         {"updated_at", nowIso(-60)},
                                         {"created_by_user_id", userId}}},
                            "sale_id"),
            201);
  return id;
}

// A pending delete leaves the record live: deleted stays false, review_status becomes 1 and the
// filer is the staff user. Status 0 means nothing is waiting, and 2 marks an edit waiting for
// review.
void expectPendingDelete(const QJsonObject& r, const Staff& by) {
  EXPECT_FALSE(r.value("deleted").toBool());
  EXPECT_EQ(r.value("review_status").toInt(), 1);
  EXPECT_EQ(r.value("pending_by_user_id").toString(), by.userId);
}

struct ReviewableTable {
  const char* table;
  // Used both as the filter column when reading and as the conflict column of the upsert, so it
  // must identify a record by itself.
  const char* key;
};

// The delta test fills these tables with the same minimal row: key, owner, two times and creator.
// A table added here must accept a row with nothing else set, or the test stops at its upsert.
const ReviewableTable kReviewable[] = {
    {"parties", "party_id"},
    {"customers", "customer_id"},
    {"items", "item_id"},
    {"purchases", "purchase_id"},
    {"payments", "payment_id"},
    {"factory_expenses", "factory_expense_id"},
    {"employees", "employee_id"},
    {"attendance_records", "attendance_id"},
    {"employee_salary_months", "salary_month_id"},
};

}  // namespace

TEST(StaffDeletionReview, SaleDeletionsByStaffNeedTheRightAndWaitForTheOwner) {
  const Owner owner = Backend::newOwner("saledel");
  const Staff editor = Backend::newStaffWithRights(owner, "editor", {"sales.view", "sales.update"});
  const Staff deleter =
      Backend::newStaffWithRights(owner, "deleter", {"sales.view", "sales.update", "sales.delete"});

  // sale.save with the delete flag, without the delete right: refused, nothing changes.
  const QString editorsSale = saleMadeBy(owner, editor.userId);
  // Kept untouched for the comparison after the refusal; the request is built on a copy.
  const QJsonObject before = row(owner, "sales", "sale_id", editorsSale);
  QJsonObject deleting = before;
  deleting.insert("deleted", true);
  deleting.insert("updated_at", nowIso());
  EXPECT_EQ(mutation(editor, "sale.save", {{"sale", deleting}}).value("reason").toString(),
            "permission_denied");
  // Comparing whole rows also catches a refused command that still moved updated_at or filled in a
  // review field.
  EXPECT_EQ(row(owner, "sales", "sale_id", editorsSale), before);

  // With the delete right, either path files a pending delete.
  struct Path {
    const char* kind;
    // A plain function pointer, which a lambda converts to only if it captures nothing. Whatever a
    // payload needs must therefore come from the sale passed in.
    QJsonObject (*payload)(const QJsonObject& sale);
  };
  const Path paths[] = {
      {"sale.save",
       [](const QJsonObject& sale) {
         QJsonObject d = sale;
         d.insert("deleted", true);
         d.insert("updated_at", nowIso());
         return QJsonObject{{"sale", d}};
       }},
      {"sale.delete",
       [](const QJsonObject& sale) {
         // Only the id is sent, so the pending state checked below can't have been copied from a
         // row in the request.
         return QJsonObject{{"saleId", sale.value("sale_id").toString()}};
       }},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.kind);
    // Each path gets its own sale, since the first path leaves its sale already waiting for
    // review.
    const QString id = saleMadeBy(owner, deleter.userId);
    const QJsonObject reply =
        mutation(deleter, path.kind, path.payload(row(owner, "sales", "sale_id", id)));
    EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
    expectPendingDelete(row(owner, "sales", "sale_id", id), deleter);
  }

  // The owner still deletes at once.
  const QString ownersSale = saleMadeBy(owner, owner.uid);
  // Called directly, not through mutation(): the owner is identified by the access token, and the
  // payload carries neither session token nor device.
  const QJsonObject done = Backend::rpc("apply_mutation",
                                        {{"p_uuid", uniqueId("cmd")},
                                         {"p_owner", owner.uid},
                                         {"p_actor_user_id", owner.uid},
                                         {"p_kind", "sale.delete"},
                                         {"p_payload", QJsonObject{{"saleId", ownersSale}}},
                                         {"p_base_revision", QJsonObject{}}},
                                        owner.accessToken)
                               .toObject();
  EXPECT_TRUE(done.value("ok").toBool());
  EXPECT_TRUE(row(owner, "sales", "sale_id", ownersSale).value("deleted").toBool());
}

TEST(StaffDeletionReview, DeltaDeletionsOfReviewableRecordsBecomePendingDeletes) {
  const Owner owner = Backend::newOwner("deltadel");
  // The rights list is empty, yet this user's deletions are expected to be accepted, unlike those
  // of the clerk below, whose list leaves out the delete right.
  const Staff admin = Backend::newStaffWithRights(owner, "admin", {});
  for (const ReviewableTable& t : kReviewable) {
    SCOPED_TRACE(t.table);
    const QString id = uniqueId("rec");
    ASSERT_EQ(Backend::upsert(owner, t.table,
                              {QJsonObject{{t.key, id},
                                           {"owner_uid", owner.uid},
                                           {"created_at", nowIso(-60)},
                                           {"updated_at", nowIso(-60)},
                                           {"created_by_user_id", admin.userId}}},
                              t.key),
              201);
    QJsonObject deleting = row(owner, t.table, t.key, id);
    deleting.insert("deleted", true);
    // The row claims a finished deletion, flag and time together, and must still come back as a
    // live record waiting for review.
    deleting.insert("deleted_at", nowIso());
    deleting.insert("updated_at", nowIso());
    const QJsonObject reply = push(admin, t.table, deleting);
    EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
    expectPendingDelete(row(owner, t.table, t.key, id), admin);
  }

  // Without the delete right the flag is refused.
  const Staff clerk =
      Backend::newStaffWithRights(owner, "clerk", {"parties.view", "parties.update"});
  // The clerk is named as this party's creator, so the refusal shows that having created a record
  // doesn't replace the delete right.
  const QString partyId = uniqueId("party");
  ASSERT_EQ(Backend::upsert(owner, "parties",
                            {QJsonObject{{"party_id", partyId},
                                         {"owner_uid", owner.uid},
                                         {"updated_at", nowIso(-60)},
                                         {"created_by_user_id", clerk.userId}}},
                            "party_id"),
            201);
  QJsonObject deleting = row(owner, "parties", "party_id", partyId);
  deleting.insert("deleted", true);
  deleting.insert("updated_at", nowIso());
  EXPECT_EQ(push(clerk, "parties", deleting).value("reason").toString(), "permission_denied");
  EXPECT_FALSE(row(owner, "parties", "party_id", partyId).value("deleted").toBool());
  // Status 0 shows that the refused push didn't file a request either.
  EXPECT_EQ(row(owner, "parties", "party_id", partyId).value("review_status").toInt(), 0);
}

TEST(StaffDeletionReview, StaffCreatedRecordsNameTheirCreator) {
  const Owner owner = Backend::newOwner("creator");
  const Staff clerk = Backend::newStaffWithRights(owner, "clerk", {"parties.create"});
  const QString partyId = uniqueId("party");
  // The row names the owner as its creator, while the push is made by the clerk. The stored
  // creator must come from the session, not from the row.
  const QJsonObject created{{"party_id", partyId},
                            {"name", "New supplier"},
                            {"created_at", nowIso()},
                            {"updated_at", nowIso()},
                            {"created_by_user_id", owner.uid}};
  ASSERT_TRUE(push(clerk, "parties", created).value("ok").toBool());
  EXPECT_EQ(row(owner, "parties", "party_id", partyId).value("created_by_user_id").toString(),
            clerk.userId);
  // Built from the row first sent, so it repeats the false creator. Its time is two seconds ahead,
  // which keeps it later than the creation it follows.
  QJsonObject renamed = created;
  renamed.insert("name", "Renamed supplier");
  renamed.insert("updated_at", nowIso(2));
  EXPECT_TRUE(push(clerk, "parties", renamed).value("ok").toBool());
  EXPECT_EQ(row(owner, "parties", "party_id", partyId).value("name").toString(),
            "Renamed supplier");
}

// A pending-delete push carries a time, a filer and a snapshot of the device's choosing; the
// server sets all three itself, so the owner's later edits still land.
TEST(StaffDeletionReview, APendingDeleteIsStampedByTheServer) {
  const Owner owner = Backend::newOwner("freeze");
  const Staff viewer = Backend::newStaffWithRights(owner, "viewer", {});
  const QString partyId = uniqueId("party");
  ASSERT_EQ(Backend::upsert(owner, "parties",
                            {QJsonObject{{"party_id", partyId},
                                         {"owner_uid", owner.uid},
                                         {"name", "Original"},
                                         {"created_at", nowIso(-60)},
                                         {"updated_at", nowIso(-60)},
                                         {"created_by_user_id", viewer.userId}}},
                            "party_id"),
            201);
  const QJsonObject stored = row(owner, "parties", "party_id", partyId);
  QJsonObject forged = stored;
  // Asks for the deletion through the review status alone; the deleted flag keeps its stored
  // value.
  forged.insert("review_status", 1);
  forged.insert("pending_by_user_id", owner.uid);
  forged.insert("pending_at", "2999-01-01T00:00:00Z");
  forged.insert("pre_edit_snapshot", "{\"name\": \"Forged\"}");
  forged.insert("updated_at", "2999-01-01T00:00:00Z");
  ASSERT_TRUE(push(viewer, "parties", forged).value("ok").toBool());

  const QJsonObject pending = row(owner, "parties", "party_id", partyId);
  expectPendingDelete(pending, viewer);
  const QDateTime stamped =
      QDateTime::fromString(pending.value("updated_at").toString(), Qt::ISODateWithMs);
  // The 60 seconds allow for a difference between the server's clock and this machine's. The
  // forged year 2999 would fail by centuries.
  EXPECT_LE(stamped, QDateTime::currentDateTimeUtc().addSecs(60));
  // The snapshot is stored as JSON text inside a string field, so it has to be parsed a second
  // time before its fields can be read.
  const QJsonObject snapshot =
      QJsonDocument::fromJson(pending.value("pre_edit_snapshot").toString().toUtf8()).object();
  EXPECT_EQ(snapshot.value("name").toString(), "Original");
  EXPECT_EQ(snapshot.value("party_id").toString(), partyId);

  // The owner's next edit lands.
  QJsonObject edit = pending;
  edit.insert("name", "Owner's edit");
  edit.insert("review_status", 0);
  // The check above accepts a server stamp up to 60 seconds ahead of this clock, so 61 seconds
  // puts the owner's edit after even the latest stamp that passes.
  edit.insert("updated_at", nowIso(61));
  ASSERT_EQ(Backend::upsert(owner, "parties", {edit}, "party_id"), 201);
  EXPECT_EQ(row(owner, "parties", "party_id", partyId).value("name").toString(), "Owner's edit");
}
