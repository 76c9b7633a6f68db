// Stored-only derived doubles that may be none.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>

#include "core/id.h"
#include "db/collection.h"
#include "db/database.h"

namespace {

// The schema maps readingId to a member, while "second" has no member of its own and is worked out
// from values when the record is saved.
struct Reading {
  qint64 id = db::kAutoIncrement;
  QString readingId = defaultKey();
  QList<double> values;

  static const db::Schema<Reading>& schema() {
    static const auto schema =
        db::Schema<Reading>(QStringLiteral("Reading"))
            .localId(&Reading::id)
            .text(QStringLiteral("readingId"), &Reading::readingId)
            .derivedOptionalReal(QStringLiteral("second"),
                                 [](const Reading& r) -> std::optional<double> {
                                   // Index 1 needs two values: {1.5, 2.25} gives 2.25, and {1}
                                   // gives none instead of reading past the end.
                                   if (r.values.size() < 2) return std::nullopt;
                                   return r.values[1];
                                 })
            .key(QStringLiteral("readingId"));
    return schema;
  }
};

TEST(DerivedOptionalRealTest, NoneIsStoredAsAbsentAndReadBackAsNone) {
  QTemporaryDir dir;
  auto database = db::Database::open(dir.path(), QStringLiteral("quorvane"));
  db::Collection<Reading> readings(*database, Reading::schema());
  // readProperty takes a property by its position, so the name is looked up once here.
  const int second = Reading::schema().indexOf(QStringLiteral("second"));
  EXPECT_TRUE(Reading::schema().properties()[second].optional);
  EXPECT_TRUE(Reading::schema().properties()[second].derived);

  Reading r{.values = {1.5, 2.25}};
  readings.putByKey(r);
  // r began with kAutoIncrement, so reading by r.id relies on putByKey having put the row's id
  // into r.
  EXPECT_EQ(readings.readProperty(r.id, second)->value<std::optional<double>>(),
            std::optional<double>(2.25));

  r.values = {1, std::nan("")};  // a not-a-number value is stored as absent too
  readings.putByKey(r);
  // The function returned a not-a-number here, not nullopt, so it is the store that turns it into
  // none.
  EXPECT_FALSE(readings.readProperty(r.id, second)->value<std::optional<double>>().has_value());
  r.values = {1};
  readings.putByKey(r);
  EXPECT_FALSE(readings.readProperty(r.id, second)->value<std::optional<double>>().has_value());
  EXPECT_TRUE(readings.getByKey(r.readingId));
}

}  // namespace
