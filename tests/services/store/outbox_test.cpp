/*
 * Checks the queue of commands waiting to be sent to the cloud: how its rows are stored, ordered,
 * looked up, marked and upgraded. Tests put rows in under a scope, whose owner the store stamps on
 * them, and then read them back through the store's look-ups or straight from the collection. A
 * row counts as open while its status is pending; marking it synced or conflicted takes it out of
 * the open look-ups and drops the record of what it changed. Other tests ask SQLite for its query
 * plan, so that the look-ups stay on indexes, or write raw SQL to produce column values that the
 * normal calls would not store.
 */
#include <QTemporaryDir>
#include <functional>

#include "services/outbox_reopen.h"
#include "store_fixture.h"

namespace {

class OutboxTest : public StoreTest {
 protected:
  // The owner is left unset because the upsert stamps it from the scope. Both times start equal,
  // so a later difference between them comes from the store.
  BusinessMutationOutbox row(const QString& uuid, const DateTime& createdAt,
                             const QString& type = QStringLiteral("sale.save"),
                             const QString& touched = QStringLiteral("[]")) {
    return BusinessMutationOutbox{.commandUuid = uuid,
                                  .actorUid = QStringLiteral("actor"),
                                  .deviceId = QStringLiteral("device_1"),
                                  .commandType = type,
                                  .touchedEntitiesJson = touched,
                                  .baseRevisionsJson = QStringLiteral("{}"),
                                  .createdAt = createdAt,
                                  .updatedAt = createdAt};
  }
  // The row is taken by value because the upsert changes the row it is given; the caller's copy
  // stays as built. Tests that need the stamped owner or the new id call the upsert directly.
  void put(BusinessMutationOutbox r) { LocalStorageService::instance().upsertBusinessMutation(r); }
  // The order of the load is kept, so a comparison with this list checks the sequence as well as
  // which rows are open.
  QStringList openUuids() {
    QStringList uuids;
    for (const auto& r : LocalStorageService::instance().loadOpenBusinessMutations())
      uuids << r.commandUuid;
    return uuids;
  }
  // A fixed start lets tests order rows by small offsets instead of by the clock or by the order
  // in which they were put in.
  const DateTime t0 = DateTime::local(2026, 3, 1, 9, 0);
};

TEST_F(OutboxTest, SchemaPropertiesAreNumberedAsStored) {
  QStringList names;
  for (const auto& p : BusinessMutationOutbox::schema().properties()) names << p.name;
  // The comparison covers names and order, so a property that is added, renamed or moved fails
  // here. The names run in alphabetical order, which means a new one can shift the position of
  // those after it.
  EXPECT_EQ(names, (QStringList{"actorUid", "baseRevisionsJson", "commandType", "commandUuid",
                                "createdAt", "deviceId", "errorMessage", "isOpen", "lastAttemptAt",
                                "localChanges", "openSubject", "ownerUid", "payloadJson", "status",
                                "syncedAt", "touchedEntitiesJson", "updatedAt"}));
  EXPECT_EQ(BusinessMutationOutbox::schema().keyProperty(), QStringLiteral("commandUuid"));
}

TEST_F(OutboxTest, ConstructorDefaultsAndFifoCompare) {
  BusinessMutationOutbox a;
  BusinessMutationOutbox b;
  // 36 characters is the usual text form of a UUID: 32 hex digits and 4 hyphens, without braces.
  EXPECT_EQ(a.commandUuid.size(), 36);
  EXPECT_NE(a.commandUuid, b.commandUuid);
  EXPECT_EQ(a.payloadJson, QStringLiteral("{}"));
  EXPECT_EQ(a.status, BusinessMutationStatus::pending);
  EXPECT_TRUE(a.isOpen());
  // Equality holds only if both fields come from one reading of the clock; two readings could
  // differ by microseconds.
  EXPECT_EQ(a.createdAt, a.updatedAt);
  EXPECT_FALSE(a.createdAt.isUtc());

  const auto early = row(QStringLiteral("b"), t0);
  const auto sameTimeLowerUuid = row(QStringLiteral("a"), t0);
  // The uuid "0" sorts before "b", yet this row must come after it, because the time is compared
  // first and one microsecond is enough. The uuid decides only between equal times, as with "a"
  // and "b" above.
  const auto later = row(QStringLiteral("0"), t0.addMicroseconds(1));
  EXPECT_LT(BusinessMutationOutbox::fifoCompare(early, later), 0);
  EXPECT_GT(BusinessMutationOutbox::fifoCompare(early, sameTimeLowerUuid), 0);
  EXPECT_EQ(BusinessMutationOutbox::fifoCompare(early, early), 0);
  EXPECT_EQ(toString(BusinessMutationStatus::conflicted),
            QStringLiteral("BusinessMutationStatus.conflicted"));
}

TEST_F(OutboxTest, UpsertStampsTheScopeOwnerAndReplacesByUuid) {
  scope(QStringLiteral("owner-a"));
  auto r = row(QStringLiteral("u1"), t0);
  r.ownerUid = QStringLiteral("someone-else");
  // The upsert is called directly rather than through put, because the owner and id that it writes
  // into the row are read below.
  LocalStorageService::instance().upsertBusinessMutation(r);
  EXPECT_EQ(r.ownerUid, QStringLiteral("owner-a"));
  const qint64 id = r.id;
  EXPECT_NE(id, db::kAutoIncrement);
  // The second upsert has the same uuid, so it must update the row in place: the count stays 1 and
  // the id does not change, while the new status and error are stored.
  r.status = BusinessMutationStatus::conflicted;
  r.errorMessage = QStringLiteral("failed");
  LocalStorageService::instance().upsertBusinessMutation(r);
  EXPECT_EQ(db().businessMutationOutboxs().count(), 1);
  const auto stored = db().businessMutationOutboxs().getByKey(QStringLiteral("u1"));
  EXPECT_EQ(stored->id, id);
  EXPECT_EQ(stored->ownerUid, QStringLiteral("owner-a"));
  EXPECT_EQ(stored->status, BusinessMutationStatus::conflicted);
  EXPECT_EQ(stored->createdAt, t0);
}

TEST_F(OutboxTest, OpenRowsAreThePendingRowsOfTheScopeInFifoOrder) {
  scope(QStringLiteral("owner-b"));
  // This row is the oldest of all, so it would come first in the list if the scope were not
  // applied. The synced and conflicted rows below are likewise earlier than the expected ones.
  put(row(QStringLiteral("other-owner"), t0.addSeconds(-10)));
  scope(QStringLiteral("owner-a"));
  put(row(QStringLiteral("c-late"), t0.addSeconds(5)));
  // The two rows of equal time go in with "b" before "a", so the expected order cannot come from
  // the order of insertion.
  put(row(QStringLiteral("b-same"), t0));
  put(row(QStringLiteral("a-same"), t0));
  auto synced = row(QStringLiteral("synced"), t0.addSeconds(-5));
  synced.status = BusinessMutationStatus::synced;
  put(synced);
  auto conflicted = row(QStringLiteral("conflicted"), t0.addSeconds(-5));
  conflicted.status = BusinessMutationStatus::conflicted;
  put(conflicted);
  EXPECT_EQ(openUuids(), (QStringList{"a-same", "b-same", "c-late"}));
}

TEST_F(OutboxTest, AnUnknownOrMissingStatusIndexReadsAsPending) {
  scope(QStringLiteral("owner-a"));
  auto r = row(QStringLiteral("u1"), t0);
  // The row starts as synced, so if it is found open afterwards, that comes from how the raw value
  // is read and not from the status it was saved with.
  r.status = BusinessMutationStatus::synced;
  put(r);
  // The value 7 matches no status and can only be written with raw SQL. Treating it as pending
  // keeps the command in the queue, where a closed reading would drop it without sending.
  db().database().execute(QStringLiteral("UPDATE BusinessMutationOutbox SET status = 7"));
  EXPECT_EQ(openUuids(), QStringList{"u1"});
  // NULL columns must read back as usable defaults: empty JSON objects and an empty array, so that
  // later parsing works, and the epoch for the creation time.
  db().database().execute(
      QStringLiteral("UPDATE BusinessMutationOutbox SET status = NULL, payloadJson = NULL, "
                     "baseRevisionsJson = NULL, touchedEntitiesJson = NULL, createdAt = NULL, "
                     "errorMessage = NULL"));
  EXPECT_EQ(openUuids(), QStringList{"u1"});
  const auto back = db().businessMutationOutboxs().getByKey(QStringLiteral("u1"));
  EXPECT_EQ(back->status, BusinessMutationStatus::pending);
  EXPECT_EQ(back->payloadJson, QStringLiteral("{}"));
  EXPECT_EQ(back->baseRevisionsJson, QStringLiteral("{}"));
  EXPECT_EQ(back->touchedEntitiesJson, QStringLiteral("[]"));
  EXPECT_EQ(back->errorMessage, QString());
  EXPECT_EQ(back->createdAt.microsecondsSinceEpoch(), 0);
}

TEST_F(OutboxTest, TouchedEntityLookupComparesWholeKeys) {
  scope(QStringLiteral("owner-a"));
  // "sale:abcd" begins with "sale:abc", so a plain text search for the shorter key would wrongly
  // match this row. The next row has the exact key but another command type, and so the first
  // look-up finds neither.
  put(row(QStringLiteral("longer"), t0, QStringLiteral("sale.save"),
          QStringLiteral(R"(["sale:abcd","customer:c1"])")));
  put(row(QStringLiteral("other-type"), t0.addSeconds(1), QStringLiteral("sale.review"),
          QStringLiteral(R"(["sale:abc"])")));
  EXPECT_EQ(store().loadOpenBusinessMutationForTouchedEntity(QStringLiteral("sale.save"),
                                                             QStringLiteral("sale:abc")),
            std::nullopt);
  // The row made at 3 seconds is put in before the one made at 2, so finding exact-1 shows that
  // the earliest creation time decides, not the insertion order.
  put(row(QStringLiteral("exact-2"), t0.addSeconds(3), QStringLiteral("sale.save"),
          QStringLiteral(R"(["customer:c1","sale:abc"])")));
  put(row(QStringLiteral("exact-1"), t0.addSeconds(2), QStringLiteral("sale.save"),
          QStringLiteral(R"(["sale:abc"])")));
  // The blanks around both arguments are trimmed before the comparison; compared as given, neither
  // would match.
  const auto found = store().loadOpenBusinessMutationForTouchedEntity(QStringLiteral(" sale.save "),
                                                                      QStringLiteral(" sale:abc "));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->commandUuid, QStringLiteral("exact-1"));
  // The customer is the second entity of "longer" and the first of "exact-2". An entity counts at
  // either position, so the earlier row wins.
  const auto byCustomer = store().loadOpenBusinessMutationForTouchedEntity(
      QStringLiteral("sale.save"), QStringLiteral("customer:c1"));
  ASSERT_TRUE(byCustomer);
  EXPECT_EQ(byCustomer->commandUuid, QStringLiteral("longer"));
  // Text that is not a JSON array never matches.
  put(row(QStringLiteral("garbage"), t0.addSeconds(-1), QStringLiteral("x"),
          QStringLiteral("sale:zz")));
  EXPECT_EQ(store().loadOpenBusinessMutationForTouchedEntity(QStringLiteral("x"),
                                                             QStringLiteral("sale:zz")),
            std::nullopt);
  // A conflicted row is never handed out for reuse.
  store().markBusinessMutationConflicted(QStringLiteral("exact-1"), QStringLiteral("e"));
  // With exact-1 closed, the look-up moves on to the next earliest row that touches the same sale.
  EXPECT_EQ(store()
                .loadOpenBusinessMutationForTouchedEntity(QStringLiteral("sale.save"),
                                                          QStringLiteral("sale:abc"))
                ->commandUuid,
            QStringLiteral("exact-2"));
}

