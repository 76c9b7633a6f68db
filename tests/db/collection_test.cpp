/*
 * Exercises a collection of Gadget records against a real database file in a temporary directory.
 * Records go in through the collection, are in places altered by raw SQL on the same connection,
 * and are read back through get, getByKey, filters or the single-property reader. Two ids matter
 * throughout: the text key the caller chooses, and the local id the database gives, which putByKey
 * writes into the record it is handed. The fixture opens the file for each test and can reopen it
 * midway.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <limits>

#include "db/collection.h"
#include "db/database.h"
#include "db/database_error.h"
#include "db/gadget.h"
#include "support/scoped_time_zone.h"

namespace {

using db::Statement;

class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  void reopen() {
    // The collection works on the database it was built with, so it goes first; the database is
    // then closed before its file is opened again.
    gadgets.reset();
    db.reset();
    db = db::Database::open(dir.path(), QStringLiteral("quorvane"));
    gadgets = std::make_unique<db::Collection<Gadget>>(*db, Gadget::schema());
  }

  // Writes raw SQL, as an older or foreign writer would have left the file.
  void raw(const QString& sql) { db->execute(sql); }

  // Leaves id at its placeholder, and the parts' partId and madeAt at their defaults. The note is
  // present but empty, and the second tag holds a zero character, hence its explicit length of 3.
  Gadget sample(const QString& key) {
    return Gadget{
        .gadgetId = key,
        .ownerUid = QStringLiteral("owner-a"),
        .label = QStringLiteral("Widget"),
        .note = QString(),
        .serial = 42,
        .price = 2.5,
        .discount = 0.25,
        .createdAt = DateTime::local(2026, 4, 5, 10, 0, 0, 1, 2),
        .colour = GadgetColour::blue,
        .parts = {GadgetPart{.name = QStringLiteral("bolt"), .weight = 2},
                  GadgetPart{.name = QStringLiteral("nut"), .weight = 1, .deleted = true}},
        .tags = {QStringLiteral("a"), QString::fromUtf16(u"\u00e9\u0000z", 3)}};
  }

  // Members are destroyed in reverse order, so the collection and the database are gone before the
  // directory is removed.
  QTemporaryDir dir;
  std::unique_ptr<db::Database> db;
  std::unique_ptr<db::Collection<Gadget>> gadgets;
};

TEST_F(CollectionTest, RoundTripKeepsEveryValue) {
  Gadget g = sample(QStringLiteral("k1"));
  EXPECT_EQ(g.id, db::kAutoIncrement);
  const qint64 id = gadgets->putByKey(g);
  EXPECT_EQ(g.id, id);

  const auto back = gadgets->getByKey(QStringLiteral("k1"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, id);
  EXPECT_EQ(back->label, QStringLiteral("Widget"));
  EXPECT_EQ(back->note, QString());  // empty optional text stays empty, not absent
  EXPECT_TRUE(back->note.has_value());
  EXPECT_EQ(back->serial, 42);
  EXPECT_EQ(back->discount, 0.25);
  EXPECT_EQ(back->createdAt, g.createdAt);
  // createdAt was made with 1 millisecond and 2 microseconds, so a store that kept only
  // milliseconds would give 0 here.
  EXPECT_EQ(back->createdAt.microsecond(), 2);
  EXPECT_EQ(back->colour, GadgetColour::blue);
  ASSERT_EQ(back->parts.size(), 2);
  EXPECT_EQ(back->parts[0].name, QStringLiteral("bolt"));
  // The value the part got when it was made must come back from the store, not a newly made
  // default.
  EXPECT_EQ(back->parts[0].partId, g.parts[0].partId);
  EXPECT_TRUE(back->parts[1].deleted);
  EXPECT_EQ(back->parts[1].madeAt, g.parts[1].madeAt);
  EXPECT_EQ(back->tags, g.tags);  // an embedded NUL survives
  EXPECT_FALSE(back->deletedAt.has_value());
}

// The second record brings only the key and no local id; it takes over the first one's row and is
// given that row's id.
TEST_F(CollectionTest, PutByKeyReplacesAndKeepsTheLocalId) {
  Gadget first = sample(QStringLiteral("same"));
  const qint64 id = gadgets->putByKey(first);
  Gadget second = sample(QStringLiteral("same"));
  second.label = QStringLiteral("Replaced");
  EXPECT_EQ(gadgets->putByKey(second), id);
  EXPECT_EQ(second.id, id);
  EXPECT_EQ(gadgets->count(), 1);
  EXPECT_EQ(gadgets->getByKey(QStringLiteral("same"))->label, QStringLiteral("Replaced"));

  // In a list, a repeated key ends under the first one's id.
  QList<Gadget> batch{sample(QStringLiteral("x")), sample(QStringLiteral("y")),
                      sample(QStringLiteral("x"))};
  batch[2].label = QStringLiteral("last");
  // The ids come back in list order, one for each entry, repeated keys included.
  const QList<qint64> ids = gadgets->putAllByKey(batch);
  ASSERT_EQ(ids.size(), 3);
  EXPECT_EQ(ids[0], ids[2]);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(gadgets->getByKey(QStringLiteral("x"))->label, QStringLiteral("last"));
}

TEST_F(CollectionTest, DeleteByKeyRemovesOnlyTheExactKey) {
  for (const char* key : {"keep", "gone"}) {
    Gadget gadget = sample(QString::fromLatin1(key));
    gadgets->putByKey(gadget);
  }
  // Case counts, so this key matches nothing; the result says whether a row was removed.
  EXPECT_FALSE(gadgets->deleteByKey(QStringLiteral("GONE")));
  EXPECT_TRUE(gadgets->deleteByKey(QStringLiteral("gone")));
  EXPECT_FALSE(gadgets->deleteByKey(QStringLiteral("gone")));
  EXPECT_FALSE(gadgets->getByKey(QStringLiteral("gone")));
  EXPECT_TRUE(gadgets->getByKey(QStringLiteral("keep")));
  EXPECT_EQ(gadgets->count(), 1);
}

TEST_F(CollectionTest, RefusesDuplicatesAndForeignIds) {
  Gadget a = sample(QStringLiteral("dup"));
  gadgets->insert(a);
  Gadget b = sample(QStringLiteral("dup"));
  // Unlike putByKey, insert refuses a key that is already stored.
  EXPECT_THROW(gadgets->insert(b), db::DatabaseError);

  // A record carrying the local id of another stored key never overwrites it.
  Gadget other = sample(QStringLiteral("other"));
  other.id = a.id;
  EXPECT_THROW(gadgets->putByKey(other), db::DatabaseError);
  EXPECT_EQ(gadgets->getByKey(QStringLiteral("dup"))->label, QStringLiteral("Widget"));
  EXPECT_FALSE(gadgets->getByKey(QStringLiteral("other")));
  EXPECT_EQ(gadgets->count(), 1);
}

TEST_F(CollectionTest, AbsentValuesReadByTheTable) {
  Gadget g = sample(QStringLiteral("absent"));
  gadgets->putByKey(g);
  // With no WHERE clause this changes the only row stored, and gadgetId keeps its value. What an
  // absent column reads as depends on the property: serial gives the placeholder id while
  // reviewStatus gives 0, and active gives true while deleted gives false.
  raw(QStringLiteral(
      "UPDATE Gadget SET gadgetId = gadgetId, label = NULL, note = NULL, serial = NULL, "
      "reviewStatus = NULL, price = NULL, discount = NULL, deleted = NULL, active = NULL, "
      "createdAt = NULL, colour = NULL, parts = NULL, tags = NULL"));
  const Gadget back = *gadgets->get(g.id);
  EXPECT_EQ(back.label, QStringLiteral("unnamed"));  // the constructor default
  EXPECT_FALSE(back.note.has_value());
  EXPECT_EQ(back.serial, db::kAutoIncrement);
  EXPECT_EQ(back.reviewStatus, 0);
  EXPECT_EQ(back.price, 0.0);
  EXPECT_FALSE(back.discount.has_value());
  EXPECT_FALSE(back.deleted);
  EXPECT_TRUE(back.active);
  EXPECT_EQ(back.createdAt, DateTime::storeNull());
  EXPECT_EQ(back.colour, GadgetColour::red);
  EXPECT_TRUE(back.parts.isEmpty());
  EXPECT_TRUE(back.tags.isEmpty());

  // A key stored as absent reads as empty text: reading never draws a key.
  raw(QStringLiteral("UPDATE Gadget SET gadgetId = NULL"));
  EXPECT_TRUE(gadgets->get(g.id)->gadgetId.isEmpty());
}

TEST_F(CollectionTest, PlaceholderNotANumberAndUnknownEnumerationRead) {
  Gadget g = sample(QStringLiteral("odd"));
  // The placeholder id put into reviewStatus reads back as 0. Not-a-number reads as 0 in the
  // required price but as absent in the optional discount.
  g.reviewStatus = db::kAutoIncrement;
  g.price = std::nan("");
  g.discount = std::nan("");
  gadgets->putByKey(g);
  // Neither 7 nor the -1 further down is a known colour; both read as red, the same as an absent
  // colour.
  raw(QStringLiteral("UPDATE Gadget SET colour = 7"));
  const Gadget back = *gadgets->get(g.id);
  EXPECT_EQ(back.reviewStatus, 0);
  EXPECT_EQ(back.price, 0.0);
  EXPECT_FALSE(back.discount.has_value());
  EXPECT_EQ(back.colour, GadgetColour::red);
  raw(QStringLiteral("UPDATE Gadget SET colour = -1"));
  EXPECT_EQ(gadgets->get(g.id)->colour, GadgetColour::red);
}

TEST_F(CollectionTest, InfiniteValuesSurviveInsideEmbeddedRecords) {
  Gadget g = sample(QStringLiteral("inf"));
  // The parts are stored as JSON text, which has no number for infinity, so these two need a form
  // of their own there, while price has a column to itself.
  g.parts[0].weight = std::numeric_limits<double>::infinity();
  g.parts[1].weight = -std::numeric_limits<double>::infinity();
  g.price = std::numeric_limits<double>::infinity();
  gadgets->putByKey(g);
  const Gadget back = *gadgets->get(g.id);
  EXPECT_EQ(back.price, std::numeric_limits<double>::infinity());
  EXPECT_EQ(back.parts[0].weight, std::numeric_limits<double>::infinity());
  EXPECT_EQ(back.parts[1].weight, -std::numeric_limits<double>::infinity());
}

// Four texts, each broken in its own way, meet four ways of reading. Each read must throw rather
// than return a partial record, and its message must name the kind, the property and the local id
// so that the damaged row can be found.
TEST_F(CollectionTest, MalformedEmbeddedListRaisesNamingKindPropertyAndId) {
  Gadget g = sample(QStringLiteral("bad"));
  gadgets->putByKey(g);
  const QStringList malformed{QStringLiteral("[{\"name\": \"bolt\""),  // cut short
                              QStringLiteral("{\"name\": \"bolt\"}"),  // not a list
                              QStringLiteral("[1]"),                   // element not a record
                              QStringLiteral("not json")};
  for (const QString& text : malformed) {
    SCOPED_TRACE(text.toStdString());
    // Binding the text spares quoting it inside the SQL.
    Statement& update = db->statement(QStringLiteral("UPDATE Gadget SET parts = ? WHERE id = ?"));
    update.bindText(1, text);
    update.bindInt(2, g.id);
    update.run();
    for (const auto& read : std::initializer_list<std::function<void()>>{
             [&] { gadgets->get(g.id); }, [&] { gadgets->getByKey(QStringLiteral("bad")); },
             [&] { gadgets->findAll(); },
             [&] {
               gadgets->readProperty(g.id, Gadget::schema().indexOf(QStringLiteral("parts")));
             }}) {
      try {
        read();
        ADD_FAILURE() << "read without an error";
      } catch (const db::DatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Gadget"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("parts"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("local id %1").arg(g.id))) << e.what();
      }
    }
    Statement& stored = db->statement(QStringLiteral("SELECT parts FROM Gadget WHERE id = ?"));
    stored.bindInt(1, g.id);
    ASSERT_TRUE(stored.step());
    EXPECT_EQ(stored.columnText(0), text);  // left as it was
    // Ends the read, since a statement left standing on a row keeps its read transaction open.
    stored.reset();
  }
}

// Only a clash of local ids is reported as one; any other failure keeps SQLite's own words.
TEST_F(CollectionTest, WriteErrorsOtherThanAnIdClashKeepTheirMessage) {
  Gadget stored = sample(QStringLiteral("full"));
  gadgets->putByKey(stored);  // now holds a local id, as every edited record does
  Gadget clash = sample(QStringLiteral("clash"));
  clash.id = stored.id;
  try {
    gadgets->putByKey(clash);
    ADD_FAILURE() << "a second key took over a local id";
  } catch (const db::DatabaseError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("belongs to a record with another key")))
        << e.what();
  }

  // SQLite does not lower the limit below the pages the file already has, so this freezes the file
  // at its present size. The long label then needs pages it cannot get, and the write fails as
  // full.
  db->execute(QStringLiteral("PRAGMA max_page_count = 1"));
  stored.label = QString(20000, QLatin1Char('x'));
  try {
    gadgets->putByKey(stored);
    ADD_FAILURE() << "write to a full file succeeded";
  } catch (const db::DatabaseError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("full"))) << e.what();
    EXPECT_FALSE(e.message().contains(QStringLiteral("another key"))) << e.what();
  }
}

TEST_F(CollectionTest, InstantSurvivesATimeZoneChange) {
  DateTime written;
  {
    // Karachi is five hours ahead of UTC, so 10:00 there is 05:00 UTC.
    ScopedTimeZone zone("Asia/Karachi");
    Gadget g = sample(QStringLiteral("tz"));
    g.createdAt = DateTime::local(2026, 6, 1, 10, 0);
    written = g.createdAt;
    gadgets->putByKey(g);
  }
  // The zone changes only after the write, so the read has to turn the stored instant into the new
  // local time.
  ScopedTimeZone zone("America/New_York");
  const Gadget back = *gadgets->getByKey(QStringLiteral("tz"));
  EXPECT_EQ(back.createdAt, written);
  EXPECT_FALSE(back.createdAt.isUtc());
  EXPECT_EQ(back.createdAt.hour(), 1);  // 05:00 UTC is 01:00 in New York in June
}

TEST_F(CollectionTest, OlderDatabaseWithoutAColumnReadsItAsAbsent) {
  // The collection goes before its table is dropped, and reopen builds a new one on the
  // replacement.
  gadgets.reset();
  db->execute(QStringLiteral("DROP TABLE Gadget"));
  // This table has only three of the record's properties besides id. The others, such as label,
  // active and parts, must read the way absent values do.
  db->execute(
      QStringLiteral("CREATE TABLE Gadget (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "gadgetId TEXT, ownerUid TEXT, serial INTEGER)"));
  db->execute(
      QStringLiteral("INSERT INTO Gadget (gadgetId, ownerUid, serial) VALUES ('old', 'o', 7)"));
  reopen();
  const auto back = gadgets->getByKey(QStringLiteral("old"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->serial, 7);
  EXPECT_EQ(back->label, QStringLiteral("unnamed"));
  EXPECT_TRUE(back->active);
  EXPECT_TRUE(back->parts.isEmpty());
}

TEST_F(CollectionTest, OnePropertyReader) {
  // A property's position in this list is the number readProperty takes. The names are in
  // alphabetical order and id is not among them, so total, the last of 16, has position 15.
  const auto& props = Gadget::schema().properties();
  QStringList names;
  for (const auto& p : props) names << p.name;
  EXPECT_EQ(names, (QStringList{"active", "colour", "createdAt", "deleted", "deletedAt", "discount",
                                "gadgetId", "label", "note", "ownerUid", "parts", "price",
                                "reviewStatus", "serial", "tags", "total"}));

  Gadget g = sample(QStringLiteral("p"));
  gadgets->putByKey(g);
  const int total = Gadget::schema().indexOf(QStringLiteral("total"));
  EXPECT_EQ(gadgets->readProperty(g.id, total)->toDouble(), 5.0);  // the stored derived value
  EXPECT_EQ(
      gadgets->readProperty(g.id, Gadget::schema().indexOf(QStringLiteral("label")))->toString(),
      QStringLiteral("Widget"));

  g.price = std::nan("");
  gadgets->putByKey(g);
  // The single-property reader hands on not-a-number as it is, whereas reading the whole record
  // turns a not-a-number price into 0.
  EXPECT_TRUE(std::isnan(gadgets->readProperty(g.id, total)->toDouble()));

  // The nearest positions outside the list on either side: -1 and 16.
  for (int bad : {-1, static_cast<int>(props.size())}) {
    try {
      gadgets->readProperty(g.id, bad);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const db::DatabaseError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Unknown property with id %1").arg(bad));
    }
  }
}

TEST_F(CollectionTest, FiltersAreExactAndAnded) {
  QList<Gadget> all;
  // Only the first and last equal "owner-a"; the others differ in case, in a leading space or by
  // being empty. Keys come from newId so that no record replaces another.
  for (const char* owner : {"owner-a", "Owner-A", " owner-a", "", "owner-a"}) {
    Gadget g = sample(newId());
    g.ownerUid = QString::fromLatin1(owner);
    all << g;
  }
  all[4].deleted = true;
  gadgets->putAllByKey(all);
  EXPECT_EQ(gadgets->filter().ownerUidEqualTo(QStringLiteral("owner-a")).count(), 2);
  // Without an argument deletedEqualTo asks for false, so the fifth record, marked deleted above,
  // drops out and one is left.
  EXPECT_EQ(gadgets->filter().ownerUidEqualTo(QStringLiteral("owner-a")).deletedEqualTo().count(),
            1);
  EXPECT_EQ(gadgets->filter().ownerUidEqualTo(QString()).count(), 1);

  // A flag stored as absent reads false, so it matches the not-deleted filter too.
  raw(QStringLiteral("UPDATE Gadget SET deleted = NULL WHERE ownerUid = ''"));
  EXPECT_EQ(gadgets->filter().ownerUidEqualTo(QString()).deletedEqualTo().count(), 1);
}

// notGreaterThan takes exactly the rows greaterThan leaves out, absent values included, for a
// required time (createdAt) and an optional one (deletedAt).
TEST_F(CollectionTest, NotGreaterThanTakesEveryRowGreaterThanLeavesOut) {
  const DateTime cut = DateTime::local(2026, 4, 5, 10, 0);
  // Offsets from the cut in microseconds: one second before it, exactly on it, the smallest step
  // after it, and no value at all.
  const std::pair<const char*, std::optional<qint64>> rows[] = {
      {"before", -1000000}, {"at", 0}, {"after", 1}, {"absent", std::nullopt}};
  for (const char* property : {"createdAt", "deletedAt"}) {
    SCOPED_TRACE(property);
    gadgets->clear();
    for (const auto& [key, offset] : rows) {
      Gadget g = sample(QString::fromLatin1(key));
      // The absent row is first written with the cut itself, because createdAt cannot be left out
      // of a record; the raw UPDATE below then clears the column.
      const DateTime at =
          DateTime::fromMicrosSinceEpoch(cut.microsecondsSinceEpoch() + offset.value_or(0));
      if (QLatin1String(property) == QLatin1String("createdAt")) g.createdAt = at;
      if (QLatin1String(property) == QLatin1String("deletedAt")) g.deletedAt = at;
      gadgets->putByKey(g);
      if (!offset) {
        raw(QStringLiteral("UPDATE Gadget SET %1 = NULL WHERE gadgetId = '%2'")
                .arg(QLatin1String(property), QLatin1String(key)));
      }
    }
    const auto keys = [](const QList<Gadget>& found) {
      QStringList out;
      for (const Gadget& g : found) out << g.gadgetId;
      out.sort();
      return out;
    };
    const QString name = QString::fromLatin1(property);
    EXPECT_EQ(keys(gadgets->filter().greaterThan(name, cut).findAll()), QStringList{"after"});
    // In SQL a comparison with NULL gives NULL, and so does its negation, so a plain NOT (value >
    // cut) would lose the absent row.
    EXPECT_EQ(keys(gadgets->filter().notGreaterThan(name, cut).findAll()),
              (QStringList{"absent", "at", "before"}));
  }
}

// removeAll inside an open transaction: the listed rows go, an id no row holds counts nothing,
// and a rollback of the enclosing transaction brings the rows back.
TEST_F(CollectionTest, RemoveAllTakesTheListedRowsWithinTheEnclosingTransaction) {
  QList<Gadget> all;
  for (const char* key : {"g0", "g1", "g2", "g3", "g4"}) all << sample(QString::fromLatin1(key));
  const QList<qint64> ids = gadgets->putAllByKey(all);
  // Three ids are passed, but ids[4] + 1000 belongs to no row, so the count is 2.
  db->write([&] { EXPECT_EQ(gadgets->removeAll({ids[0], ids[2], ids[4] + 1000}), 2); });
  QStringList left;
  for (const Gadget& g : gadgets->findAll()) left << g.gadgetId;
  EXPECT_EQ(left, (QStringList{"g1", "g3", "g4"}));

  // The exception leaves the write callback, takes the two deletions back and reaches the caller
  // with its own type, so g1, g3 and g4 remain.
  EXPECT_THROW(db->write([&] {
    gadgets->removeAll({ids[1], ids[3]});
    throw std::runtime_error("refused");
  }),
               std::runtime_error);
  EXPECT_EQ(gadgets->count(), 3);
}

TEST_F(CollectionTest, FailedWriteInsideATransactionLeavesNothing) {
  Gadget kept = sample(QStringLiteral("kept"));
  gadgets->putByKey(kept);
  // The first put succeeds inside the transaction; inserting the stored key then throws, and the
  // earlier put must be undone with it.
  EXPECT_THROW(db->write([&] {
    Gadget a = sample(QStringLiteral("new"));
    gadgets->putByKey(a);
    Gadget dup = sample(QStringLiteral("kept"));
    gadgets->insert(dup);
  }),
               db::DatabaseError);
  EXPECT_FALSE(gadgets->getByKey(QStringLiteral("new")));
  EXPECT_EQ(gadgets->count(), 1);
}

TEST_F(CollectionTest, SizeEstimateIsAnUpperBound) {
  Gadget g = sample(QStringLiteral("size"));
  const qint64 estimate = Gadget::schema().estimateSize(g);
  EXPECT_GE(estimate, 18 + 9 * 16 + 3 + 3 * 6 /* label */);
  Gadget longer = g;
  longer.label = QString(100, QLatin1Char('x'));
  // Each character counts as three bytes, the most UTF-8 needs for one UTF-16 unit. "Widget" has
  // 6, so a label of 100 adds 94 times 3, which is 282.
  EXPECT_EQ(Gadget::schema().estimateSize(longer) - estimate, 3 * 94);
  EXPECT_TRUE(Gadget::schema().links().isEmpty());
}

