// Opening a file drops the indexes that no query reads any more and keeps its rows as they were;
// every read the store makes still searches an index.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "db/database.h"
#include "services/local_database_service.h"

namespace {

// Plants surplus indexes in a database on disk, opens the same directory again and compares index
// lists, then asks SQLite's planner how it would run the store's queries. The first test carries
// its data from one open to the next through the temporary directory, so the first LocalDatabase
// must be gone before the second is made. The other two tests fetch no rows: they put EXPLAIN
// QUERY PLAN before the SQL and look for index names in the plan text. Names are sorted so that
// the order indexesOf gives them in does not matter.
QStringList sortedIndexes(db::Database& file, const QString& table) {
  QStringList names = file.indexesOf(table);
  names.sort();
  return names;
}

TEST(UnusedIndexTest, IndexesNoQueryReadsAreDroppedOnOpenAndRowsStay) {
  QTemporaryDir dir;
  // No movementId is set here, yet the row is looked up by written.movementId at the end, so this
  // object has to outlive the inner block.
  StockMovement written{.ownerUid = QStringLiteral("owner-1"),
                        .productName = QStringLiteral("Rice"),
                        .type = StockMovementType::stockOut,
                        .sourceType = StockMovementSourceType::sale,
                        .sourceId = QStringLiteral("sale-1"),
                        .sourceLineId = QStringLiteral("line-1"),
                        .quantity = 3};
  QStringList declared;
  QStringList saleIndexes;
  {
    LocalDatabase local(db::Database::open(dir.path(), QStringLiteral("quorvane")));
    local.stockMovements().putByKey(written);
    // Both lists are taken before any surplus index is created; they are the baseline the reopened
    // file must return to.
    declared = sortedIndexes(local.database(), QStringLiteral("StockMovement"));
    saleIndexes = sortedIndexes(local.database(), QStringLiteral("Sale"));
    // The indexes an earlier version kept on every movement.
    for (const char* column :
         {"itemId", "productName", "type", "sourceType", "sourceLineId", "reversesMovementId",
          "relatedBatchId", "commandUuid", "occurredAt"}) {
      // One arg call fills both places of %1: "itemId" gives an index StockMovement_itemId on the
      // column itemId.
      local.database().execute(
          QStringLiteral("CREATE INDEX \"StockMovement_%1\" ON \"StockMovement\" (\"%1\")")
              .arg(QLatin1String(column)));
    }
    // Nine is the length of the column list above. Without this check the comparison after the
    // reopen could pass simply because there was nothing to drop.
    ASSERT_EQ(local.database().indexesOf(QStringLiteral("StockMovement")).size(),
              declared.size() + 9);
    // And the sale indexes no query reads.
    for (const char* column : {"customerId", "deleted"}) {
      local.database().execute(QStringLiteral("CREATE INDEX \"Sale_%1\" ON \"Sale\" (\"%1\")")
                                   .arg(QLatin1String(column)));
    }
  }

  LocalDatabase reopened(db::Database::open(dir.path(), QStringLiteral("quorvane")));
  EXPECT_EQ(sortedIndexes(reopened.database(), QStringLiteral("StockMovement")), declared);
  EXPECT_EQ(sortedIndexes(reopened.database(), QStringLiteral("Sale")), saleIndexes);
  // The literal lists pin the baseline itself, since an index declared at both opens would pass
  // the two comparisons above. They must stay in sorted order.
  EXPECT_EQ(saleIndexes,
            (QStringList{QStringLiteral("Sale_ownerUid"), QStringLiteral("Sale_saleId")}));
  EXPECT_EQ(declared, (QStringList{QStringLiteral("StockMovement_movementId"),
                                   QStringLiteral("StockMovement_ownerUid"),
                                   QStringLiteral("StockMovement_sourceId")}));

  const std::optional<StockMovement> read = reopened.stockMovements().getByKey(written.movementId);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->sourceLineId, QStringLiteral("line-1"));
  EXPECT_EQ(read->quantity, 3);
  EXPECT_EQ(read->type, StockMovementType::stockOut);
}