TEST_F(OutboxTest, TouchedEntityLookupWithBlankArgumentsNeedsNoScope) {
  // A blank or null argument returns before the scope is read, so those calls succeed without a
  // user. Once both arguments have text the scope is needed and the call fails.
  store().setScope(std::nullopt);
  EXPECT_EQ(store().loadOpenBusinessMutationForTouchedEntity(QStringLiteral("  "),
                                                             QStringLiteral("sale:1")),
            std::nullopt);
  EXPECT_EQ(
      store().loadOpenBusinessMutationForTouchedEntity(QStringLiteral("sale.save"), QString()),
      std::nullopt);
  expectNoUserBound([&] {
    store().loadOpenBusinessMutationForTouchedEntity(QStringLiteral("sale.save"),
                                                     QStringLiteral("sale:1"));
  });
}

TEST_F(OutboxTest, MarkingWorksByUuidAcrossOwnersWithOneTime) {
  scope(QStringLiteral("owner-b"));
  put(row(QStringLiteral("of-b"), t0));
  scope(QStringLiteral("owner-a"));
  auto conflicted = row(QStringLiteral("of-a"), t0);
  conflicted.status = BusinessMutationStatus::conflicted;
  conflicted.errorMessage = QStringLiteral("refused");
  put(conflicted);
  // Marking finds rows by uuid alone, so it must work after the scope is gone and on rows of
  // either owner. The answer to a sent command may arrive when its owner is no longer in scope.
  store().setScope(std::nullopt);

  // The list holds an unknown uuid and one uuid twice. The unknown one is skipped without creating
  // a row, which the count of 2 confirms, and the repeat does no harm.
  store().markBusinessMutationsSynced({QStringLiteral("of-a"), QStringLiteral("unknown"),
                                       QStringLiteral("of-b"), QStringLiteral("of-a")});
  auto& outbox = db().businessMutationOutboxs();
  const auto a = outbox.getByKey(QStringLiteral("of-a"));
  const auto b = outbox.getByKey(QStringLiteral("of-b"));
  EXPECT_EQ(a->status, BusinessMutationStatus::synced);
  EXPECT_EQ(a->errorMessage, QString());
  ASSERT_TRUE(a->syncedAt);
  EXPECT_EQ(*a->syncedAt, a->updatedAt);
  // Both rows carry the same time, so it is taken once for the whole call and not once for each
  // row.
  EXPECT_EQ(*a->syncedAt, *b->syncedAt);
  EXPECT_EQ(b->ownerUid, QStringLiteral("owner-b"));
  EXPECT_EQ(outbox.count(), 2);

  // The row was synced a moment ago, so marking does not depend on the status it finds. The time
  // of the attempt and the update time are again one value.
  store().markBusinessMutationConflicted(QStringLiteral("of-b"), QStringLiteral("apply failed"));
  const auto b2 = outbox.getByKey(QStringLiteral("of-b"));
  EXPECT_EQ(b2->status, BusinessMutationStatus::conflicted);
  EXPECT_EQ(b2->errorMessage, QStringLiteral("apply failed"));
  ASSERT_TRUE(b2->lastAttemptAt);
  EXPECT_EQ(*b2->lastAttemptAt, b2->updatedAt);
  EXPECT_NO_THROW(
      store().markBusinessMutationConflicted(QStringLiteral("nope"), QStringLiteral("x")));
  EXPECT_EQ(outbox.count(), 2);
}

