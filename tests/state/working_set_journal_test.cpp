// The undo record of one write, on a working set of its own: what a restore puts back when the
// write kept a whole list, or replaced the whole set, part of the way through.
#include <gtest/gtest.h>

#include "state/working_set.h"
#include "state/working_set_journal.h"

namespace {
StockBatch batch(const QString& id, double remaining) {
  return StockBatch{.batchId = id,
                    .productName = QStringLiteral("Bolt"),
                    .totalQuantity = 10,
                    .remainingQuantity = remaining};
}

StockMovement rowStockIn(const QString& id, const QString& lineId) {
  return StockMovement{.movementId = id,
                       .productName = QStringLiteral("Bolt"),
                       .sourceType = StockMovementSourceType::purchase,
                       .sourceId = QStringLiteral("pu1"),
                       .sourceLineId = lineId,
                       .quantity = 4};
}

// Two batches of Bolt, one sale, one item and one party.
WorkingSet smallBook() {
  WorkingSet ws;
  ws.appendBatch(batch(QStringLiteral("b1"), 10));
  ws.appendBatch(batch(QStringLiteral("b2"), 6));
  Sale sale{.saleId = QStringLiteral("s1"), .receiptNo = 1};
  sale.lines = {SaleLine{.itemName = QStringLiteral("Bolt"), .quantity = 1}};
  ws.putSale(sale);
  ws.appendItem(Item{.itemId = QStringLiteral("i1"), .name = QStringLiteral("Bolt")});
  ws.appendParty(Party{.partyId = QStringLiteral("p1"), .name = QStringLiteral("Supplier")});
  ws.putMovement(rowStockIn(QStringLiteral("m1"), QStringLiteral("l1")));
  return ws;
}

void expectSameRecords(const WorkingSet& actual, const WorkingSet& expected) {
  EXPECT_EQ(actual.stockBatches, expected.stockBatches);
  EXPECT_EQ(actual.batchById, expected.batchById);
  EXPECT_EQ(actual.batchesByKey, expected.batchesByKey);
  EXPECT_EQ(actual.sales, expected.sales);
  EXPECT_EQ(actual.saleById, expected.saleById);
  EXPECT_EQ(actual.salesByItemKey, expected.salesByItemKey);
  EXPECT_EQ(actual.items, expected.items);
  EXPECT_EQ(actual.itemById, expected.itemById);
  EXPECT_EQ(actual.parties, expected.parties);
  EXPECT_EQ(actual.stockMovements, expected.stockMovements);
  EXPECT_EQ(actual.movementById, expected.movementById);
  EXPECT_EQ(actual.movementsByPurchaseRow, expected.movementsByPurchaseRow);
}
}  // namespace

// A step that may change any batch keeps the whole list; a batch it changed and a later step
// keeps one by one must not put that change back over the kept list.
TEST(WorkingSetJournalTest, ABatchKeptAfterTheWholeListKeepsNothingMore) {
  WorkingSet ws = smallBook();
  const WorkingSet before = ws;
  WorkingSetJournal journal(ws);

  journal.keepAllBatches(ws);
  ws.stockBatches[0].remainingQuantity = 7;  // the whole-list step takes 3
  journal.keepBatch(ws, 0);
  ws.stockBatches[0].remainingQuantity = 2;  // a later step takes 5 more
  journal.keepBatch(ws, 1);
  ws.stockBatches[1].deleted = true;
  ws.appendBatch(batch(QStringLiteral("b3"), 4));
  // The write also moved a movement to another row and added one.
  journal.keepMovement(ws, 0);
  ws.putMovement(rowStockIn(QStringLiteral("m1"), QStringLiteral("l2")));
  ws.putMovement(rowStockIn(QStringLiteral("m2"), QStringLiteral("l1")));

  journal.restore(ws);
  expectSameRecords(ws, before);
}

// A load inside a write replaces the set; the restore gives back the set as it was before the
// write, not as the write had left it when the load came.
TEST(WorkingSetJournalTest, ARestoreAfterAReloadUndoesWhatCameBeforeIt) {
  WorkingSet ws = smallBook();
  const WorkingSet before = ws;
  WorkingSetJournal journal(ws);
  journal.keepSmallLists(ws);

  // Before the load: a batch lowered, the sale changed (another number, a line of Nut), an item
  // and a party added.
  journal.keepBatch(ws, 0);
  ws.stockBatches[0].remainingQuantity = 1;
  journal.keepSale(ws, 0);
  Sale changed = ws.sales[0];
  changed.receiptNo = 9;
  changed.lines.append(SaleLine{.itemName = QStringLiteral("Nut"), .quantity = 2});
  ws.putSale(changed);
  ws.appendItem(Item{.itemId = QStringLiteral("i2"), .name = QStringLiteral("Nut")});
  ws.appendParty(Party{.partyId = QStringLiteral("p2"), .name = QStringLiteral("Other")});

  // The load reads back what the write stored; the write goes on changing the loaded set.
  journal.keepEverything(ws);
  WorkingSet loaded = ws;
  loaded.rebuildIndexes();
  ws = loaded;
  journal.keepBatch(ws, 1);
  ws.stockBatches[1].remainingQuantity = 0;
  journal.keepItem(ws, 1);
  ws.items[1].quantity = 5;

  journal.restore(ws);
  expectSameRecords(ws, before);
  EXPECT_EQ(ws.salesByReceiptNo, before.salesByReceiptNo);
}
