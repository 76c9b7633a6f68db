/*
 * Checks how a list inside a record is packed as CBOR into one blob column: an array of elements,
 * each an array indexed by property number. The fixture stores one Gadget with two parts. Tests
 * then read the raw column to see what was written, or put their own bytes there and read the
 * record through the collection. Damaged or wrongly typed content must raise a DatabaseError,
 * while nulls and missing numbers read as absent. The last tests use no database: they pass a
 * small kind between two schemas and build schemas that must be refused.
 */
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <limits>

#include "db/collection.h"
#include "db/database.h"
#include "db/gadget.h"

namespace {

// Each test starts from a fresh directory with the same stored record, and reaches the parts
// column either through gadgets or, past the schema, through storedParts and storeParts.
class EmbeddedListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = db::Database::open(dir.path(), QStringLiteral("quorvane"));
    gadgets = std::make_unique<db::Collection<Gadget>>(*db, Gadget::schema());
    stored = Gadget{.gadgetId = QStringLiteral("g"),
                    .parts = {GadgetPart{.partId = QStringLiteral("p1"),
                                         .name = QStringLiteral("bolt"),
                                         .weight = 2.5,
                                         .madeAt = DateTime::fromMicrosSinceEpoch(1234567)},
                              GadgetPart{.partId = QStringLiteral("p2"),
                                         .name = QStringLiteral("nut"),
                                         .deleted = true,
                                         .note = QStringLiteral("loose")}}};
    // Also leaves the row's id in stored, which the helpers below use to find the row.
    gadgets->putByKey(stored);
  }

  // Returns the column's bytes just as they lie in the file, so a test can check the packing
  // without trusting the reader.
  QByteArray storedParts() {
    db::Statement& s = db->statement(QStringLiteral("SELECT parts FROM Gadget WHERE id = ?"));
    s.bindInt(1, stored.id);
    EXPECT_TRUE(s.step());
    EXPECT_TRUE(s.isBlob(0));
    const QByteArray bytes = s.columnBlob(0);
    // Comes after the bytes are taken, because a column's data is no longer valid once its
    // statement is reset.
    s.reset();
    return bytes;
  }
  // Writes straight to the column, so a test can place content that the schema's own writer would
  // not produce.
  void storeParts(const QByteArray& bytes) {
    db::Statement& s = db->statement(QStringLiteral("UPDATE Gadget SET parts = ? WHERE id = ?"));
    s.bindBlob(1, bytes);
    s.bindInt(2, stored.id);
    s.run();
  }
  // Every way of reading the record must refuse, naming the kind, the list and
  // the local id.
  void expectReadRefused(const QString& what) {
    SCOPED_TRACE(what.toStdString());
    try {
      gadgets->get(stored.id);
      // Reached only when get did not throw. It records the failure without leaving the helper, so
      // findAll is still tried.
      ADD_FAILURE() << "read without an error";
    } catch (const db::DatabaseError& e) {
      EXPECT_TRUE(e.message().contains(QStringLiteral("Gadget"))) << e.what();
      EXPECT_TRUE(e.message().contains(QStringLiteral("property parts"))) << e.what();
      EXPECT_TRUE(e.message().contains(QStringLiteral("local id %1").arg(stored.id))) << e.what();
    }
    // Loading all rows must fail as a whole too, rather than leave out the bad record.
    EXPECT_THROW(gadgets->findAll(), db::DatabaseError);
  }

  QTemporaryDir dir;
  // The collection is built on *db, so it is declared later and destroyed first; db in turn goes
  // before dir.
  std::unique_ptr<db::Database> db;
  std::unique_ptr<db::Collection<Gadget>> gadgets;
  Gadget stored;
};

TEST_F(EmbeddedListTest, ElementsAreArraysOfValuesAtTheirNumbers) {
  const QCborValue parts = QCborValue::fromCbor(storedParts());
  // SetUp gives the second part no madeAt, so the expected number has to come from the record
  // itself.
  const qint64 made = stored.parts[1].madeAt.microsecondsSinceEpoch();
  // partId 0, name 1, weight 2, deleted 3, note 4, madeAt 5; absent values are
  // null, whole numbers are integers, date-times are integer microseconds.
  const QCborArray expected{
      QCborArray{QStringLiteral("p1"), QStringLiteral("bolt"), 2.5, false, nullptr, 1234567},
      QCborArray{QStringLiteral("p2"), QStringLiteral("nut"), 0, true, QStringLiteral("loose"),
                 made}};
  EXPECT_EQ(parts, QCborValue(expected)) << parts.toDiagnosticNotation().toStdString();
  EXPECT_TRUE(parts.toArray().at(0).toArray().at(2).isDouble());
  // The second part's weight was never set, yet it is stored as the integer 0 and not as null: a
  // default is a value, not an absence.
  EXPECT_TRUE(parts.toArray().at(1).toArray().at(2).isInteger());
}