// Rows an older version marked refused when the cloud only failed to answer go back to pending,
// for every owner; refusals and rows that were never sent stay conflicted.
TEST_F(OutboxTest, UnansweredRowsMarkedRefusedGoBackToPendingOnce) {
  const struct {
    const char* uuid;
    const char* owner;
    const char* reason;
    // When true the row gets a lastAttemptAt. "cut-off" and "local-apply" share the same error
    // text, and this alone separates them: the first goes back to pending, the second was never
    // sent and stays conflicted.
    bool sent;
    BusinessMutationStatus expected;
  } cases[] = {
      {"cut-off", "owner-a", "invalid response", true, BusinessMutationStatus::pending},
      {"restart", "owner-b", "terminating connection due to administrator command", true,
       BusinessMutationStatus::pending},
      {"busy", "owner-a", "Too many connections", true, BusinessMutationStatus::pending},
      {"refused", "owner-a", "permission_denied", true, BusinessMutationStatus::conflicted},
      {"local-apply", "owner-a", "invalid response", false, BusinessMutationStatus::conflicted},
  };
  for (const auto& c : cases) {
    // The scope changes with each row because the upsert takes the owner from it. It is cleared
    // before the reopening, which works on the whole database and must leave the owners as they
    // are.
    scope(QString::fromUtf8(c.owner));
    auto r = row(QString::fromUtf8(c.uuid), t0, QStringLiteral("customer.create"));
    r.status = BusinessMutationStatus::conflicted;
    r.errorMessage = QString::fromUtf8(c.reason);
    if (c.sent) r.lastAttemptAt = t0;
    put(r);
  }
  store().setScope(std::nullopt);

  // The three are cut-off, restart and busy. A second run finds nothing, since those rows are now
  // pending with their error cleared, and so it can be repeated without effect.
  EXPECT_EQ(reopenUnansweredBusinessMutations(db()), 3);
  for (const auto& c : cases) {
    const auto stored = db().businessMutationOutboxs().getByKey(QString::fromUtf8(c.uuid));
    EXPECT_EQ(stored->status, c.expected) << c.uuid;
    EXPECT_EQ(stored->ownerUid, QString::fromUtf8(c.owner)) << c.uuid;
    if (c.expected == BusinessMutationStatus::pending) {
      EXPECT_EQ(stored->errorMessage, QString()) << c.uuid;
    }
  }
  EXPECT_EQ(reopenUnansweredBusinessMutations(db()), 0);
}