// Texts read row after row from one column: a text equal to the previous row's is handed out
// shared, so each row must still read exactly its own text, and changing one read copy must
// leave the next read alone.
TEST_F(CollectionTest, RepeatedTextsReadBackAsEachRowHoldsThem) {
  // Neighbouring rows put the sharing to the test: equal texts, texts of equal length that differ
  // only in the last character or only after a zero character, two empty ones, and one with a
  // trailing space. The first text also returns after others have come between.
  const QList<QString> texts = {QStringLiteral("owner-a"),
                                QStringLiteral("owner-a"),
                                QStringLiteral("owner-b"),
                                QString::fromUtf16(u"\u00e9t\u00e9"),
                                QString::fromUtf16(u"\u00e9t\u00e8"),
                                QString::fromUtf16(u"a\u0000b", 3),
                                QString::fromUtf16(u"a\u0000c", 3),
                                QString(),
                                QString(),
                                QStringLiteral("owner-a"),
                                QStringLiteral("owner-a ")};
  raw(QStringLiteral("CREATE TABLE texts(n INTEGER PRIMARY KEY, v TEXT NOT NULL)"));
  Statement& insert = db->statement(QStringLiteral("INSERT INTO texts(n, v) VALUES(?, ?)"));
  for (qsizetype n = 0; n < texts.size(); ++n) {
    insert.bindInt(1, n);
    // The column is NOT NULL, so a null string goes in as empty text.
    insert.bindText(2, texts[n].isNull() ? QStringLiteral("") : texts[n]);
    insert.run();
  }
  // The second pass runs the same query again after its reset, so the last text of the first pass
  // must not show up in the first row.
  for (int pass = 0; pass < 2; ++pass) {
    Statement& read = db->statement(QStringLiteral("SELECT v FROM texts ORDER BY n"));
    qsizetype n = 0;
    while (read.step()) {
      QString value = read.columnText(0);
      EXPECT_EQ(value, texts[n]) << "row " << n << ", pass " << pass;
      EXPECT_EQ(value.size(), texts[n].size()) << "row " << n;
      value.append(QStringLiteral("changed"));
      ++n;
    }
    read.reset();
    // Rows missing at the end would go unnoticed by the checks inside the loop, so they are
    // counted here.
    EXPECT_EQ(n, texts.size());
  }
}

