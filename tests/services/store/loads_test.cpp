/*
 * Checks what the store's load methods return: which rows, in which order and for which owner.
 * Tests write rows under the current scope, switch the scope to seed or query a second owner, then
 * mostly compare lists of keys. The sale and stock batch loads leave out deleted rows, while the
 * sync loads and the lookup by sale id include them. The scope governs the store calls that follow
 * it, so the order of scope changes and upserts matters; the fixture starts each test on owner-a.
 */
#include "store_fixture.h"

namespace {

DateTime at(int day, int hour = 9) { return DateTime::local(2026, 6, day, hour, 0); }

class LoadsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    scope(QStringLiteral("owner-a"));
  }
  // Reduces rows to one key field picked by a member pointer, such as &Sale::saleId, and keeps
  // their order, so a comparison checks order as well as content.
  template <class K>
  static QStringList keys(const QList<K>& rows, QString K::*key) {
    QStringList out;
    for (const K& row : rows) out << row.*key;
    return out;
  }
};

TEST_F(LoadsTest, WorkingSetLoadsLeaveOutDeletedRowsAndOtherOwners) {
  // The other owner's sale is written first, so a load that ignored the owner would list b-sale
  // too.
  scope(QStringLiteral("owner-b"));
  Sale foreign{.saleId = QStringLiteral("b-sale")};
  store().upsertSale(foreign);
  scope(QStringLiteral("owner-a"));
  for (const char* id : {"s1", "s2", "s3"}) {
    // Only s2 is marked deleted. The byte array makes this a comparison of text; two plain char
    // pointers would compare addresses.
    Sale sale{.saleId = QString::fromUtf8(id), .deleted = QByteArray(id) == "s2"};
    store().upsertSale(sale);
  }
  EXPECT_EQ(keys(store().loadSales(), &Sale::saleId), (QStringList{"s1", "s3"}));
  StockMovement movement{.movementId = QStringLiteral("m1")};
  store().upsertStockMovement(movement);
  ItemEditHistory edit{.editId = QStringLiteral("e1")};
  store().saveItemEditHistory(edit);
  EXPECT_EQ(store().loadStockMovements().size(), 1);
  EXPECT_EQ(store().loadItemEditHistory().size(), 1);

  // Changing the scope gives the second owner's rows; the first owner's stay as they were.
  scope(QStringLiteral("owner-b"));
  EXPECT_EQ(keys(store().loadSales(), &Sale::saleId), QStringList{"b-sale"});
  EXPECT_TRUE(store().loadStockMovements().isEmpty());
  scope(QStringLiteral("owner-a"));
  EXPECT_EQ(store().loadSales().size(), 2);
}

TEST_F(LoadsTest, LoadsInLocalIdOrder) {
  // The ids go in neither ascending nor descending order and the items share one creation time, so
  // only insertion order gives z, a, m.
  for (const char* id : {"z", "a", "m"}) {
    Item item{.itemId = QString::fromUtf8(id), .createdAt = at(1)};
    store().upsertItem(item);
    StockBatch batch{.batchId = QString::fromUtf8(id)};
    store().upsertStockBatch(batch);
  }
  EXPECT_EQ(keys(store().loadItems(), &Item::itemId), (QStringList{"z", "a", "m"}));
  EXPECT_EQ(keys(store().loadStockBatches(), &StockBatch::batchId), (QStringList{"z", "a", "m"}));
}

// The side-by-side load reads on other connections: it must give what the three loads give,
// and inside an open write transaction it must still see that transaction's rows.
TEST_F(LoadsTest, SalesAndStockReadSideBySideGiveWhatTheSingleLoadsGive) {
  scope(QStringLiteral("owner-b"));
  Sale foreignSale{.saleId = QStringLiteral("b-sale")};
  store().upsertSale(foreignSale);
  StockMovement foreignMovement{.movementId = QStringLiteral("b-move")};
  store().upsertStockMovement(foreignMovement);
  scope(QStringLiteral("owner-a"));
  for (const char* id : {"z", "a", "m"}) {
    // The sale and batch "a" are deleted but its movement is not, so the first two lists hold two
    // rows and the movements three.
    const bool gone = QByteArray(id) == "a";
    Sale sale{.saleId = QString::fromUtf8(id), .deleted = gone};
    store().upsertSale(sale);
    StockBatch batch{.batchId = QString::fromUtf8(id), .deleted = gone};
    store().upsertStockBatch(batch);
    StockMovement movement{.movementId = QString::fromUtf8(id)};
    store().upsertStockMovement(movement);
  }

  const LocalStorageService::SalesAndStock loaded = store().loadSalesAndStock();
  EXPECT_EQ(keys(loaded.sales, &Sale::saleId), (QStringList{"z", "m"}));
  EXPECT_EQ(keys(loaded.stockBatches, &StockBatch::batchId), (QStringList{"z", "m"}));
  EXPECT_EQ(keys(loaded.stockMovements, &StockMovement::movementId),
            keys(store().loadStockMovements(), &StockMovement::movementId));
  EXPECT_EQ(loaded.stockMovements.size(), 3);

  store().runInTransaction([&] {
    StockBatch batch{.batchId = QStringLiteral("uncommitted")};
    store().upsertStockBatch(batch);
    StockMovement movement{.movementId = QStringLiteral("uncommitted")};
    store().upsertStockMovement(movement);
    // The new rows are not committed yet, so a separate connection would not see them. The load
    // has to read through the open transaction, giving three batches and four movements.
    const LocalStorageService::SalesAndStock inside = store().loadSalesAndStock();
    EXPECT_EQ(keys(inside.stockBatches, &StockBatch::batchId),
              (QStringList{"z", "m", "uncommitted"}));
    EXPECT_EQ(inside.stockMovements.size(), 4);
  });
}