TEST_F(OutboxTest, OpenRowsAreLookedUpThroughTheStatusIndex) {
  // The look-up must not walk the synced history: SQLite answers the owner and status
  // condition from the index, including the read-back rule for absent or unknown statuses.
  auto query = db().businessMutationOutboxs().filter();
  query.ownerUidEqualTo(QStringLiteral("owner-a"))
      .equalTo(QStringLiteral("status"), qint64(BusinessMutationStatus::pending));
  // Only the plan is asked for, so the placeholders can stay unbound and the query's own rows are
  // not read. Column 3 of each plan row holds the readable description of the step.
  db::Statement& plan =
      db().database().statement(QStringLiteral("EXPLAIN QUERY PLAN ") + query.sql());
  QStringList steps;
  while (plan.step()) steps << plan.columnText(3);
  plan.reset();
  // SQLite writes <expr> where an index holds an expression and not a bare column. Here that
  // expression reads a missing or unknown status as pending; the query must use the same one, or
  // SQLite cannot match the status in the index.
  EXPECT_TRUE(steps.join(QLatin1Char('\n')).contains(QStringLiteral("ownerUid=? AND <expr>=?")))
      << steps.join(QLatin1Char('\n')).toStdString();
}

// The plan SQLite picks for `query`, one step a line.
template <class Query>
QString planOf(LocalDatabase& local, const Query& query) {
  // The plan depends on the query's text, so no values are bound. The statement comes back by
  // reference from the database and is reset after its last step, which ends the read.
  db::Statement& plan =
      local.database().statement(QStringLiteral("EXPLAIN QUERY PLAN ") + query.sql());
  QStringList steps;
  while (plan.step()) steps << plan.columnText(3);
  plan.reset();
  return steps.join(QLatin1Char('\n'));
}