// A read-only connection reads what is committed, and only that: the changes of a write
// transaction still open on the main connection stay invisible to it until the commit.
TEST_F(CollectionTest, AReadOnlyConnectionSeesCommittedRowsOnly) {
  Gadget first = sample(QStringLiteral("k1"));
  gadgets->putByKey(first);
  const std::unique_ptr<db::Database> reader = db->openReadOnly();
  // With a null connection the query runs on the collection's own database.
  auto keysThrough = [&](db::Database* connection) {
    auto query = gadgets->filter();
    if (connection) query.through(*connection);
    QStringList keys;
    for (const Gadget& g : query.findAllCounted()) keys << g.gadgetId;
    return keys;
  };
  EXPECT_EQ(keysThrough(reader.get()), QStringList{"k1"});

  db->write([&] {
    Gadget second = sample(QStringLiteral("k2"));
    gadgets->putByKey(second);
    EXPECT_EQ(keysThrough(nullptr), (QStringList{"k1", "k2"}));
    EXPECT_EQ(keysThrough(reader.get()), QStringList{"k1"});
    // Counting must go through the chosen connection as well, not only the reading of records.
    EXPECT_EQ(gadgets->filter().through(*reader).count(), 1);
  });
  EXPECT_EQ(keysThrough(reader.get()), (QStringList{"k1", "k2"}));
  EXPECT_THROW(reader->execute(QStringLiteral("DELETE FROM \"Gadget\"")), db::DatabaseError);
  EXPECT_EQ(gadgets->count(), 2);
}

}  // namespace
