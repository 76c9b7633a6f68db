// A staff device's exchange: snapshot and delta, settings, party balances and the reset marker.
#include <gtest/gtest.h>
#include <QUrl>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// The session token and user id identify the caller, and since is handed on as text, so a
// server_ts from an earlier reply can be used as it came. A reply that is not a JSON object turns
// into an empty one, whose "ok" reads as false, so callers check "ok" before they rely on the
// rest.
QJsonObject snapshot(const Staff& s, const QString& since) {
  return Backend::rpc("pull_owner_snapshot", {{"p_owner_uid", s.ownerUid},
                                              {"p_since", since},
                                              {"p_token", s.sessionToken},
                                              {"p_token_user_id", s.userId}})
      .toObject();
}

// changes maps a table name to an array of rows. The reply is returned unchecked because some
// tests expect a refusal and read its "reason".
QJsonObject pushDelta(const Staff& s, const QJsonObject& changes) {
  return Backend::rpc("push_owner_delta", {{"p_owner_uid", s.ownerUid},
                                           {"p_actor_user_id", s.userId},
                                           {"p_token", s.sessionToken},
                                           {"p_changes", changes}})
      .toObject();
}

// One time fills both created_at and updated_at. Callers choose it relative to the stored row,
// since a row that is not newer is skipped. createdBy matters as much as owner: it names the user
// whose record this is when staff try to change it.
QJsonObject partyRow(const QString& id, const QString& owner, const QString& name,
                     const QString& createdBy, const QString& time) {
  return QJsonObject{{"party_id", id},     {"owner_uid", owner},
                     {"name", name},       {"created_at", time},
                     {"updated_at", time}, {"deleted", false},
                     {"review_status", 0}, {"created_by_user_id", createdBy}};
}

}  // namespace

TEST(StaffSync, SnapshotAndDeltaRoundTrip) {
  const Owner owner = Backend::newOwner("snap");
  const Staff staff = Backend::newStaff(owner, "manager");
  const QString ownerParty = uniqueId("party");
  ASSERT_EQ(Backend::upsert(owner, "parties",
                            {partyRow(ownerParty, owner.uid, "Owner's", owner.uid, nowIso())},
                            "party_id"),
            201);

  // The window opens an hour back, so the party stamped just now falls inside it. The owner is new
  // and has written one party, which is why an exact count of 1 can be expected below.
  const QJsonObject first = snapshot(staff, nowIso(-3600));
  ASSERT_TRUE(first.value("ok").toBool()) << QJsonDocument(first).toJson().constData();
  EXPECT_FALSE(first.value("server_ts").toString().isEmpty());
  EXPECT_EQ(first.value("parties").toArray().size(), 1);
  EXPECT_FALSE(first.value("app_users").toArray().isEmpty());
  // Each key has to be present as an array even when the table holds nothing for this owner. A key
  // left out of the reply gives an undefined value, and isArray() is then false.
  for (const char* key :
       {"customers", "items", "sales", "stock_movements", "party_balance_entries", "roles",
        "role_permissions", "user_permission_overrides", "qr_login_tokens"}) {
    EXPECT_TRUE(first.value(key).isArray()) << key;
  }

  // The staff device writes a party of its own; the owner's row comes back unchanged and is
  // skipped, since it is not newer than the cloud's.
  const QString staffParty = uniqueId("party");
  // Two rows test two rules in one push. The first claims another owner and must be stored under
  // the session's own. The second belongs to the owner, so it would be refused as a change, but
  // with an unchanged updated_at it must not fail the batch.
  const QJsonObject pushed = pushDelta(
      staff, {{"parties",
               QJsonArray{partyRow(staffParty, "forged-owner", "Staff's", staff.userId, nowIso()),
                          first.value("parties").toArray().at(0).toObject()}}});
  ASSERT_TRUE(pushed.value("ok").toBool()) << QJsonDocument(pushed).toJson().constData();
  const QJsonArray stored = Backend::select(owner, "parties", "party_id=eq." + staffParty);
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored.at(0).toObject().value("owner_uid").toString(), owner.uid);

  // The cursor is the server_ts of the reply taken before the push, so the staff's party was
  // written after it. The loop looks for the id instead of counting rows, so other rows in the
  // reply do not matter.
  const QJsonObject next = snapshot(staff, first.value("server_ts").toString());
  bool found = false;
  for (const auto& p : next.value("parties").toArray())
    found |= p.toObject().value("party_id").toString() == staffParty;
  EXPECT_TRUE(found);

  // Changing the owner's party is refused: staff change only what they created.
  const QJsonObject refused = pushDelta(
      staff,
      {{"parties", QJsonArray{partyRow(ownerParty, owner.uid, "Renamed", owner.uid, nowIso(60))}}});
  // The renamed row is stamped 60 seconds ahead, which makes it newer than the stored one. It is
  // therefore not skipped like the echoed row above and gets as far as the ownership check.
  EXPECT_FALSE(refused.value("ok").toBool());
  EXPECT_EQ(refused.value("reason").toString(), "review_ownership");
  EXPECT_EQ(Backend::select(owner, "parties", "party_id=eq." + ownerParty)
                .at(0)
                .toObject()
                .value("name")
                .toString(),
            "Owner's");
}