// The look-ups made for each command go through indexes, so their cost does not follow the
// device's history: the newest creation time of an owner's rows, the open row of one entity,
// the open rows of other users, and a page of the "Changes not sent" list.
TEST_F(OutboxTest, TheEnginesLookUpsUseIndexes) {
  // The name lists the indexed columns in order: owner, status, creation time, user. Checks below
  // rely on this order, and a renamed index has to be changed here as well.
  const QString ownersIndex = QStringLiteral(
      "USING INDEX BusinessMutationOutbox_ownerUid_status_createdAt_actorUid_asRead");
  auto newest = db().businessMutationOutboxs().filter();
  // Owner and status are fixed, so the newest row is at the end of that part of the index, and a
  // descending read reaches it first.
  newest.ownerUidEqualTo(QStringLiteral("owner-a"))
      .equalTo(QStringLiteral("status"), qint64(BusinessMutationStatus::synced))
      .sortBy(QStringLiteral("createdAt"), true);
  const QString newestPlan = planOf(db(), newest);
  EXPECT_TRUE(newestPlan.contains(ownersIndex)) << newestPlan.toStdString();

  auto about = db().businessMutationOutboxs().filter();
  about.equalTo(QStringLiteral("openSubject"), QStringLiteral("sale:s1"))
      .ownerUidEqualTo(QStringLiteral("owner-a"))
      .equalTo(QStringLiteral("commandType"), QStringLiteral("sale.save"))
      .equalTo(QStringLiteral("actorUid"), QStringLiteral("actor"));
  const QString aboutPlan = planOf(db(), about);
  EXPECT_TRUE(aboutPlan.contains(QStringLiteral("USING INDEX BusinessMutationOutbox_openSubject")))
      << aboutPlan.toStdString();

  // The open rows of other users: the user is read from the index, not from each row, and the
  // index gives them in time order.
  auto others = db().businessMutationOutboxs().filter();
  others.ownerUidEqualTo(QStringLiteral("owner-a"))
      .equalTo(QStringLiteral("status"), qint64(BusinessMutationStatus::pending))
      .notEqualTo(QStringLiteral("actorUid"), QStringLiteral("me"))
      .sortBy(QStringLiteral("createdAt"));
  const QString othersPlan = planOf(db(), others);
  EXPECT_TRUE(othersPlan.contains(ownersIndex)) << othersPlan.toStdString();
  // With owner and status fixed, the index is already in order of creation time, so no sort is
  // needed. The user comes after the time in the index: it can be tested there without disturbing
  // that order.
  EXPECT_FALSE(othersPlan.contains(QStringLiteral("USE TEMP B-TREE FOR ORDER BY")))
      << othersPlan.toStdString();

  // A page after a place starts there in the index: only rows made in the same microsecond are
  // sorted by their command id.
  auto page = db().businessMutationOutboxs().filter();
  page.ownerUidEqualTo(QStringLiteral("owner-a"))
      .equalTo(QStringLiteral("status"), qint64(BusinessMutationStatus::pending))
      .notEqualTo(QStringLiteral("actorUid"), QStringLiteral("me"))
      .after(QStringLiteral("createdAt"), t0, QStringLiteral("commandUuid"), QStringLiteral("u"))
      .sortBy(QStringLiteral("createdAt"))
      .sortBy(QStringLiteral("commandUuid"))
      .limit(50);
  const QString pagePlan = planOf(db(), page);
  // The opening bracket after the name shows that the index is searched by owner and not merely
  // scanned from end to end.
  EXPECT_TRUE(pagePlan.contains(ownersIndex + QStringLiteral(" (ownerUid=? AND ")))
      << pagePlan.toStdString();
  EXPECT_TRUE(pagePlan.contains(QStringLiteral("createdAt>?"))) << pagePlan.toStdString();
  // SQLite words a partial sort differently, naming only the last or right part of the ORDER BY.
  // This text therefore rules out a full sort but allows the small one by command id among rows of
  // equal time.
  EXPECT_FALSE(pagePlan.contains(QStringLiteral("USE TEMP B-TREE FOR ORDER BY")))
      << pagePlan.toStdString();
}