// A number goes in as an integer only when it reads back as the very same double.
TEST_F(EmbeddedListTest, WholeNumbersAreStoredAsIntegersAndReadBackTheSame) {
  // The multiple of four below is 2^55, still a whole number that a 64-bit integer could hold, but
  // it lies past this limit and so stays a float.
  constexpr double kExact = 9007199254740992.0;  // 2^53, the last of a double's exact integers
  const struct {
    const char* what;
    double weight;
    bool asInteger;
  } cases[] = {
      {"zero", 0.0, true},
      {"negative zero keeps its sign", -0.0, false},
      {"a small count", 2.0, true},
      {"a rate", 160.0, true},
      {"a negative amount", -1250.0, true},
      {"a fraction", 2.5, false},
      {"a tiny fraction", 1e-9, false},
      {"the last exact integer", kExact, true},
      {"beyond the exact integers", kExact * 4, false},
      {"too large for any integer", 1e300, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stored.parts[0].weight = c.weight;
    gadgets->putByKey(stored);
    // First part, number 2, which is the weight.
    const QCborValue weight = QCborValue::fromCbor(storedParts()).toArray().at(0).toArray().at(2);
    EXPECT_EQ(weight.isInteger(), c.asInteger) << weight.toDiagnosticNotation().toStdString();
    const double back = gadgets->get(stored.id)->parts[0].weight;
    EXPECT_EQ(back, c.weight);
    // Needed besides the equality check, because -0.0 == 0.0 holds and a lost sign would go
    // unseen.
    EXPECT_EQ(std::signbit(back), std::signbit(c.weight));
  }
}

// Files written before whole numbers became integers hold every number as a float.
TEST_F(EmbeddedListTest, FloatsOfOlderFilesStillRead) {
  // The elements also stop at number 2, so the later properties are simply missing and must not
  // hinder the read.
  storeParts(QCborValue(QCborArray{QCborArray{QStringLiteral("p1"), QStringLiteral("bolt"), 2.0},
                                   QCborArray{QStringLiteral("p2"), QStringLiteral("nut"), 0.0}})
                 .toCbor());
  const Gadget back = *gadgets->get(stored.id);
  ASSERT_EQ(back.parts.size(), 2);
  EXPECT_EQ(back.parts[0].weight, 2.0);
  EXPECT_EQ(back.parts[1].weight, 0.0);
}

TEST_F(EmbeddedListTest, NotANumberAndInfinitiesTravelAsFloats) {
  // An infinity has no integer form, so it must bypass the whole-number rule and keep its sign.
  stored.parts[0].weight = std::numeric_limits<double>::infinity();
  stored.parts[1].weight = -std::numeric_limits<double>::infinity();
  gadgets->putByKey(stored);
  const QCborArray parts = QCborValue::fromCbor(storedParts()).toArray();
  EXPECT_EQ(parts.at(0).toArray().at(2).toDouble(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parts.at(1).toArray().at(2).toDouble(), -std::numeric_limits<double>::infinity());

  stored.parts[0].weight = std::nan("");
  gadgets->putByKey(stored);
  // A not-a-number equals nothing, itself included, so isnan is used. It also shows that the blob
  // holds the real value and that the default comes in only on reading.
  EXPECT_TRUE(
      std::isnan(QCborValue::fromCbor(storedParts()).toArray().at(0).toArray().at(2).toDouble()));
  // A weight with a default reads a stored not-a-number as that default, as a
  // column does.
  EXPECT_EQ(gadgets->get(stored.id)->parts[0].weight, 0.0);
}

TEST_F(EmbeddedListTest, NullElementAndMissingNumbersReadAsAbsent) {
  // Two kinds of absence: the first element is null as a whole, the second has a null at number 0
  // and ends after number 1.
  storeParts(QCborValue(QCborArray{nullptr, QCborArray{nullptr, QStringLiteral("bare")}}).toCbor());
  const Gadget back = *gadgets->get(stored.id);
  ASSERT_EQ(back.parts.size(), 2);
  EXPECT_EQ(back.parts[0].partId.size(),
            36);  // a defaulted element draws its key
  EXPECT_EQ(back.parts[1].name, QStringLiteral("bare"));
  EXPECT_TRUE(back.parts[1].partId.isEmpty());  // a stored element without it does not
  EXPECT_FALSE(back.parts[1].note.has_value());
  EXPECT_EQ(back.parts[1].madeAt, DateTime::storeNull());
}

TEST_F(EmbeddedListTest, BlobCutAtAnyPointIsRefused) {
  const QByteArray whole = storedParts();
  ASSERT_GT(whole.size(), 20);
  // Starts with an empty blob and stops one byte short of the whole. No shortened CBOR item is
  // complete in itself, so there is no cut at which a shorter list could pass as valid.
  for (qsizetype cut = 0; cut < whole.size(); ++cut) {
    storeParts(whole.left(cut));
    expectReadRefused(QStringLiteral("cut at %1 of %2").arg(cut).arg(whole.size()));
  }
}

TEST_F(EmbeddedListTest, MalformedContentIsRefused) {
  const QByteArray whole = storedParts();
  QCborArray element{QStringLiteral("p1"), QStringLiteral("bolt")};
  // Builds a one-element list that is sound except at the given number. For number 4 the element
  // becomes p1, bolt, null, null, value; the nulls count as absent, so only the value can cause
  // the refusal. For number 1 nothing is padded and bolt is replaced.
  const auto withValue = [&](int number, const QCborValue& value) {
    QCborArray changed = element;
    while (changed.size() <= number) changed.append(nullptr);
    changed[number] = value;
    return QCborValue(QCborArray{changed}).toCbor();
  };
  // The first two cases begin with a complete valid list, so the reader must also check that
  // nothing follows it. The others parse as far as their types, which must match the property
  // without conversion: 1 is not taken for true, nor "2.5" for a number.
  const QList<std::pair<QString, QByteArray>> cases{
      {QStringLiteral("a byte left over"), whole + QByteArray(1, '\0')},
      {QStringLiteral("a second list after it"), whole + whole},
      {QStringLiteral("a map, not a list"), QCborValue(QCborMap{{1, 2}}).toCbor()},
      {QStringLiteral("an element that is a number"), QCborValue(QCborArray{7}).toCbor()},
      {QStringLiteral("text where the weight goes"), withValue(2, QStringLiteral("2.5"))},
      {QStringLiteral("a number where the name goes"), withValue(1, 5)},
      {QStringLiteral("an integer where the flag goes"), withValue(3, 1)},
      {QStringLiteral("a float where the date-time goes"), withValue(5, 1.5)},
      {QStringLiteral("a byte string where a text goes"), withValue(4, QByteArray("x"))},
      {QStringLiteral("invalid UTF-8 in a text"), QByteArray::fromHex("81816278ff")},
  };
  // Each case overwrites the whole column, so none depends on the one before.
  for (const auto& [what, bytes] : cases) {
    storeParts(bytes);
    expectReadRefused(what);
  }
  // The JSON text of older files is not read as a list either.
  db->execute(QStringLiteral("UPDATE Gadget SET parts = '[{\"name\": \"bolt\"}]'"));
  expectReadRefused(QStringLiteral("JSON text"));
}

// A kind as two versions of the program see it: the newer one added `grade`
// (sorting between the others by name) and no longer stores `weight`.
struct Part {
  QString name;
  // Stays in the struct although the newer schema leaves it out, so one Part can be written by
  // both schemas.
  double weight = 0;
  std::optional<QString> grade;
  QString size;
};

// Each at() numbers the property named just before it. The static keeps one schema alive for the
// whole run, so returning a reference is sound.
const db::Schema<Part>& olderPartSchema() {
  static const auto schema = db::Schema<Part>(QStringLiteral("Part"))
                                 .text(QStringLiteral("name"), &Part::name)
                                 .at(0)
                                 .real(QStringLiteral("weight"), &Part::weight, 0.0)
                                 .at(1)
                                 .text(QStringLiteral("size"), &Part::size)
                                 .at(2);
  return schema;
}

// Number 1 is left unused and grade takes 3. Given 1, grade would be read from the place where
// older lists hold a weight.
const db::Schema<Part>& newerPartSchema() {
  static const auto schema = db::Schema<Part>(QStringLiteral("Part"))
                                 .text(QStringLiteral("name"), &Part::name)
                                 .at(0)
                                 .text(QStringLiteral("size"), &Part::size)
                                 .at(2)
                                 .text(QStringLiteral("grade"), &Part::grade)
                                 .at(3);
  return schema;
}

TEST(EmbeddedListVersions, ValuesKeepTheirNumbersAcrossVersions) {
  const Part part{.name = QStringLiteral("bolt"),
                  .weight = 2.5,
                  .grade = QStringLiteral("A"),
                  .size = QStringLiteral("M8")};

  // Written by the older version, read by the newer: the added property is
  // absent.
  const QCborArray older = olderPartSchema().toCborArray(part);
  EXPECT_EQ(older, (QCborArray{QStringLiteral("bolt"), 2.5, QStringLiteral("M8")}));
  // Number 1 has no property here and is passed over, 2 gives the size, and 3 lies past the end of
  // the array, so grade is none.
  const Part upgraded = newerPartSchema().fromCborArray(older);
  EXPECT_EQ(upgraded.name, QStringLiteral("bolt"));
  EXPECT_EQ(upgraded.size, QStringLiteral("M8"));
  EXPECT_FALSE(upgraded.grade.has_value());
  EXPECT_EQ(upgraded.weight, 0.0);  // no longer stored, so never read

  // Written by the newer version, read by the older: the unknown number is
  // skipped, the retired one reads as absent, nothing shifts.
  const QCborArray newer = newerPartSchema().toCborArray(part);
  // The null keeps the place of the retired number 1. Without it M8 would move to index 1 and be
  // read as a weight.
  EXPECT_EQ(newer, (QCborArray{QStringLiteral("bolt"), nullptr, QStringLiteral("M8"),
                               QStringLiteral("A")}));
  // The null at 1 gives the weight's default 0.0 and not the 2.5 that part held, which was never
  // written.
  const Part downgraded = olderPartSchema().fromCborArray(newer);
  EXPECT_EQ(downgraded.name, QStringLiteral("bolt"));
  EXPECT_EQ(downgraded.size, QStringLiteral("M8"));
  EXPECT_EQ(downgraded.weight, 0.0);
  EXPECT_FALSE(downgraded.grade.has_value());
}

TEST(EmbeddedListVersions, SchemasRefuseUnclearNumbers) {
  using S = db::Schema<Part>;
  // The schemas are wrapped in functions so that they are built inside EXPECT_THROW below, not
  // while this list is being made.
  const QList<std::pair<QString, std::function<void()>>> cases{
      {QStringLiteral("a number used twice"),
       [] {
         S(QStringLiteral("Part"))
             .text(QStringLiteral("name"), &Part::name)
             .at(0)
             .text(QStringLiteral("size"), &Part::size)
             .at(0);
       }},
      {QStringLiteral("a derived value numbered"),
       [] {
         // A derived value is not read back into the record, so it has no place in an element's
         // array.
         S(QStringLiteral("Part"))
             .derivedText(QStringLiteral("label"), [](const Part& p) { return p.name; })
             .at(0);
       }},
      {QStringLiteral("a number before any property"), [] { S(QStringLiteral("Part")).at(0); }},
      {QStringLiteral("a stored property without a number in a list"),
       [] {
         struct Holder {
           QList<Part> parts;
         };
         // Here size has no number. Kinds kept in rows of their own may do without numbers, but an
         // element is found only by them, so list() has to refuse this schema.
         static const auto element = S(QStringLiteral("Part"))
                                         .text(QStringLiteral("name"), &Part::name)
                                         .at(0)
                                         .text(QStringLiteral("size"), &Part::size);
         db::Schema<Holder>(QStringLiteral("Holder"))
             .list(QStringLiteral("parts"), &Holder::parts, element);
       }},
  };
  for (const auto& [what, build] : cases) {
    SCOPED_TRACE(what.toStdString());
    EXPECT_THROW(build(), db::DatabaseError);
  }
}

}  // namespace