TEST(StaffSync, ViewerDeltaIsRefusedWhole) {
  const Owner owner = Backend::newOwner("viewerdelta");
  const Staff viewer = Backend::newStaff(owner, "viewer");
  const QString id = uniqueId("party");
  // The row names the viewer as its creator, so ownership cannot be the ground for refusal; what
  // is missing is the right to write parties.
  const QJsonObject reply = pushDelta(
      viewer, {{"parties", QJsonArray{partyRow(id, owner.uid, "x", viewer.userId, nowIso())}}});
  EXPECT_FALSE(reply.value("ok").toBool());
  EXPECT_EQ(reply.value("reason").toString(), "permission_denied");
  EXPECT_TRUE(Backend::select(owner, "parties", "party_id=eq." + id).isEmpty());
  // This array is empty, so there is no row to judge, and the reason is bad_args instead of
  // permission_denied.
  EXPECT_EQ(pushDelta(viewer, {{"sales", QJsonArray{}}}).value("reason").toString(), "bad_args");
}

TEST(StaffSync, StaffSettingsPushNeverTouchesTheAppLock) {
  const Owner owner = Backend::newOwner("settings");
  // The owner's row is stamped a minute back so that the staff push, stamped now, is the newer of
  // the two and cannot lose on time.
  ASSERT_EQ(Backend::upsert(owner, "user_settings",
                            {QJsonObject{{"owner_uid", owner.uid},
                                         {"app_name", "Shop"},
                                         {"app_lock_enabled", true},
                                         {"app_lock_hash", "owner-hash"},
                                         {"updated_at", nowIso(-60)}}},
                            "owner_uid"),
            201);
  const Staff staff = Backend::newStaff(owner, "admin");
  // The push changes the name and tries to switch the lock off in the same object. The new name
  // shows that the push was applied, so a lock that is still on means its fields were passed over,
  // not that the whole push was dropped.
  const QJsonObject reply =
      Backend::rpc("upsert_owner_settings", {{"p_owner_uid", owner.uid},
                                             {"p_actor_user_id", staff.userId},
                                             {"p_token", staff.sessionToken},
                                             {"p_settings", QJsonObject{{"owner_uid", owner.uid},
                                                                        {"app_name", "Renamed"},
                                                                        {"app_lock_enabled", false},
                                                                        {"app_lock_hash", ""},
                                                                        {"updated_at", nowIso()}}}})
          .toObject();
  ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().constData();
  const QJsonObject pulled =
      Backend::rpc("pull_owner_settings", {{"p_owner_uid", owner.uid},
                                           {"p_token", staff.sessionToken},
                                           {"p_token_user_id", staff.userId}})
          .toObject();
  const QJsonObject s = pulled.value("settings").toObject();
  EXPECT_EQ(s.value("app_name").toString(), "Renamed");
  EXPECT_TRUE(s.value("app_lock_enabled").toBool());
  EXPECT_EQ(s.value("app_lock_hash").toString(), "owner-hash");

  // The same call with a viewer's session is refused, so the right to change settings depends on
  // the role and not just on a valid session.
  const Staff viewer = Backend::newStaff(owner, "viewer");
  EXPECT_EQ(
      Backend::rpc("upsert_owner_settings", {{"p_owner_uid", owner.uid},
                                             {"p_actor_user_id", viewer.userId},
                                             {"p_token", viewer.sessionToken},
                                             {"p_settings", QJsonObject{{"app_name", "Nope"}}}})
          .toObject()
          .value("reason")
          .toString(),
      "permission_denied");
}