// A sent or refused change is never undone, so what it wrote is not kept once it is marked;
// an open row keeps it.
TEST_F(OutboxTest, ARowKeepsWhatItsChangeWroteOnlyWhileOpen) {
  const struct {
    const char* uuid;
    // Each case names the call that moves its row on, so one loop covers them all. An attempt
    // alone does not close a row, so that case keeps the record just like the untouched one.
    std::function<void(LocalStorageService&, const QString&)> mark;
    bool kept;
  } cases[] = {
      {"synced",
       [](LocalStorageService& s, const QString& u) { s.markBusinessMutationsSynced({u}); }, false},
      {"refused",
       [](LocalStorageService& s, const QString& u) {
         s.markBusinessMutationConflicted(u, QStringLiteral("permission_denied"));
       },
       false},
      {"attempted",
       [](LocalStorageService& s, const QString& u) { s.markBusinessMutationAttempted(u); }, true},
      {"open", [](LocalStorageService&, const QString&) {}, true},
  };
  scope(QStringLiteral("owner-a"));
  for (const auto& c : cases) {
    auto r = row(QString::fromUtf8(c.uuid), t0, QStringLiteral("sale.save"),
                 QStringLiteral(R"(["sale:s1"])"));
    r.localChanges = QStringLiteral("recorded");
    put(r);
    c.mark(store(), r.commandUuid);
  }
  // Reading through the collection cannot tell NULL from empty text, because both compare equal to
  // an empty string. The raw query checks that the column itself was cleared.
  db::Statement& stored = db().database().statement(QStringLiteral(
      "SELECT localChanges IS NOT NULL FROM BusinessMutationOutbox WHERE commandUuid = ?"));
  for (const auto& c : cases) {
    const auto read = db().businessMutationOutboxs().getByKey(QString::fromUtf8(c.uuid));
    ASSERT_TRUE(read) << c.uuid;
    EXPECT_EQ(read->localChanges, c.kept ? QStringLiteral("recorded") : QString()) << c.uuid;
    // Bound parameters count from 1 and result columns from 0. The reset at the end of the pass is
    // needed before the same statement can take the next uuid.
    stored.bindText(1, QString::fromUtf8(c.uuid));
    ASSERT_TRUE(stored.step());
    EXPECT_EQ(stored.columnInt(0), c.kept ? 1 : 0) << c.uuid;
    stored.reset();
  }
}

