// Upserts with their conflict keys, and the newer-wins and deletion rules of the merge.
#include <gtest/gtest.h>
#include <QUrl>

#include "cloud_test_env.h"

using namespace cloudtest;

namespace {

// Each test makes an owner of its own, upserts rows under a named conflict key, then selects them
// back to see what the merge kept. Here party builds the rows for the parties table, giving
// created_at and updated_at the same time, and fetchParty reads one of them back. The order of the
// writes matters, since each is judged against the row the write before it left. A 201 says only
// that the request was accepted, even when nothing was changed, so the stored row has to be read
// as well.
QJsonObject party(const Owner& o, const QString& id, const QString& name, const QString& updatedAt,
                  bool deleted = false) {
  return QJsonObject{{"party_id", id},          {"owner_uid", o.uid},      {"name", name},
                     {"created_at", updatedAt}, {"updated_at", updatedAt}, {"deleted", deleted}};
}

// With no matching row, at(0) gives an undefined value and toObject an empty object, so the name
// reads as empty and deleted as false; the checks then fail instead of crashing.
QJsonObject fetchParty(const Owner& o, const QString& id) {
  return Backend::select(o, "parties", "party_id=eq." + id).at(0).toObject();
}

}  // namespace

TEST(RowRules, CompositeConflictKeyKeepsOneRowAndTheNewest) {
  const Owner o = Backend::newOwner("composite");
  // The selects below filter on item_id alone, so the item must be unique for the counts of one to
  // mean anything.
  const QString item = uniqueId("item");
  // Two price ids for the same owner, customer and item in one request: one row, the newest.
  const QJsonArray rows{QJsonObject{{"price_id", "p-old"},
                                    {"owner_uid", o.uid},
                                    {"customer_key", "RETAIL"},
                                    {"item_id", item},
                                    {"price", 10.0},
                                    {"updated_at", nowIso(-60)}},
                        QJsonObject{{"price_id", "p-new"},
                                    {"owner_uid", o.uid},
                                    {"customer_key", "RETAIL"},
                                    {"item_id", item},
                                    {"price", 12.0},
                                    {"updated_at", nowIso()}}};
  // PostgreSQL raises an error when a single INSERT with ON CONFLICT DO UPDATE meets the same row
  // twice, so a batch that repeats its own conflict key is a case apart from two separate pushes.
  ASSERT_EQ(Backend::upsert(o, "customer_item_prices", rows, "owner_uid,customer_key,item_id"),
            201);
  QJsonArray stored = Backend::select(o, "customer_item_prices", "item_id=eq." + item);
  ASSERT_EQ(stored.size(), 1);
  // The price_id is not part of the conflict key, so finding p-new shows that the newest row was
  // kept whole, not just its price.
  EXPECT_EQ(stored.at(0).toObject().value("price_id").toString(), "p-new");
  EXPECT_DOUBLE_EQ(stored.at(0).toObject().value("price").toDouble(), 12.0);

  // A later push merges into the same row.
  ASSERT_EQ(Backend::upsert(o, "customer_item_prices",
                            QJsonArray{QJsonObject{{"price_id", "p-3"},
                                                   {"owner_uid", o.uid},
                                                   {"customer_key", "RETAIL"},
                                                   {"item_id", item},
                                                   {"price", 13.0},
                                                   {"updated_at", nowIso(5)}}},
                            "owner_uid,customer_key,item_id"),
            201);
  // The third row has offset 5, so it counts as newer than p-new even if both calls read the same
  // clock time. Its new price_id must not make a second row.
  stored = Backend::select(o, "customer_item_prices", "item_id=eq." + item);
  ASSERT_EQ(stored.size(), 1);
  EXPECT_DOUBLE_EQ(stored.at(0).toObject().value("price").toDouble(), 13.0);

  const QString role = uniqueId("r");
  // Owner, role and permission are the same in each row this builds, so two such rows would share
  // a conflict key whatever their ids.
  const auto rp = [&](const QString& id, const QString& name) {
    return QJsonObject{{"id", id},
                       {"owner_uid", o.uid},
                       {"role_id", role},
                       {"permission_id", "perm"},
                       {"permission_name", name},
                       {"updated_at", nowIso()}};
  };
  ASSERT_EQ(Backend::upsert(o, "role_permissions", QJsonArray{rp(uniqueId("a"), "sales.view")},
                            "owner_uid,role_id,permission_id"),
            201);
  EXPECT_EQ(Backend::select(o, "role_permissions", "role_id=eq." + role).size(), 1);
}

