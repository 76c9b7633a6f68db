#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "db/change_record.h"
#include "db/collection.h"
#include "db/database.h"
#include "db/database_error.h"
#include "db/gadget.h"

namespace {

class ChangeRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = db::Database::open(dir.path(), QStringLiteral("quorvane"));
    gadgets = std::make_unique<db::Collection<Gadget>>(*db, Gadget::schema());
  }

  Gadget put(const QString& key, const QString& label) {
    Gadget g{.gadgetId = key, .ownerUid = QStringLiteral("owner-a"), .label = label, .serial = 1};
    gadgets->putByKey(g);
    return g;
  }

  // The file opened again, as a newer version of the program opens it.
  void reopen() {
    gadgets.reset();
    db.reset();
    db = db::Database::open(dir.path(), QStringLiteral("quorvane"));
    gadgets = std::make_unique<db::Collection<Gadget>>(*db, Gadget::schema());
  }

  QString labelOf(const QString& key) {
    const std::optional<Gadget> g = gadgets->getByKey(key);
    return g ? g->label : QStringLiteral("(gone)");
  }

  QTemporaryDir dir;
  std::unique_ptr<db::Database> db;
  std::unique_ptr<db::Collection<Gadget>> gadgets;
};

// A recorded piece of work names the rows it wrote; undone later, the rows it added go and the
// rows it changed get their earlier values back, while what other work changed since stays.
TEST_F(ChangeRecordTest, UndoPutsBackWhatTheRecordedWorkWroteAndNothingElse) {
  const Gadget kept = put(QStringLiteral("kept"), QStringLiteral("before"));
  const Gadget other = put(QStringLiteral("other"), QStringLiteral("untouched"));
  Gadget added;
  const QByteArray changes = db::recordChanges(*db, {}, [&] {
    db->write([&] {
      added = put(QStringLiteral("added"), QStringLiteral("new"));
      put(QStringLiteral("kept"), QStringLiteral("changed"));
    });
  });
  EXPECT_EQ(db::changedRowIds(changes),
            (QHash<QString, QSet<qint64>>{{Gadget::schema().name(), {kept.id, added.id}}}));

  // Later work, not recorded: a field the recorded work left alone, and another row.
  Gadget later = *gadgets->getByKey(QStringLiteral("kept"));
  later.price = 9;
  gadgets->putByKey(later);
  put(QStringLiteral("other"), QStringLiteral("changed later"));

  db::undoChanges(*db, changes);
  EXPECT_EQ(labelOf(QStringLiteral("added")), QStringLiteral("(gone)"));
  EXPECT_EQ(labelOf(QStringLiteral("kept")), QStringLiteral("before"));
  EXPECT_EQ(gadgets->getByKey(QStringLiteral("kept"))->price, 9);
  EXPECT_EQ(labelOf(QStringLiteral("other")), QStringLiteral("changed later"));
  EXPECT_EQ(gadgets->getByKey(QStringLiteral("other"))->id, other.id);
}

// Two saves of one change, joined, undo as one. A row the work added and that was changed since
// keeps what it holds now, and so does a row whose recorded values were changed since; a row
// removed since is left alone. The rows left as they are are named.
TEST_F(ChangeRecordTest, JoinedRecordsUndoTogetherAndRowsChangedSinceKeepTheirContent) {
  put(QStringLiteral("kept"), QStringLiteral("before"));
  put(QStringLiteral("relabelled"), QStringLiteral("before"));
  Gadget added;
  const QByteArray first = db::recordChanges(
      *db, {}, [&] { added = put(QStringLiteral("added"), QStringLiteral("new")); });
  Gadget relabelled;
  const QByteArray second = db::recordChanges(*db, {}, [&] {
    put(QStringLiteral("kept"), QStringLiteral("changed"));
    relabelled = put(QStringLiteral("relabelled"), QStringLiteral("changed"));
    put(QStringLiteral("gone later"), QStringLiteral("new"));
  });
  const QByteArray both = db::concatChanges(first, second);
  EXPECT_EQ(db::concatChanges(QByteArray(), first), first);

  put(QStringLiteral("added"), QStringLiteral("edited since"));
  put(QStringLiteral("relabelled"), QStringLiteral("edited since"));
  gadgets->deleteByKey(QStringLiteral("gone later"));
  const db::UndoOutcome outcome = db::undoChanges(*db, both);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(labelOf(QStringLiteral("added")), QStringLiteral("edited since"));
  EXPECT_EQ(labelOf(QStringLiteral("relabelled")), QStringLiteral("edited since"));
  EXPECT_EQ(labelOf(QStringLiteral("kept")), QStringLiteral("before"));
  EXPECT_EQ(labelOf(QStringLiteral("gone later")), QStringLiteral("(gone)"));
  EXPECT_EQ(gadgets->count(), 3);
  const QSet<qint64> keptIds = outcome.keptAsTheyAre.value(Gadget::schema().name());
  EXPECT_TRUE(keptIds.contains(added.id));
  EXPECT_TRUE(keptIds.contains(relabelled.id));
}

