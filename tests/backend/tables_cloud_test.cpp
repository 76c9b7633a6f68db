// Table access against the real gateway: filters, single rows, paging, upsert, delete, errors.
#include <gtest/gtest.h>

#include "backend/support/owner_session.h"
#include "backend/support/run_task.h"
#include "services/backend/backend_errors.h"

namespace {

// Fills in a full row. The description is derived from the name ("d-role 1" for "role 1"), which
// lets the merge test tell that it was left alone after a rename.
QJsonObject role(const QString& owner, const QString& id, const QString& name,
                 const QString& updatedAt, qint64 version = 1) {
  return QJsonObject{{"id", id},
                     {"owner_uid", owner},
                     {"name", name},
                     {"description", "d-" + name},
                     {"permission_version", version},
                     {"created_at", "2026-01-01T00:00:00.000Z"},
                     {"updated_at", updatedAt},
                     {"deleted", false}};
}

// Keeps the order of the rows, so comparing the result checks sorting as well as membership. A
// missing column gives an empty string.
QStringList ids(const QJsonArray& rows, const QString& column = QStringLiteral("id")) {
  QStringList out;
  for (const QJsonValue& row : rows) out << row.toObject().value(column).toString();
  return out;
}

// Each test signs in as a new owner and starts from five rows of its own, so changes made by one
// test do not reach another. Role i has the name "role i", version i and the time 10:00 UTC on day
// i of March, which makes the expected results easy to derive.
class BackendTablesCloud : public ::testing::Test {
 protected:
  void SetUp() override {
    // Five roles with distinct times; ids carry the owner so owners never collide.
    for (int i = 1; i <= 5; ++i) {
      rows.append(role(owner.uid, key(i), QStringLiteral("role %1").arg(i),
                       QStringLiteral("2026-03-0%1T10:00:00.000Z").arg(i), i));
    }
    // Waits until the rows are stored; a failed upsert throws here, before the test body runs.
    runTask(owner.client->from("roles").upsert(rows, "id"));
  }
  QString key(int i) const { return owner.uid + QStringLiteral("-r%1").arg(i); }
  // Builds a fresh query on each call, so filters added in one statement do not leak into the
  // next.
  TableQuery roles() { return owner.client->from("roles").select().eq("owner_uid", owner.uid); }

  OwnerSession owner;
  QJsonArray rows;
};

TEST_F(BackendTablesCloud, FiltersOrderAndLimitRoundTrip) {
  struct Case {
    const char* name;
    std::function<TableQuery(TableQuery)> refine;
    QStringList expected;
  };
  // Each refine function receives the query from roles() and adds its own terms. The gte bound
  // equals role 4's time exactly, so getting role 4 back shows that the bound is inclusive. The id
  // "none" matches no row and is simply absent from the result. Cases that can return several rows
  // set an order, because the comparison depends on it.
  const QList<Case> cases = {
      {"all, ordered",
       [](TableQuery q) { return q.order("id"); },
       {key(1), key(2), key(3), key(4), key(5)}},
      {"gte on a time",
       [](TableQuery q) { return q.gte("updated_at", DateTime::utc(2026, 3, 4, 10)).order("id"); },
       {key(4), key(5)}},
      {"in-list",
       [this](TableQuery q) {
         return q.in("id", QStringList{key(2), key(5), "none"}).order("id");
       },
       {key(2), key(5)}},
      {"eq on text with a blank", [](TableQuery q) { return q.eq("name", "role 3"); }, {key(3)}},
      {"eq on a number", [](TableQuery q) { return q.eq("permission_version", 4); }, {key(4)}},
      {"descending with a limit",
       [](TableQuery q) { return q.order("updated_at", false).limit(2); },
       {key(5), key(4)}},
      {"no match", [](TableQuery q) { return q.eq("name", "missing"); }, {}},
  };
  for (const Case& c : cases) {
    const QJsonArray result = runTask(c.refine(roles()).execute());
    EXPECT_EQ(ids(result), c.expected) << c.name;
  }
  // Another owner's rows are invisible to this one.
  OwnerSession other;
  // The filter names the first owner while the session belongs to the second. The answer is an
  // empty list, not an error.
  EXPECT_TRUE(
      runTask(other.client->from("roles").select().eq("owner_uid", owner.uid).execute()).isEmpty());
}

TEST_F(BackendTablesCloud, SingleAndMaybeSingle) {
  const QJsonObject one = runTask(roles().eq("id", key(2)).single());
  EXPECT_EQ(one.value("name").toString(), "role 2");
  EXPECT_EQ(one.value("permission_version").toInt(), 2);

  // No row is a normal result for maybeSingle(), while single() below treats the same filter as an
  // error.
  EXPECT_EQ(runTask(roles().eq("id", "missing").maybeSingle()), std::nullopt);
  EXPECT_EQ(runTask(roles().eq("id", key(3)).maybeSingle())->value("id").toString(), key(3));

  // An exception of another type is not caught here and fails the test as well.
  try {
    runTask(roles().eq("id", "missing").single());
    ADD_FAILURE() << "single() of no rows succeeded";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.code(), "QV103");
  }
  try {
    runTask(roles().maybeSingle());
    ADD_FAILURE() << "maybeSingle() of five rows succeeded";
  } catch (const DatabaseError& error) {
    // Too many rows for maybeSingle() carry the same code as no row for single().
    EXPECT_EQ(error.code(), "QV103");
  }
}

