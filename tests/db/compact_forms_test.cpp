// Keys kept as bytes and a movement's source line kept as a short form read back exactly as
// written, whatever their spelling, and filters still find them.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "db/database.h"
#include "services/local_database_service.h"

namespace {

const QString kSaleKey = QStringLiteral("0eaa401e-c775-44e2-a5bd-51a029ca009a");

QString storageClass(db::Database& file, const QString& column, qint64 id) {
  db::Statement& s = file.statement(
      QStringLiteral("SELECT typeof(\"%1\") FROM StockMovement WHERE id = ?").arg(column));
  s.bindInt(1, id);
  const QString type = s.step() ? s.columnText(0) : QString();
  s.reset();
  return type;
}

class CompactFormsTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  LocalDatabase local{db::Database::open(dir.path(), QStringLiteral("quorvane"))};
};

TEST_F(CompactFormsTest, KeysReadBackAsWrittenAndAreFoundByFilters) {
  const struct {
    const char* key;
    const char* storedAs;
  } cases[] = {
      {"0eaa401e-c775-44e2-a5bd-51a029ca009a", "blob"},
      // The same key spelled in capitals is another key and keeps its spelling.
      {"0EAA401E-C775-44E2-A5BD-51A029CA009A", "text"},
      {"{0eaa401e-c775-44e2-a5bd-51a029ca009b}", "text"},
      {"00000000-0000-0000-0000-000000000000", "text"},
      {"sale-17", "text"},
      {"", "text"},
  };
  for (const auto& c : cases) {
    const QString key = QString::fromLatin1(c.key);
    StockMovement written{.movementId = key.isEmpty() ? QStringLiteral("m-empty") : key,
                          .sourceId = key,
                          .reversesMovementId = key,
                          .relatedBatchId = key,
                          .commandUuid = key};
    const qint64 id = local.stockMovements().putByKey(written);
    EXPECT_EQ(storageClass(local.database(), QStringLiteral("sourceId"), id),
              QLatin1String(c.storedAs))
        << c.key;
    const auto back = local.stockMovements().get(id);
    ASSERT_TRUE(back) << c.key;
    for (const QString* field :
         {&back->sourceId, &back->reversesMovementId, &back->relatedBatchId, &back->commandUuid}) {
      EXPECT_EQ(*field, key) << c.key;
    }
    EXPECT_EQ(local.stockMovements().getByKey(written.movementId)->id, id) << c.key;
    auto bySource = local.stockMovements().filter();
    EXPECT_EQ(StockMovementQueryFilter::sourceIdEqualTo(bySource, key).findIds(), QList<qint64>{id})
        << c.key;
  }
  // Storing a record again by its key replaces it rather than adding a second one.
  StockMovement again{.movementId = kSaleKey, .quantity = 4};
  local.stockMovements().putByKey(again);
  EXPECT_EQ(local.stockMovements().count(), std::size(cases));
  EXPECT_EQ(local.stockMovements().getByKey(kSaleKey)->quantity, 4);
}

TEST_F(CompactFormsTest, SourceLinesReadBackAsWritten) {
  // 10:00 UTC; the line's local text may be of any zone.
  const DateTime at = DateTime::utc(2026, 3, 1, 10, 0, 0, 250);
  const struct {
    const char* sourceLine;
    const char* storedAs;
  } cases[] = {
      {":Rice:2026-03-01T10:00:00.250", "blob"},
      {":Rice:2026-03-01T15:30:00.250", "blob"},  // written at +05:30
      {":Rice:2026-02-28T22:00:00.250", "blob"},  // written at -12:00
      {":Rice:2026-03-01T10:00:00.250Z", "blob"},
      {":Rice:2026-03-01T10:00:00.251", "blob"},  // another time: kept as the rest after the name
      {":Rice:", "blob"},
      {":Rice", "text"},
      {":Wheat:2026-03-01T10:00:00.250", "text"},
      {"line-1", "text"},
      {"", "text"},
  };
  for (const auto& c : cases) {
    const QString line = QString::fromLatin1(c.sourceLine);
    StockMovement written{
        .productName = QStringLiteral("Rice"),
        .sourceId = kSaleKey,
        .sourceLineId = line.startsWith(QLatin1Char(':')) ? kSaleKey + line : line,
        .occurredAt = at};
    const qint64 id = local.stockMovements().putByKey(written);
    EXPECT_EQ(storageClass(local.database(), QStringLiteral("sourceLineId"), id),
              QLatin1String(c.storedAs))
        << c.sourceLine;
    EXPECT_EQ(local.stockMovements().get(id)->sourceLineId, written.sourceLineId) << c.sourceLine;
  }
  // A short form that names no known form refuses to read rather than guess a text.
  local.database().execute(QStringLiteral("UPDATE StockMovement SET sourceLineId = x'09'"));
  EXPECT_THROW(local.stockMovements().findAll(), db::DatabaseError);
}

}  // namespace