TEST(StaffSync, PartyBalancesAreReplacedWithOneRowPerParty) {
  const Owner owner = Backend::newOwner("balances");
  // The owner_uid given here is a dummy; the stored row must carry the caller's uid instead.
  // offset shifts updated_at in seconds, so two rows of one party can differ in age.
  const auto row = [&](const QString& party, double balance, int offset) {
    return QJsonObject{{"owner_uid", "ignored"},
                       {"party_id", party},
                       {"party_name", party},
                       {"balance", balance},
                       {"updated_at", nowIso(offset)}};
  };
  // p1 comes twice, with balance 1 stamped ten seconds back and balance 2 stamped now. Three rows
  // go in and two are kept: p1 with 2 and p2 with 5.
  ASSERT_TRUE(
      Backend::rpc("replace_party_balance_entries",
                   {{"p_owner_uid", owner.uid},
                    {"p_rows", QJsonArray{row("p1", 1, -10), row("p1", 2, 0), row("p2", 5, 0)}}},
                   owner.accessToken)
          .toObject()
          .value("ok")
          .toBool());
  // Sorting by party_id puts p1 at index 0, which the checks below rely on.
  QJsonArray rows = Backend::select(owner, "party_balance_entries", "order=party_id.asc");
  ASSERT_EQ(rows.size(), 2);
  EXPECT_DOUBLE_EQ(rows.at(0).toObject().value("balance").toDouble(), 2.0);
  EXPECT_EQ(rows.at(0).toObject().value("owner_uid").toString(), owner.uid);

  const Staff staff = Backend::newStaff(owner, "manager");
  ASSERT_TRUE(Backend::rpc("replace_party_balance_entries_for_qr",
                           {{"p_owner_uid", owner.uid},
                            {"p_actor_user_id", staff.userId},
                            {"p_token", staff.sessionToken},
                            {"p_rows", QJsonArray{row("p3", 9, 0)}}})
                  .toObject()
                  .value("ok")
                  .toBool());
  // The staff call sent p3 alone, and p1 and p2 are gone: the rows sent become the owner's whole
  // set and are not merged into the old one.
  rows = Backend::select(owner, "party_balance_entries", "order=party_id.asc");
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows.at(0).toObject().value("party_id").toString(), "p3");
}

TEST(StaffSync, ResetDeletesLeaveTheMarkerReadableForStaff) {
  const Owner owner = Backend::newOwner("reset");
  const Staff staff = Backend::newStaff(owner, "viewer");
  // The marker is set before anything is deleted, and its last_reset_at is kept to compare with
  // what the staff device reads afterwards.
  const QJsonObject marked =
      Backend::rpc("mark_owner_reset", {{"p_owner_uid", owner.uid}}, owner.accessToken).toObject();
  ASSERT_TRUE(marked.value("ok").toBool());
  // The owner's device deletes every table of the reset, app users and tokens included.
  for (const char* table :
       {"parties", "sales", "user_settings", "processed_commands", "business_mutations",
        "party_balance_entries", "role_permissions", "user_permission_overrides", "qr_login_tokens",
        "app_users", "roles", "permissions"}) {
    // A delete answers 204 also for tables in which this test has stored nothing, such as sales.
    EXPECT_EQ(
        Backend::request("DELETE", QString("/api/tables/%1?owner_uid=eq.%2").arg(table, owner.uid),
                         {}, owner.accessToken)
            .status,
        204)
        << table;
  }
  EXPECT_TRUE(Backend::select(owner, "app_users", "owner_uid=eq." + owner.uid).isEmpty());
  // The staff user's row is already deleted here, yet the call still passes that user's id and
  // token and must be answered.
  const QJsonObject marker =
      Backend::rpc("get_owner_reset_marker", {{"p_owner_uid", owner.uid},
                                              {"p_actor_user_id", staff.userId},
                                              {"p_token", staff.sessionToken}})
          .toObject();
  ASSERT_TRUE(marker.value("ok").toBool()) << QJsonDocument(marker).toJson().constData();
  EXPECT_EQ(marker.value("last_reset_at").toString(), marked.value("last_reset_at").toString());
  // user_meta is not among the tables deleted above, and the owner's row in it is still there
  // after the reset.
  EXPECT_EQ(Backend::select(owner, "user_meta", "owner_uid=eq." + owner.uid).size(), 1);
  // With its user gone, the session reaches nothing else.
  EXPECT_FALSE(snapshot(staff, nowIso(-60)).value("ok").toBool());
}

TEST(StaffSync, RowsWrittenLateWithOldTimesStillReachTheNextSnapshot) {
  const Owner owner = Backend::newOwner("late");
  const Staff staff = Backend::newStaff(owner, "viewer");
  // This first pull is made only for its server_ts; the party is written after it.
  const QString cursor = snapshot(staff, nowIso(-3600)).value("server_ts").toString();
  ASSERT_FALSE(cursor.isEmpty());
  // A device that was offline pushes a row whose own time lies before the cursor.
  const QString id = uniqueId("party");
  // The row is stamped 30 minutes back while the cursor is about now. Comparing updated_at with
  // the cursor would miss it, so the snapshot has to go by when the server received the row.
  ASSERT_EQ(
      Backend::upsert(owner, "parties", {partyRow(id, owner.uid, "late", owner.uid, nowIso(-1800))},
                      "party_id"),
      201);
  bool found = false;
  for (const auto& p : snapshot(staff, cursor).value("parties").toArray()) {
    found |= p.toObject().value("party_id").toString() == id;
  }
  EXPECT_TRUE(found);
  // The owner's own pull can use the server stamp the same way.
  EXPECT_EQ(Backend::select(
                owner, "parties",
                "party_id=eq." + id + "&server_changed_at=gte." + QUrl::toPercentEncoding(cursor))
                .size(),
            1);
}
