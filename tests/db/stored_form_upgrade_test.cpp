// A file written before sale and movement keys were kept as bytes reads the same records once it
// is opened, in today's shorter stored form.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "core/id.h"
#include "db/database.h"
#include "db/format_upgrade.h"
#include "services/local_database_service.h"

namespace {

// A file that cannot be opened gives empty bytes rather than an error. SetUp catches this: empty
// SQL fails its own check, and empty JSON gives empty arrays that fail the size checks.
QByteArray fixture(const char* name) {
  QFile file(QStringLiteral(QUORVANE_DB_TEST_DATA "/") + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// How each row of `table` stores `column`: the storage classes found, each once.
QStringList storageClasses(db::Database& file, const QString& table, const QString& column) {
  // Column and table names cannot be bound, so they are put in as quoted identifiers. The sorting
  // makes the result comparable with a fixed list: "blob" comes before "null" and "text".
  db::Statement& s = file.statement(QStringLiteral("SELECT DISTINCT typeof(\"%1\") FROM \"%2\" "
                                                   "ORDER BY 1")
                                        .arg(column, table));
  QStringList classes;
  while (s.step()) classes << s.columnText(0);
  // The statement is borrowed from the database by reference, so it is left reset for its next
  // use.
  s.reset();
  return classes;
}

// Each case starts from a version 1 file built from stored SQL, with the records it should read as
// held beside it in JSON. SetUp closes its handle on return, so the case's own LocalDatabase does
// the converting.
class StoredFormUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QByteArray sql = fixture("stored_sales_v1.sql");
    const QJsonObject records =
        QJsonDocument::fromJson(fixture("stored_sales_v1_records.json")).object();
    // A fatal failure in SetUp keeps the case body from running, so no case works on missing data.
    ASSERT_FALSE(sql.isEmpty());
    sales = records.value(QStringLiteral("Sale")).toArray();
    movements = records.value(QStringLiteral("StockMovement")).toArray();
    ASSERT_EQ(sales.size(), 3);
    ASSERT_EQ(movements.size(), 18);
    auto file = db::Database::open(dir.path(), QStringLiteral("quorvane"));
    file->execute(QString::fromUtf8(sql));
    // The version is stamped after the SQL has run; being older than the current one, it makes the
    // next LocalDatabase convert the file.
    file->setFormatVersion(1);
  }

  QTemporaryDir dir;
  QJsonArray sales;
  QJsonArray movements;
};

TEST_F(StoredFormUpgradeTest, RecordsReadTheSameAfterTheConversion) {
  LocalDatabase local(db::Database::open(dir.path(), QStringLiteral("quorvane")));
  db::Database& file = local.database();
  EXPECT_EQ(file.formatVersion(), db::kCurrentFormatVersion);

  // Equal counts, together with finding every expected key below, rule out both lost and extra
  // rows.
  EXPECT_EQ(local.sales().count(), sales.size());
  for (const QJsonValue& expected : sales) {
    const QString key = expected[QStringLiteral("saleId")].toString();
    // The key is given as text although the column now holds bytes, so the lookup has to convert
    // it in the same way as the upgrade did.
    const auto sale = local.sales().getByKey(key);
    ASSERT_TRUE(sale) << qPrintable(key);
    // The batch summary that was stored is what the sale computes now; it is no longer stored.
    QJsonObject stored = expected.toObject();
    // take() also removes the summary from the expected object, so the comparison below is made
    // without it; the same property is removed from the record read.
    EXPECT_EQ(sale->batchSummary(), stored.take(QStringLiteral("batchSummary")).toString());
    // Whole objects are compared, so a property that is missing, added or changed in the schema's
    // JSON fails here too.
    QJsonObject read = Sale::schema().toJsonObject(*sale);
    read.remove(QStringLiteral("batchSummary"));
    EXPECT_EQ(read, stored) << qPrintable(key);
  }
  EXPECT_EQ(local.stockMovements().count(), movements.size());
  for (const QJsonValue& expected : movements) {
    const QString key = expected[QStringLiteral("movementId")].toString();
    const auto movement = local.stockMovements().getByKey(key);
    ASSERT_TRUE(movement) << qPrintable(key);
    EXPECT_EQ(StockMovement::schema().toJsonObject(*movement), expected.toObject())
        << qPrintable(key);
  }
  // The movements of one sale are still found by its key, through the converted index.
  auto query = local.stockMovements().filter();
  // The text key has to be turned into bytes here as well, or it would match no converted
  // sourceId.
  StockMovementQueryFilter::sourceIdEqualTo(query, sales[0][QStringLiteral("saleId")].toString());
  EXPECT_EQ(query.count(), 9);  // three sold, three reversed by the edit, three sold again

  // Every key and source line is in its short form now, and the summary column is empty.
  EXPECT_EQ(storageClasses(file, QStringLiteral("Sale"), QStringLiteral("saleId")),
            QStringList{QStringLiteral("blob")});
  // A single class in the distinct list means that no row was left behind as text.
  for (const char* column : {"movementId", "sourceId", "sourceLineId"}) {
    EXPECT_EQ(storageClasses(file, QStringLiteral("StockMovement"), QLatin1String(column)),
              QStringList{QStringLiteral("blob")})
        << column;
  }
  EXPECT_EQ(storageClasses(file, QStringLiteral("Sale"), QStringLiteral("batchSummary")),
            QStringList{QStringLiteral("null")});
}

TEST_F(StoredFormUpgradeTest, AFileOfTodaysVersionIsNotRewritten) {
  { LocalDatabase converted(db::Database::open(dir.path(), QStringLiteral("quorvane"))); }
  // Opened without LocalDatabase, so the edits below go straight into an already converted file.
  auto file = db::Database::open(dir.path(), QStringLiteral("quorvane"));
  // A row stored as text by hand stays so: only an older file is converted.
  file->execute(QStringLiteral("UPDATE Sale SET customerName = 'Kept' WHERE id = 31"));
  // An UPDATE that matches no row succeeds silently; finding the sale by this key below is what
  // shows that row 31 exists.
  file->execute(QStringLiteral("UPDATE Sale SET saleId = 'hand-written' WHERE id = 31"));
  // The handle is released first, so the reopening starts from a closed file.
  file.reset();
  LocalDatabase reopened(db::Database::open(dir.path(), QStringLiteral("quorvane")));
  const auto sale = reopened.sales().getByKey(QStringLiteral("hand-written"));
  ASSERT_TRUE(sale);
  EXPECT_EQ(sale->customerName, QStringLiteral("Kept"));
  // The edited row is text while the other sales keep their keys as bytes, hence both classes.
  EXPECT_EQ(storageClasses(reopened.database(), QStringLiteral("Sale"), QStringLiteral("saleId")),
            (QStringList{QStringLiteral("blob"), QStringLiteral("text")}));
}

// A file of the previous form, where owner, customer, item and audit ids were texts, converts
// on open: UUID ids become bytes, other ids stay texts, and both still find the owner's rows.
TEST(StoredFormUpgradeOfIds, UuidIdsBecomeBytesAndTheOwnersRowsAreStillFound) {
  QTemporaryDir dir;
  const QString owner = newId();
  const QString customer = newId();
  const QString item = newId();
  const QString device = newId();
  // The prefix makes this id something other than a UUID, so it must stay a text through the
  // conversion.
  const QString offlineOwner = QStringLiteral("offline_") + newId();
  // The owner is also the creating user, so those two columns get one UUID and one offline id
  // across the two sales. Customer and device are UUIDs in both, which is why their columns are
  // expected to hold bytes only.
  const auto saleOf = [&](const QString& ownerUid) {
    Sale sale{.saleId = newId(), .ownerUid = ownerUid, .customerName = QStringLiteral("Ali")};
    sale.customerId = customer;
    sale.createdByUserId = ownerUid;
    sale.createdByDeviceId = device;
    sale.lines.append(SaleLine{.itemName = QStringLiteral("Rice"), .quantity = 2, .rate = 150});
    // This id lies inside the lines list, not in a column of its own, so the rewrite to text below
    // does not touch it.
    sale.lines[0].itemId = item;
    return sale;
  };
  const auto movementOf = [&](const Sale& sale) {
    StockMovement movement{.ownerUid = sale.ownerUid, .itemId = item, .productName = QStringLiteral("Rice")};
    movement.sourceId = sale.saleId;
    movement.quantity = 2;
    movement.createdByUserId = sale.ownerUid;
    movement.updatedByDeviceId = device;
    return movement;
  };
  // Both lists are kept as the expected values: sales[i] and movements[i] belong to the same
  // owner, and the last loop relies on that pairing.
  QList<Sale> sales{saleOf(owner), saleOf(offlineOwner)};
  QList<StockMovement> movements{movementOf(sales[0]), movementOf(sales[1])};
  {
    // The block ends the life of this LocalDatabase, so the file is closed before it is opened
    // again for the conversion.
    LocalDatabase local(db::Database::open(dir.path(), QStringLiteral("quorvane")));
    local.sales().putAllByKey(sales);
    local.stockMovements().putAllByKey(movements);
    // Stored as the previous version stored them: every id as its text.
    db::Database& file = local.database();
    // saleId, movementId and sourceId are left out: the previous form already kept them as bytes.
    for (const auto& [table, columns] :
         {std::pair{"Sale", "ownerUid, customerId, createdByUserId, createdByDeviceId"},
          std::pair{"StockMovement", "ownerUid, itemId, createdByUserId, updatedByDeviceId"}}) {
      for (const QString& column : QString::fromLatin1(columns).split(QStringLiteral(", "))) {
        // Rebuilds the UUID text from 16 bytes: hex() gives 32 capital digits, cut at 1, 9, 13, 17
        // and 21 into groups of 8, 4, 4, 4 and 12, then made lower case. The WHERE leaves alone
        // the offline ids, which are texts already.
        file.execute(QStringLiteral("UPDATE \"%1\" SET \"%2\" = lower(substr(hex(\"%2\"), 1, 8) || "
                                    "'-' || substr(hex(\"%2\"), 9, 4) || '-' || "
                                    "substr(hex(\"%2\"), 13, 4) || '-' || substr(hex(\"%2\"), 17, 4) "
                                    "|| '-' || substr(hex(\"%2\"), 21)) WHERE typeof(\"%2\") = 'blob'")
                         .arg(QLatin1String(table), column));
        // Checks the preparation itself: if a column still held bytes, the conversion would have
        // less to do than the case claims.
        EXPECT_EQ(storageClasses(file, QLatin1String(table), column), QStringList{QStringLiteral("text")})
            << table << "." << column.toStdString();
      }
    }
    // Opening had brought the file to the current version; it is set back to 2 only once the
    // columns have their old form, so that the next open converts them.
    file.setFormatVersion(2);
  }

  LocalDatabase reopened(db::Database::open(dir.path(), QStringLiteral("quorvane")));
  db::Database& file = reopened.database();
  EXPECT_EQ(file.formatVersion(), db::kCurrentFormatVersion);
  for (const char* column : {"ownerUid", "createdByUserId"}) {
    EXPECT_EQ(storageClasses(file, QStringLiteral("Sale"), QLatin1String(column)),
              (QStringList{QStringLiteral("blob"), QStringLiteral("text")}))
        << column << ": the UUID owner as bytes, the offline owner as text";
  }
  for (const char* column : {"customerId", "createdByDeviceId"}) {
    EXPECT_EQ(storageClasses(file, QStringLiteral("Sale"), QLatin1String(column)),
              QStringList{QStringLiteral("blob")})
        << column;
  }
  for (const char* column : {"itemId", "updatedByDeviceId"}) {
    EXPECT_EQ(storageClasses(file, QStringLiteral("StockMovement"), QLatin1String(column)),
              QStringList{QStringLiteral("blob")})
        << column;
  }
  // Each owner has one sale and one movement, so a search must find exactly one row, whether the
  // owner is stored as bytes or as text. The sizes are checked fatally because the first element
  // is read next.
  for (int i = 0; i < sales.size(); ++i) {
    auto saleQuery = reopened.sales().filter();
    const QList<Sale> found = saleQuery.ownerUidEqualTo(sales[i].ownerUid).findAll();
    ASSERT_EQ(found.size(), 1) << sales[i].ownerUid.toStdString();
    // Comparing whole records shows that the other ids also read back as the texts they were.
    EXPECT_EQ(found[0], sales[i]);
    auto movementQuery = reopened.stockMovements().filter();
    const QList<StockMovement> moved = movementQuery.ownerUidEqualTo(sales[i].ownerUid).findAll();
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0], movements[i]);
  }
}

}  // namespace