TEST_F(LoadsTest, SyncLoadsTakeRowsStrictlyAfterTheCutOffDeletedIncluded) {
  const DateTime cutoff = at(10);
  struct Row {
    const char* id;
    DateTime updatedAt;
    bool deleted;
  };
  // One microsecond on either side of the cut-off pins the comparison: "equal" is left out, so
  // only later rows count, and stored times must keep their microseconds.
  const QList<Row> rows = {{"before", cutoff.addMicroseconds(-1), false},
                           {"equal", cutoff, false},
                           {"after", cutoff.addMicroseconds(1), false},
                           {"deleted-after", cutoff.addSeconds(5), true}};
  for (const Row& r : rows) {
    Sale sale{.saleId = QString::fromUtf8(r.id), .updatedAt = r.updatedAt, .deleted = r.deleted};
    store().upsertSale(sale);
    Purchase purchase{
        .purchaseId = QString::fromUtf8(r.id), .updatedAt = r.updatedAt, .deleted = r.deleted};
    store().upsertPurchase(purchase);
    // Edit history is selected by its edit time and gets no deletion mark here; "deleted-after" is
    // expected simply because it lies five seconds past the cut-off.
    ItemEditHistory edit{.editId = QString::fromUtf8(r.id), .editedAt = r.updatedAt};
    store().saveItemEditHistory(edit);
  }
  const QStringList expected{"after", "deleted-after"};
  EXPECT_EQ(keys(store().loadAllSalesForSync(cutoff), &Sale::saleId), expected);
  EXPECT_EQ(keys(store().loadAllPurchasesForSync(cutoff), &Purchase::purchaseId), expected);
  EXPECT_EQ(keys(store().loadAllItemEditHistoryForSync(cutoff), &ItemEditHistory::editId),
            expected);
  scope(QStringLiteral("owner-b"));
  EXPECT_TRUE(store().loadAllSalesForSync(cutoff).isEmpty());
}

TEST_F(LoadsTest, SaleBySaleIdFindsDeletedSalesOfTheScopeOnly) {
  Sale deleted{.saleId = QStringLiteral("s1"), .deleted = true};
  store().upsertSale(deleted);
  // The padding around s1 is trimmed before the lookup, and the deleted sale is still found.
  EXPECT_TRUE(store().loadSaleBySaleId(QStringLiteral(" s1 ")).has_value());
  EXPECT_FALSE(store().loadSaleBySaleId(QStringLiteral("s2")).has_value());
  scope(QStringLiteral("owner-b"));
  EXPECT_FALSE(store().loadSaleBySaleId(QStringLiteral("s1")).has_value());
  store().setScope(std::nullopt);
  // A blank id gives an empty result even with no scope set, while a real id without a scope fails
  // on the next line.
  EXPECT_FALSE(store().loadSaleBySaleId(QStringLiteral("   ")).has_value());
  expectNoUserBound([&] { store().loadSaleBySaleId(QStringLiteral("s1")); });
}

