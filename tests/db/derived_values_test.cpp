// Stored-only derived values of the integer, date-time and optional-text kinds.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/date_time.h"
#include "core/id.h"
#include "db/collection.h"
#include "db/database.h"

namespace {

// Has one source member for each derived kind: count for "double", at for "dayStart" and note for
// "loudNote".
struct Tally {
  qint64 id = db::kAutoIncrement;
  QString tallyId = defaultKey();
  qint64 count = 0;
  DateTime at = DateTime::defaultNow();
  std::optional<QString> note;

  static const db::Schema<Tally>& schema() {
    static const auto schema =
        db::Schema<Tally>(QStringLiteral("Tally"))
            .localId(&Tally::id)
            .text(QStringLiteral("tallyId"), &Tally::tallyId)
            .integer(QStringLiteral("count"), &Tally::count, 0)
            .dateTime(QStringLiteral("at"), &Tally::at)
            .text(QStringLiteral("note"), &Tally::note)
            .derivedInteger(QStringLiteral("double"), [](const Tally& t) { return t.count * 2; })
            .derivedDateTime(QStringLiteral("dayStart"),
                             [](const Tally& t) { return t.at.toLocal().startOfDay(); })
            .derivedOptionalText(QStringLiteral("loudNote"),
                                 [](const Tally& t) -> std::optional<QString> {
                                   // No note must give none, not an empty text, so that the two
                                   // stay apart in the column.
                                   if (!t.note) return std::nullopt;
                                   return t.note->toUpper();
                                 })
            .key(QStringLiteral("tallyId"));
    return schema;
  }
};

// Saves a tally, saves it again without its note, then blanks two derived columns behind the
// schema's back to see how missing values read.
TEST(DerivedValuesTest, StoredAtSaveAndReadBackByNumberOnly) {
  QTemporaryDir dir;
  auto database = db::Database::open(dir.path(), QStringLiteral("quorvane"));
  db::Collection<Tally> tallies(*database, Tally::schema());
  const auto& schema = Tally::schema();
  const int doubled = schema.indexOf(QStringLiteral("double"));
  const int dayStart = schema.indexOf(QStringLiteral("dayStart"));
  const int loudNote = schema.indexOf(QStringLiteral("loudNote"));
  // Only the optional-text kind is marked optional. The integer kind always has a value, so its
  // missing form has to be a marker number.
  EXPECT_TRUE(schema.properties()[loudNote].optional);
  EXPECT_FALSE(schema.properties()[doubled].optional);

  Tally t{.count = 21, .at = DateTime::local(2024, 3, 9, 15, 30), .note = QStringLiteral("hi")};
  tallies.putByKey(t);
  EXPECT_EQ(tallies.readProperty(t.id, doubled)->value<qint64>(), 42);
  // 15:30 local time on 9 March goes back to midnight of the same local day.
  EXPECT_EQ(tallies.readProperty(t.id, dayStart)->value<DateTime>(), DateTime::local(2024, 3, 9));
  EXPECT_EQ(tallies.readProperty(t.id, loudNote)->value<std::optional<QString>>(),
            std::optional<QString>(QStringLiteral("HI")));

  // The key is unchanged, so this save replaces the row, and the stored "HI" must go rather than
  // linger.
  t.note.reset();
  tallies.putByKey(t);
  EXPECT_FALSE(tallies.readProperty(t.id, loudNote)->value<std::optional<QString>>().has_value());

  // A row written before the derived columns existed reads them with the absent rules.
  database->execute(QStringLiteral("UPDATE \"Tally\" SET \"double\" = NULL, \"dayStart\" = NULL"));
  // The non-optional kinds cannot say none: NULL reads as kAutoIncrement for the integer and as
  // storeNull() for the date-time. Nothing is worked out again from count, which would give 42.
  EXPECT_EQ(tallies.readProperty(t.id, doubled)->value<qint64>(), db::kAutoIncrement);
  EXPECT_EQ(tallies.readProperty(t.id, dayStart)->value<DateTime>(), DateTime::storeNull());
  // Loading the whole record does not depend on the blanked columns, so count is still 21.
  EXPECT_EQ(tallies.getByKey(t.tallyId)->count, 21);
}

}  // namespace