// A file of the version before kept what every row's change wrote and had no subject column:
// opened now, sent and refused rows drop it, open rows keep it and are found by their subject.
TEST_F(OutboxTest, AnOlderFileDropsWhatClosedRowsWroteAndFindsOpenRowsBySubject) {
  QTemporaryDir dir;
  {
    // The inner block ends the life of this handle, so the file is closed before the same folder
    // is opened again below.
    LocalDatabase older(db::Database::open(dir.path(), QStringLiteral("quorvane")));
    auto& outbox = older.businessMutationOutboxs();
    const struct {
      const char* uuid;
      BusinessMutationStatus status;
    } rows[] = {{"open", BusinessMutationStatus::pending},
                {"synced", BusinessMutationStatus::synced},
                {"refused", BusinessMutationStatus::conflicted}};
    for (const auto& r : rows) {
      auto stored = row(QString::fromUtf8(r.uuid), t0, QStringLiteral("sale.save"),
                        QStringLiteral(R"(["sale:s1","customer:c1"])"));
      // putByKey does not stamp the scope's owner, and this test sets no scope, so the owner is
      // written by hand.
      stored.ownerUid = QStringLiteral("owner-a");
      stored.status = r.status;
      outbox.putByKey(stored);
    }
    // Puts back the state an older file would have: each row keeps its record whatever its status,
    // and no row has a subject. It has to follow the inserts, because it overwrites what they
    // stored.
    older.database().execute(QStringLiteral(
        "UPDATE BusinessMutationOutbox SET localChanges = 'recorded', openSubject = NULL"));
    // The lower format number is what makes the next opening treat the file as an older one and
    // convert it.
    older.database().setFormatVersion(3);
  }
  LocalDatabase reopened(db::Database::open(dir.path(), QStringLiteral("quorvane")));
  auto& outbox = reopened.businessMutationOutboxs();
  EXPECT_EQ(outbox.getByKey(QStringLiteral("open"))->localChanges, QStringLiteral("recorded"));
  EXPECT_EQ(outbox.getByKey(QStringLiteral("synced"))->localChanges, QString());
  EXPECT_EQ(outbox.getByKey(QStringLiteral("refused"))->localChanges, QString());
  // All three rows touch sale:s1 first, yet only one is found: the conversion fills in the subject
  // for open rows and leaves it out for closed ones.
  const auto found =
      outbox.filter().equalTo(QStringLiteral("openSubject"), QStringLiteral("sale:s1")).findAll();
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].commandUuid, QStringLiteral("open"));
}