// Each read the store makes of the movements is answered from an index, not a walk of the table.
TEST(UnusedIndexTest, EveryMovementReadOfTheStoreUsesAnIndex) {
  QTemporaryDir dir;
  LocalDatabase local(db::Database::open(dir.path(), QStringLiteral("quorvane")));
  const QString owner = QStringLiteral("owner-1");
  auto ownerRows = local.stockMovements().filter();
  ownerRows.ownerUidEqualTo(owner);
  auto changedAfter = local.stockMovements().filter();
  // No index is declared on updatedAt, so the plan has to find the owner's rows first and test the
  // date on each.
  changedAfter.ownerUidEqualTo(owner).greaterThan(QStringLiteral("updatedAt"),
                                                  DateTime::local(2026, 1, 1));
  auto ofSource = local.stockMovements().filter();
  ofSource.ownerUidEqualTo(owner);
  // Of the three columns filtered here sourceType has no index, and the plan is expected to choose
  // sourceId over ownerUid.
  StockMovementQueryFilter::sourceTypeEqualTo(ofSource, StockMovementSourceType::sale);
  StockMovementQueryFilter::sourceIdEqualTo(ofSource, QStringLiteral("sale-1"));
  for (const auto& [name, sql, index] :
       {std::tuple{"owner's rows", ownerRows.sql(), "StockMovement_ownerUid"},
        std::tuple{"changed after", changedAfter.sql(), "StockMovement_ownerUid"},
        std::tuple{"of one source", ofSource.sql(), "StockMovement_sourceId"}}) {
    db::Statement& plan = local.database().statement(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    // Column 3 of an EXPLAIN QUERY PLAN row is its readable detail, such as "SEARCH StockMovement
    // USING INDEX StockMovement_ownerUid (ownerUid=?)".
    QStringList steps;
    while (plan.step()) steps << plan.columnText(3);
    plan.reset();
    EXPECT_TRUE(steps.join(QLatin1Char('\n'))
                    .contains(QStringLiteral("USING INDEX ") + QLatin1String(index)))
        << name << ": " << steps.join(QLatin1Char('\n')).toStdString();
  }
}

// The same for every read the store makes of the sales: by key, or scoped to the owner.
TEST(UnusedIndexTest, EverySaleReadOfTheStoreUsesAnIndex) {
  QTemporaryDir dir;
  LocalDatabase local(db::Database::open(dir.path(), QStringLiteral("quorvane")));
  const QString owner = QStringLiteral("owner-1");
  auto all = local.sales().filter();
  all.ownerUidEqualTo(owner);
  auto live = local.sales().filter();
  // An index on "deleted" is among those dropped on open, so the owner's index has to serve this
  // filter too.
  live.ownerUidEqualTo(owner).deletedEqualTo();
  auto changedAfter = local.sales().filter();
  changedAfter.ownerUidEqualTo(owner).greaterThan(QStringLiteral("updatedAt"),
                                                  DateTime::local(2026, 1, 1));
  auto awaitingCloudStock = local.sales().filter();
  awaitingCloudStock.ownerUidEqualTo(owner)
      .equalTo(QStringLiteral("stockApplied"), true)
      .equalTo(QStringLiteral("cloudStockApplied"), false)
      .deletedEqualTo();
  // The placeholder is never bound: SQLite describes the plan without running the query.
  const QString byKey = local.sales().selectSql() + QStringLiteral(" WHERE \"saleId\" = ?");
  for (const auto& [name, sql, index] :
       {std::tuple{"owner's sales", all.sql(), "INDEX Sale_ownerUid"},
        std::tuple{"owner's live sales", live.sql(), "INDEX Sale_ownerUid"},
        std::tuple{"changed after", changedAfter.sql(), "INDEX Sale_ownerUid"},
        std::tuple{"awaiting cloud stock", awaitingCloudStock.sql(), "INDEX Sale_ownerUid"},
        std::tuple{"by key", byKey, "INDEX Sale_saleId"}}) {
    db::Statement& plan = local.database().statement(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    QStringList steps;
    while (plan.step()) steps << plan.columnText(3);
    plan.reset();
    const QString shown = steps.join(QLatin1Char('\n'));
    EXPECT_TRUE(shown.contains(QLatin1String(index))) << name << ": " << shown.toStdString();
    // The index name alone proves too little, because SQLite can also walk a whole index and
    // reports that as "SCAN ... USING INDEX ...".
    EXPECT_FALSE(shown.contains(QStringLiteral("SCAN"))) << name << ": " << shown.toStdString();
  }
}

}  // namespace