TEST_F(LoadsTest, StockMovementsForSourceFilterTypeSourceAndLine) {
  struct Row {
    const char* id;
    StockMovementSourceType type;
    const char* source;
    const char* line;
  };
  // Each later row differs from m1 in one field: m2 in the line, m3 in the type, m4 in the source.
  // A filter that ignored one of them would let a wrong row through.
  const QList<Row> rows = {{"m1", StockMovementSourceType::purchase, "p1", "l1"},
                           {"m2", StockMovementSourceType::purchase, "p1", "l2"},
                           {"m3", StockMovementSourceType::sale, "p1", "l1"},
                           {"m4", StockMovementSourceType::purchase, "p2", "l1"}};
  for (const Row& r : rows) {
    StockMovement m{.movementId = QString::fromUtf8(r.id),
                    .sourceType = r.type,
                    .sourceId = QString::fromUtf8(r.source),
                    .sourceLineId = QString::fromUtf8(r.line)};
    store().upsertStockMovement(m);
  }
  const auto ids = [&](const std::optional<QString>& line) {
    return keys(store().loadStockMovementsForSource(QStringLiteral("p1"), line,
                                                    StockMovementSourceType::purchase),
                &StockMovement::movementId);
  };
  EXPECT_EQ(ids(std::nullopt), (QStringList{"m1", "m2"}));
  // A blank line id means no line filter, the same as null, whereas " l2 " is trimmed and does
  // filter.
  EXPECT_EQ(ids(QStringLiteral("   ")), (QStringList{"m1", "m2"}));
  EXPECT_EQ(ids(QStringLiteral(" l2 ")), QStringList{"m2"});
}

TEST_F(LoadsTest, PurchasesWithoutAScopeReadTheEmptyOwnerWhileSalesFail) {
  Purchase unowned{.purchaseId = QStringLiteral("p0")};
  // Goes in through the table because the store's upsert would give it the scope's owner; left
  // without one, it is what the unscoped load finds.
  db().purchases().putByKey(unowned);
  Purchase owned{.purchaseId = QStringLiteral("p1")};
  store().upsertPurchase(owned);
  store().setScope(std::nullopt);
  EXPECT_EQ(keys(store().loadPurchases(), &Purchase::purchaseId), QStringList{"p0"});
  expectNoUserBound([&] { store().loadSales(); });
  expectNoUserBound([&] { store().loadItems(); });
  expectNoUserBound([&] { store().loadAllItemsForSync(at(1)); });
}

// The loads hold a text that repeats across rows once, and an edit to one record's copy stays
// in that record.
TEST_F(LoadsTest, RepeatedTextsAreHeldOnceAndAnEditStaysInItsRecord) {
  const QString batch = QStringLiteral("5b0c6a9e-3f1d-4c2b-9a7e-0d4f1e2a3b4c");
  const QString other = QStringLiteral("0eaa401e-c775-44e2-a5bd-51a029ca009a");
  // Rice, Wheat, Rice: the repeats are not next to each other.
  for (const auto& [id, name, batchId] :
       {std::tuple{"m1", "Rice", batch}, std::tuple{"m2", "Wheat", other},
        std::tuple{"m3", "Rice", batch}}) {
    StockMovement movement{.movementId = QString::fromUtf8(id),
                           .productName = QString::fromUtf8(name),
                           .relatedBatchId = batchId};
    store().upsertStockMovement(movement);
    Sale sale{.saleId = QString::fromUtf8(id), .customerName = QString::fromUtf8(name)};
    store().upsertSale(sale);
  }
  // The second pass reads the same stored rows after the first pass has edited its loaded copies,
  // so it also relies on those edits staying out of the store.
  for (const bool sideBySide : {false, true}) {
    LocalStorageService::SalesAndStock loaded;
    if (sideBySide) {
      loaded = store().loadSalesAndStock();
    } else {
      loaded = {store().loadSales(), store().loadStockBatches(), store().loadStockMovements()};
    }
    QList<StockMovement>& movements = loaded.stockMovements;
    QList<Sale>& sales = loaded.sales;
    ASSERT_EQ(movements.size(), 3);
    ASSERT_EQ(sales.size(), 3);
    // Equal pointers mean one shared buffer, not merely equal text. constData is used because it
    // does not detach the string.
    EXPECT_EQ(movements[0].productName.constData(), movements[2].productName.constData());
    EXPECT_EQ(movements[0].relatedBatchId.constData(), movements[2].relatedBatchId.constData());
    EXPECT_EQ(sales[0].customerName.constData(), sales[2].customerName.constData());

    // Qt strings share their data until written, so each edit must detach the first record's copy.
    // The edits take three routes: append, a write by index and replace, where swapping the first
    // letter of Rice for N gives Nice.
    movements[0].productName.append(QStringLiteral(" (old crop)"));
    movements[0].relatedBatchId[0] = u'f';
    sales[0].customerName.replace(0, 1, QStringLiteral("N"));
    EXPECT_EQ(movements[2].productName, QStringLiteral("Rice"));
    EXPECT_EQ(movements[2].relatedBatchId, batch);
    EXPECT_EQ(sales[2].customerName, QStringLiteral("Rice"));
    EXPECT_EQ(movements[0].productName, QStringLiteral("Rice (old crop)"));
    EXPECT_EQ(sales[0].customerName, QStringLiteral("Nice"));
    // What the next load reads is what was stored, not an edit of a held copy.
    EXPECT_EQ(store().loadStockMovements()[0].productName, QStringLiteral("Rice"));
  }
}

}  // namespace