TEST(RowRules, OlderRowsNeverReplaceNewerOnes) {
  const Owner o = Backend::newOwner("newer");
  const QString id = uniqueId("party");
  ASSERT_EQ(Backend::upsert(o, "parties", {party(o, id, "v2", nowIso())}, "party_id"), 201);
  // An older copy is accepted but changes nothing; an equal time changes nothing either.
  ASSERT_EQ(Backend::upsert(o, "parties", {party(o, id, "v1", nowIso(-600))}, "party_id"), 201);
  // The refused copy was also answered with 201, so only the name tells that v1 was dropped.
  EXPECT_EQ(fetchParty(o, id).value("name").toString(), "v2");
  ASSERT_EQ(Backend::upsert(o, "parties", {party(o, id, "v3", nowIso(60))}, "party_id"), 201);
  EXPECT_EQ(fetchParty(o, id).value("name").toString(), "v3");
}

TEST(RowRules, DeletionAppliesAtOnceAndIsNeverRevived) {
  const Owner o = Backend::newOwner("deletion");
  const QString id = uniqueId("party");
  // Stored at offset 60, the row is 660 newer than the deletion at -600, so newer-wins alone would
  // drop that deletion.
  ASSERT_EQ(Backend::upsert(o, "parties", {party(o, id, "live", nowIso(60))}, "party_id"), 201);
  // A deletion applies even though its time is older than the stored row's.
  ASSERT_EQ(Backend::upsert(o, "parties", {party(o, id, "gone", nowIso(-600), true)}, "party_id"),
            201);
  EXPECT_TRUE(fetchParty(o, id).value("deleted").toBool());
  // A newer live row does not bring it back.
  ASSERT_EQ(Backend::upsert(o, "parties", {party(o, id, "again", nowIso(3600))}, "party_id"), 201);
  EXPECT_TRUE(fetchParty(o, id).value("deleted").toBool());
  // The name shows that the deletion replaced the whole row and not only its flag, and that
  // nothing of the later live row, at offset 3600, was merged in.
  EXPECT_EQ(fetchParty(o, id).value("name").toString(), "gone");
}

TEST(RowRules, RestFiltersOrderLimitAndServerTime) {
  const Owner o = Backend::newOwner("filters");
  QJsonArray rows;
  for (int i = 0; i < 5; ++i) {
    // The conflict key is party_id alone, so the owner's uid in the id keeps these rows apart from
    // those of other owners.
    rows.append(party(o, QString("f-%1-%2").arg(i).arg(o.uid), QString("n%1").arg(i), nowIso(i)));
  }
  ASSERT_EQ(Backend::upsert(o, "parties", rows, "party_id"), 201);
  // The filters leave n1, n3 and n4, descending order makes that n4, n3, n1, and the limit cuts
  // n1. The bound of -5 leaves room for the time that passes between building the rows and this
  // request. It is percent-encoded so that characters such as a colon or plus reach the server as
  // part of the value.
  const Response r =
      Backend::request("GET",
                       "/api/tables/parties?select=party_id,name&owner_uid=eq." + o.uid +
                           "&updated_at=gte." + QUrl::toPercentEncoding(nowIso(-5)) +
                           "&name=in.(n1,n3,n4)&order=name.desc.nullslast&limit=2",
                       {}, o.accessToken);
  ASSERT_EQ(r.status, 200) << r.body.constData();
  const QJsonArray a = r.array();
  ASSERT_EQ(a.size(), 2);
  EXPECT_EQ(a.at(0).toObject().value("name").toString(), "n4");
  EXPECT_EQ(a.at(1).toObject().value("name").toString(), "n3");
  // QJsonObject returns its keys sorted, so name comes first although party_id was asked for
  // first. The columns used only as filters must not appear.
  EXPECT_EQ(a.at(0).toObject().keys(), (QStringList{"name", "party_id"}));
  EXPECT_FALSE(r.header("X-Server-Time").isEmpty());

  // Unknown columns and tables are refused before any SQL runs; quotes travel as values.
  EXPECT_EQ(Backend::request("GET", "/api/tables/parties?select=nope", {}, o.accessToken).status,
            400);
  EXPECT_EQ(Backend::request("GET", "/api/tables/nope", {}, o.accessToken).status, 404);
  EXPECT_EQ(
      Backend::request("GET", "/api/tables/parties?name=eq.x%27%3B%20drop%20table%20parties%3B--",
                       {}, o.accessToken)
          .array()
          .size(),
      0);
  // All five rows are still there, so the quoted text in the filter above was compared as a name
  // and not run.
  EXPECT_EQ(Backend::select(o, "parties", "owner_uid=eq." + o.uid).size(), 5);

  // A duplicate plain insert answers the PostgreSQL code.
  const Response dup = Backend::request(
      "POST", "/api/tables/parties", QJsonDocument(QJsonArray{rows.at(0)}).toJson(), o.accessToken);
  // The path asks for no upsert, so the row whose party_id is already stored is not merged but
  // breaks the unique key, which PostgreSQL reports as 23505.
  EXPECT_EQ(dup.status, 409);
  EXPECT_EQ(dup.object().value("code").toString(), "23505");
}
