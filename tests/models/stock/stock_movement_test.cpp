/*
 * Checks how stock movements classify themselves, how reversals are built from them, and how
 * movements are stored and loaded. The plain tests run on movements in memory, most of them made
 * by saleOut; the store tests write them to a fresh database, partly alter the rows with raw SQL,
 * and read them back. The last test joins the two halves: it queries one source, builds its
 * reversals, stores them and builds again. Reversing depends on movementId, since a reversal
 * points to the movement it undoes through reversesMovementId.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "db/database_error.h"
#include "models/stock_movement.h"
#include "store_fixture.h"

namespace {

// movementId is left to its default, and the tests need that default to differ from call to call:
// four movements made here must stay four rows when written by key. The quantity is taken with its
// sign, so a negative one can be passed on purpose.
StockMovement saleOut(const QString& line, double quantity) {
  return StockMovement{.ownerUid = "owner",
                       .productName = "Rice",
                       .category = "Grain",
                       .type = StockMovementType::stockOut,
                       .sourceType = StockMovementSourceType::sale,
                       .sourceId = "S1",
                       .sourceLineId = line,
                       .relatedBatchId = "B1",
                       .quantity = quantity,
                       .unitCost = 2,
                       .unitSalePrice = 3};
}

// A reversal counts as not outbound whatever it undoes, so code that sums by direction cannot
// learn from isOutbound() which way the original movement went.
TEST(StockMovementTest, OnlyStockOutAndAdjustmentOutAreOutbound) {
  const std::pair<StockMovementType, bool> cases[] = {
      {StockMovementType::stockIn, false},      {StockMovementType::stockOut, true},
      {StockMovementType::adjustmentIn, false}, {StockMovementType::adjustmentOut, true},
      {StockMovementType::reversal, false},
  };
  for (const auto& [type, outbound] : cases) {
    StockMovement m = saleOut("L", 1);
    m.type = type;
    EXPECT_EQ(m.isOutbound(), outbound) << toString(type).toStdString();
  }
}

// There are two text forms. toString() puts the enumeration's name before the value, while the
// ...Name functions give the bare value, such as "reversal"; the two are not interchangeable as
// stored or compared text.
TEST(StockMovementTest, EnumerationTextForms) {
  EXPECT_EQ(toString(StockMovementType::adjustmentOut),
            QStringLiteral("StockMovementType.adjustmentOut"));
  EXPECT_EQ(toString(StockMovementSourceType::manualItem),
            QStringLiteral("StockMovementSourceType.manualItem"));
  EXPECT_EQ(stockMovementTypeName(StockMovementType::reversal), QStringLiteral("reversal"));
  EXPECT_EQ(stockMovementSourceTypeName(StockMovementSourceType::system), QStringLiteral("system"));
}

TEST(StockMovementReversalTest, UndoesEachMovementOnceAndNeverAReversal) {
  // Both movements carry the same line key, so two reversals can come out only if undoing is
  // tracked by movement and not by line. The second quantity is negative to show that the reversal
  // drops the sign: -3 becomes 3.
  QList<StockMovement> source{saleOut("S1:Rice:t1", 2), saleOut("S1:Rice:t1", -3)};
  // Differs from the 3 that saleOut sets, so the price check below proves that the reversal copies
  // from its own movement and not from the first one.
  source[1].unitSalePrice = 9;
  // A null line key sets no limit, so both movements are taken. Reversals come back in the order
  // of their source, which the index 1 below relies on.
  const QList<StockMovement> first =
      buildStockMovementReversals(source, QString(), StockReversalReason::saleEdited, "cmd-1");
  ASSERT_EQ(first.size(), 2);
  const StockMovement& r = first[1];
  EXPECT_EQ(r.type, StockMovementType::reversal);
  EXPECT_EQ(r.reversesMovementId, source[1].movementId);
  // The reversal needs a key of its own: movementId is the unique key of the store, so a shared
  // one would replace the original row on writing.
  EXPECT_NE(r.movementId, source[1].movementId);
  EXPECT_EQ(r.quantity, 3);  // a magnitude
  EXPECT_EQ(r.note, QStringLiteral("Sale edited; reversing previous stock-out movements"));
  EXPECT_EQ(r.commandUuid, QStringLiteral("cmd-1"));
  EXPECT_EQ(r.sourceType, StockMovementSourceType::sale);
  EXPECT_EQ(r.sourceId, QStringLiteral("S1"));
  EXPECT_EQ(r.sourceLineId, source[1].sourceLineId);
  EXPECT_EQ(r.relatedBatchId, QStringLiteral("B1"));
  EXPECT_EQ(r.unitCost, 2);
  EXPECT_EQ(r.unitSalePrice, 9);
  EXPECT_EQ(r.ownerUid, QStringLiteral("owner"));
  EXPECT_FALSE(r.isOutbound());

  // With the reversals recorded, a second pass finds nothing left to undo.
  source.append(first);
  // The list now holds two movements and two reversals. The movements are skipped because a
  // reversal already names them, the reversals because of their type. The reason differs from the
  // first pass, which shows that a new reason does not open a movement again.
  EXPECT_TRUE(buildStockMovementReversals(source, QString(), StockReversalReason::saleDeleted, "")
                  .isEmpty());

  // A later movement of the same source is undone on its own.
  source.append(saleOut("S1:Rice:t2", 1));
  // A key of spaces trims to nothing and so limits nothing, just like the null key above. Of the
  // five entries in the list, just the new one still lacks a reversal.
  const auto second =
      buildStockMovementReversals(source, "  ", StockReversalReason::saleDeleted, "");
  ASSERT_EQ(second.size(), 1);
  EXPECT_EQ(second[0].reversesMovementId, source.last().movementId);
}

TEST(StockMovementReversalTest, ALineKeyLimitsTheReversalToThatLine) {
  QList<StockMovement> source{saleOut("L1", 1), saleOut("L2", 2), saleOut(" L1", 3)};
  // Turned into purchase stock-ins, which shows that reversing is not confined to outbound
  // movements or to sales.
  for (auto& m : source) {
    m.type = StockMovementType::stockIn;
    m.sourceType = StockMovementSourceType::purchase;
  }
  // The key " L1 " becomes "L1" and matches the first movement. The third, stored as " L1", keeps
  // its leading space and is left alone.
  const auto reversals =
      buildStockMovementReversals(source, " L1 ", StockReversalReason::purchaseLineRemoved, "");
  ASSERT_EQ(reversals.size(), 1);  // the line key is trimmed; the stored one is compared as is
  EXPECT_EQ(reversals[0].reversesMovementId, source[0].movementId);
  EXPECT_EQ(reversals[0].note,
            QStringLiteral("Purchase line removed; reversing stock-in movement"));
}

TEST(StockMovementReversalTest, ReasonTexts) {
  const std::pair<StockReversalReason, const char*> cases[] = {
      {StockReversalReason::saleDeleted, "Sale deleted; reversing stock-out movements"},
      {StockReversalReason::saleEdited, "Sale edited; reversing previous stock-out movements"},
      {StockReversalReason::customerDeleted,
       "Customer deleted; reversing related sale stock-out movements"},
      {StockReversalReason::partyDeletedSales,
       "Party deleted; reversing related sale stock-out movements"},
      {StockReversalReason::itemDeletedSales,
       "Item deleted; reversing related sale stock-out movements"},
      {StockReversalReason::itemDeletedManual,
       "Item deleted; reversing manual item stock movements"},
      {StockReversalReason::purchaseDeleted, "Purchase deleted; reversing stock-in movements"},
      {StockReversalReason::partyDeletedPurchases,
       "Party deleted; reversing related purchase stock-in movements"},
      {StockReversalReason::purchaseLineRemoved,
       "Purchase line removed; reversing stock-in movement"},
      {StockReversalReason::purchaseLineUpdated,
       "Purchase inventory line updated; reversing previous stock-in"},
  };
  // The note is compared letter for letter, so a change of wording in reversalNote() has to be
  // made in this table too.
  for (const auto& [reason, text] : cases) EXPECT_EQ(reversalNote(reason), QString::fromUtf8(text));
}

using StockMovementStoreTest = StoreFixture<StockMovement>;

TEST_F(StockMovementStoreTest, PropertyNumbersAndIndexes) {
  // The position in this list is the number that readProperty() takes: category is 0, isOutbound 6
  // and updatedByUserId 24. The names are in alphabetical order, so a new property shifts the
  // numbers of those after it.
  EXPECT_EQ(propertyNames(), (QStringList{"category",
                                          "commandUuid",
                                          "createdAt",
                                          "createdByDeviceId",
                                          "createdByDeviceName",
                                          "createdByUserId",
                                          "isOutbound",
                                          "itemId",
                                          "movementId",
                                          "note",
                                          "occurredAt",
                                          "ownerUid",
                                          "productName",
                                          "quantity",
                                          "relatedBatchId",
                                          "reversesMovementId",
                                          "sourceId",
                                          "sourceLineId",
                                          "sourceType",
                                          "type",
                                          "unitCost",
                                          "unitSalePrice",
                                          "updatedAt",
                                          "updatedByDeviceId",
                                          "updatedByUserId"}));
  // The "!" is added by indexNames() for a unique index. The one on movementId backs the keyed
  // writes, by which a second write of a movement replaces its row.
  EXPECT_EQ(indexNames(), (QStringList{"movementId!", "ownerUid", "sourceId"}));
}

TEST_F(StockMovementStoreTest, LoadingAppliesTheAbsentAndOutOfRangeRules) {
  StockMovement m = saleOut("L", 4);
  m.occurredAt = DateTime::local(2026, 5, 1, 12);
  collection->putByKey(m);
  // isOutbound is derived from the type when the record is written, and kept as a column of its
  // own.
  EXPECT_EQ(collection->readProperty(m.id, number("isOutbound"))->toBool(), true);

  // There is no WHERE because the table holds a single row. The numbers 5 and 9 stand for no known
  // value and load as stockIn and purchase; the NULL numbers load as 0. occurredAt is left out, so
  // it must survive unchanged.
  raw("UPDATE StockMovement SET type = 5, sourceType = 9, quantity = NULL, unitCost = NULL, "
      "unitSalePrice = NULL, isOutbound = 0, note = NULL, createdAt = NULL");
  const auto back = collection->getByKey(m.movementId);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type, StockMovementType::stockIn);
  EXPECT_EQ(back->sourceType, StockMovementSourceType::purchase);
  EXPECT_EQ(back->quantity, 0);
  EXPECT_EQ(back->unitCost, 0);
  EXPECT_EQ(back->unitSalePrice, 0);
  EXPECT_EQ(back->note, QString());
  EXPECT_EQ(back->createdAt, DateTime::storeNull());
  EXPECT_EQ(back->occurredAt, m.occurredAt);

  // A stored isOutbound that disagrees with the type has no effect on the loaded record.
  raw("UPDATE StockMovement SET type = 1, isOutbound = 0");
  // Loading works the direction out again from type 1 and ignores the column, whereas
  // readProperty() hands back the column as it stands. The two can therefore disagree for a row
  // altered from outside.
  EXPECT_TRUE(collection->get(m.id)->isOutbound());
  EXPECT_EQ(collection->readProperty(m.id, number("isOutbound"))->toBool(), false);
  // The 25 properties are numbered 0 to 24, so 25 is the first number past the end.
  EXPECT_THROW(collection->readProperty(m.id, 25), db::DatabaseError);
}

TEST_F(StockMovementStoreTest, SourceQueryFindsTheOwnersMovementsOfOneSource) {
  // The last three movements are each changed to miss exactly one of the three conditions below:
  // the source type, the source id by its letter case, and the owner. If a condition were dropped,
  // a second movement would be found.
  QList<StockMovement> all{saleOut("L", 1), saleOut("L", 2), saleOut("L", 3), saleOut("L", 4)};
  all[1].sourceType = StockMovementSourceType::purchase;
  all[2].sourceId = "s1";
  all[3].ownerUid = "other";
  collection->putAllByKey(all);
  collection->putByKey(all[0]);  // the same movement twice: one row
  EXPECT_EQ(collection->count(), 4);

  auto query = collection->filter();
  // These functions add their condition to the query passed in, and the conditions must hold
  // together. The same query object is run again further down.
  StockMovementQueryFilter::ownerUidEqualTo(query, "owner");
  StockMovementQueryFilter::sourceTypeEqualTo(query, StockMovementSourceType::sale);
  StockMovementQueryFilter::sourceIdEqualTo(query, "S1");
  const auto found = query.findAll();
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].movementId, all[0].movementId);

  // Reversing what the store holds, storing the reversals, and reversing again adds nothing.
  QList<StockMovement> reversals =
      buildStockMovementReversals(found, QString(), StockReversalReason::saleDeleted, "");
  ASSERT_EQ(reversals.size(), 1);
  // The reversals copy owner, source type and source id, so the second run of the query returns
  // them next to the original. That is what lets the builder see that the movement is already
  // undone; a query that left them out would have it undone twice.
  collection->putAllByKey(reversals);
  EXPECT_TRUE(
      buildStockMovementReversals(query.findAll(), QString(), StockReversalReason::saleDeleted, "")
          .isEmpty());
}

}  // namespace