// A row of a whole-or-nothing table changed since stops the put-back: nothing is put back, not
// even the rows nobody touched.
TEST_F(ChangeRecordTest, AChangedRowOfAWholeOrNothingTableLeavesEverythingAsItIs) {
  put(QStringLiteral("kept"), QStringLiteral("before"));
  const QByteArray changes = db::recordChanges(*db, {}, [&] {
    put(QStringLiteral("kept"), QStringLiteral("changed"));
    put(QStringLiteral("added"), QStringLiteral("new"));
  });
  put(QStringLiteral("added"), QStringLiteral("drawn from since"));

  const db::UndoOutcome outcome = db::undoChanges(*db, changes, {Gadget::schema().name()});
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.stoppedAt, Gadget::schema().name());
  EXPECT_EQ(labelOf(QStringLiteral("kept")), QStringLiteral("changed"));
  EXPECT_EQ(labelOf(QStringLiteral("added")), QStringLiteral("drawn from since"));

  // Without the rule, the same put-back goes through around the changed row.
  const db::UndoOutcome partial = db::undoChanges(*db, changes);
  EXPECT_FALSE(partial.stopped);
  EXPECT_EQ(labelOf(QStringLiteral("kept")), QStringLiteral("before"));
  EXPECT_EQ(labelOf(QStringLiteral("added")), QStringLiteral("drawn from since"));
}

// Tables named to be left out are not recorded, and nothing recorded undoes nothing.
TEST_F(ChangeRecordTest, IgnoredTablesAreNotRecorded) {
  const QByteArray changes = db::recordChanges(
      *db, {Gadget::schema().name()}, [&] { put(QStringLiteral("added"), QStringLiteral("new")); });
  EXPECT_TRUE(db::changedRowIds(changes).isEmpty());
  db::undoChanges(*db, changes);
  EXPECT_EQ(labelOf(QStringLiteral("added")), QStringLiteral("new"));
}

// A later version of the program changes a table's columns while changes recorded by the
// earlier one are still kept. A table that gained a column still takes the old changes back, but
// they no longer join with new ones (the caller keeps the new ones apart). A table that lost a
// column cannot take them back: nothing is put back, and the caller is told so.
TEST_F(ChangeRecordTest, ChangesRecordedBeforeATableChangedItsColumns) {
  db->execute(QStringLiteral("ALTER TABLE \"Gadget\" ADD COLUMN \"retired\" TEXT"));
  reopen();
  put(QStringLiteral("kept"), QStringLiteral("before"));
  const QByteArray older = db::recordChanges(*db, {}, [&] {
    put(QStringLiteral("kept"), QStringLiteral("changed"));
    put(QStringLiteral("added"), QStringLiteral("new"));
  });

  // Gained a column.
  db->execute(QStringLiteral("ALTER TABLE \"Gadget\" ADD COLUMN \"grown\" TEXT"));
  reopen();
  const QByteArray newer =
      db::recordChanges(*db, {}, [&] { put(QStringLiteral("later"), QStringLiteral("new")); });
  EXPECT_THROW(db::concatChanges(older, newer), db::DatabaseError);
  const db::UndoOutcome grown = db::undoChanges(*db, older);
  EXPECT_FALSE(grown.unfit);
  EXPECT_EQ(labelOf(QStringLiteral("kept")), QStringLiteral("before"));
  EXPECT_EQ(labelOf(QStringLiteral("added")), QStringLiteral("(gone)"));
  EXPECT_EQ(labelOf(QStringLiteral("later")), QStringLiteral("new"));

  // Lost a column.
  const QByteArray beforeTheDrop = db::recordChanges(*db, {}, [&] {
    put(QStringLiteral("kept"), QStringLiteral("changed again"));
    put(QStringLiteral("added again"), QStringLiteral("new"));
  });
  db->execute(QStringLiteral("ALTER TABLE \"Gadget\" DROP COLUMN \"retired\""));
  reopen();
  const db::UndoOutcome shrunk = db::undoChanges(*db, beforeTheDrop);
  EXPECT_TRUE(shrunk.unfit);
  EXPECT_EQ(labelOf(QStringLiteral("kept")), QStringLiteral("changed again"));
  EXPECT_EQ(labelOf(QStringLiteral("added again")), QStringLiteral("new"));
}

}  // namespace