// The open row of an entity is the one a command about it made: the first entity it touches,
// of the same type, by the same user, still open; the earliest when there are several.
TEST_F(OutboxTest, AnOpenRowIsFoundByItsSubjectTypeAndUser) {
  scope(QStringLiteral("owner-a"));
  // The five rows that must not match are all made at second 0, before both real candidates. If
  // one of the conditions were dropped, the row that breaks it would be the earliest and would be
  // returned instead of the one made at second 2.
  const struct {
    const char* uuid;
    const char* type;
    const char* touched;
    const char* actor;
    int second;
  } rows[] = {
      {"later", "sale.save", R"(["sale:abc","customer:c1"])", "actor", 5},
      {"earliest", "sale.save", R"(["sale:abc"])", "actor", 2},
      {"longer-key", "sale.save", R"(["sale:abcd"])", "actor", 0},
      {"second-entity", "sale.save", R"(["customer:c1","sale:abc"])", "actor", 0},
      {"other-type", "sale.review", R"(["sale:abc"])", "actor", 0},
      {"other-user", "sale.save", R"(["sale:abc"])", "someone", 0},
      {"sent", "sale.save", R"(["sale:abc"])", "actor", 0},
  };
  for (const auto& r : rows) {
    auto stored = row(QString::fromUtf8(r.uuid), t0.addSeconds(r.second), QString::fromUtf8(r.type),
                      QString::fromUtf8(r.touched));
    stored.actorUid = QString::fromUtf8(r.actor);
    put(stored);
  }
  // The row goes in open and is closed only now, so its subject must stop counting when the row is
  // marked and not just when it is first stored.
  store().markBusinessMutationsSynced({QStringLiteral("sent")});
  const auto found = store().loadOpenBusinessMutationAbout(
      QStringLiteral("sale.save"), QStringLiteral("sale:abc"), QStringLiteral("actor"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->commandUuid, QStringLiteral("earliest"));
  // "sale:ab" is the beginning of several stored subjects, so a prefix match would find a row
  // here; only the whole key counts.
  EXPECT_EQ(store().loadOpenBusinessMutationAbout(
                QStringLiteral("sale.save"), QStringLiteral("sale:ab"), QStringLiteral("actor")),
            std::nullopt);
  // Another owner's rows are not looked at.
  scope(QStringLiteral("owner-b"));
  EXPECT_EQ(store().loadOpenBusinessMutationAbout(
                QStringLiteral("sale.save"), QStringLiteral("sale:abc"), QStringLiteral("actor")),
            std::nullopt);
}

// The open rows other users left: the given user's own rows, closed rows and other owners' rows
// are not among them; a row stamped with no user is another user's, unless no user is asked for.
TEST_F(OutboxTest, OpenRowsOfOthersLeaveOutTheUsersOwnAndClosedRows) {
  // The user "ended" has one row in each status and one under another owner, so the status and
  // owner conditions are each tested with a user who would otherwise qualify.
  const struct {
    const char* uuid;
    const char* owner;
    const char* actor;
    BusinessMutationStatus status;
  } rows[] = {
      {"own", "owner-a", "me", BusinessMutationStatus::pending},
      {"other", "owner-a", "ended", BusinessMutationStatus::pending},
      {"no-user", "owner-a", "", BusinessMutationStatus::pending},
      {"other-sent", "owner-a", "ended", BusinessMutationStatus::synced},
      {"other-refused", "owner-a", "ended", BusinessMutationStatus::conflicted},
      {"other-owner", "owner-b", "ended", BusinessMutationStatus::pending},
  };
  int second = 0;
  for (const auto& r : rows) {
    scope(QString::fromUtf8(r.owner));
    // The offset shrinks with each row: own is at 9 seconds, other at 8, no-user at 7. The time
    // order is thus the reverse of the table, and a result in insertion order would fail.
    auto stored = row(QString::fromUtf8(r.uuid), t0.addSeconds(10 - ++second));
    stored.actorUid = QString::fromUtf8(r.actor);
    stored.status = r.status;
    put(stored);
  }
  scope(QStringLiteral("owner-a"));
  const auto uuidsOf = [](const QList<BusinessMutationOutbox>& found) {
    QStringList uuids;
    for (const auto& r : found) uuids << r.commandUuid;
    return uuids;
  };
  // The row without a user counts as someone else's and, at 7 seconds, comes before the one at 8.
  EXPECT_EQ(uuidsOf(store().loadOpenBusinessMutationsOfOthers(QStringLiteral("me"))),
            (QStringList{"no-user", "other"}));
  // With no user asked for, the row without one is the asker's own and is left out, while "own"
  // now belongs to another user. The order is again by time, 8 before 9.
  EXPECT_EQ(uuidsOf(store().loadOpenBusinessMutationsOfOthers(QString())),
            (QStringList{"other", "own"}));
}

}  // namespace