TEST_F(BackendTablesCloud, PagingFetchesEveryRowOnceWhateverThePageSize) {
  // With five rows, size 1 needs a page per row, 2 leaves a short last page (2 + 2 + 1), 5 fills
  // one page exactly and 7 is larger than the whole set.
  for (int pageSize : {1, 2, 5, 7}) {
    // Name descending would put role 5 first, yet role 1 is expected first: paging goes by the key
    // column "id", not by the order set on the query.
    const QJsonArray all = runTask(roles().order("name", false).fetchAllPaged("id", pageSize));
    EXPECT_EQ(ids(all), (QStringList{key(1), key(2), key(3), key(4), key(5)}))
        << "page size " << pageSize;
  }
}

TEST_F(BackendTablesCloud, UpsertMergesTheSentColumnsIntoExistingRows) {
  // Only some columns of an existing row (with a newer time, which the server insists on):
  // the others keep their values.
  const QJsonArray partial{QJsonObject{{"id", key(1)},
                                       {"owner_uid", owner.uid},
                                       {"name", "renamed"},
                                       {"updated_at", "2026-04-01T00:00:00.000Z"}}};
  // The third argument asks for the stored rows back; the later upsert without it yields an empty
  // list.
  const QJsonArray stored = runTask(owner.client->from("roles").upsert(partial, "id", true));
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored[0]["name"].toString(), "renamed");

  const QJsonObject merged = runTask(roles().eq("id", key(1)).single());
  EXPECT_EQ(merged.value("name").toString(), "renamed");
  // Neither the description nor the version was sent, so both still have the values from SetUp.
  EXPECT_EQ(merged.value("description").toString(), "d-role 1");
  EXPECT_EQ(merged.value("permission_version").toInt(), 1);

  // Existing and new keys in one list: both stored, nothing duplicated.
  const QJsonArray mixed{role(owner.uid, key(2), "two again", "2026-04-01T00:00:00.000Z", 9),
                         role(owner.uid, key(6), "role 6", "2026-03-06T10:00:00.000Z")};
  EXPECT_TRUE(runTask(owner.client->from("roles").upsert(mixed, "id")).isEmpty());
  // Five rows from SetUp plus the new role 6; role 2 was updated in place.
  EXPECT_EQ(runTask(roles().execute()).size(), 6);
  // Version 9 from the second list has replaced the 2 from SetUp.
  EXPECT_EQ(runTask(roles().eq("id", key(2)).single()).value("permission_version").toInt(), 9);
}

TEST_F(BackendTablesCloud, UniqueViolationsCarryCode23505) {
  // role_permissions is keyed on (owner, role, permission) and its "id" is unique too: a second
  // row with a new key but a taken id violates the id's unique index.
  const auto permission = [this](const QString& id, const QString& perm) {
    // Owner and role are fixed, so a different permission alone makes a new key while the id can
    // stay the same.
    return QJsonObject{{"id", id},
                       {"owner_uid", owner.uid},
                       {"role_id", key(1)},
                       {"permission_id", perm},
                       {"permission_name", perm}};
  };
  const QString taken = owner.uid + "-p1";
  runTask(owner.client->from("role_permissions")
              .upsert({permission(taken, "sales.create")}, "owner_uid,role_id,permission_id"));
  try {
    // The conflict columns name the three-part key, and that key is new here. The clash is on the
    // id, which the upsert does not merge on, so it comes back as an error.
    runTask(owner.client->from("role_permissions")
                .upsert({permission(taken, "sales.update")}, "owner_uid,role_id,permission_id"));
    ADD_FAILURE() << "a taken id was accepted";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.code(), "23505");
    EXPECT_FALSE(error.message().isEmpty());
  }
  // A plain insert of an existing key is the same violation.
  try {
    // The first row is already stored by SetUp, and insert() does not merge as upsert() does.
    runTask(owner.client->from("roles").insert({rows.at(0)}));
    ADD_FAILURE() << "a duplicate insert was accepted";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.code(), "23505");
  }
}

TEST_F(BackendTablesCloud, DeleteRemovesOnlyTheFilteredRows) {
  // Passing true returns the deleted rows, so their number can be checked. The owner filter from
  // roles() applies to the delete too.
  const QJsonArray removed = runTask(roles().in("id", QStringList{key(2), key(4)}).remove(true));
  EXPECT_EQ(removed.size(), 2);
  EXPECT_EQ(ids(runTask(roles().order("id").execute())), (QStringList{key(1), key(3), key(5)}));
}

TEST_F(BackendTablesCloud, UnknownTablesAndColumnsAreDatabaseErrors) {
  // The error reaches the test through runTask, which rethrows what the task threw.
  EXPECT_THROW(runTask(owner.client->from("no_such_table").select().execute()), DatabaseError);
  EXPECT_THROW(runTask(roles().eq("no_such_column", 1).execute()), DatabaseError);
}

}  // namespace
