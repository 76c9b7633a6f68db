// A file written before sale and movement keys were kept as bytes reads the same records once it
// is opened, in today's shorter stored form.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "db/database.h"
#include "db/format_upgrade.h"
#include "services/local_database_service.h"

namespace {

QByteArray fixture(const char* name) {
  QFile file(QStringLiteral(QUORVANE_DB_TEST_DATA "/") + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// How each row of `table` stores `column`: the storage classes found, each once.
QStringList storageClasses(db::Database& file, const QString& table, const QString& column) {
  db::Statement& s = file.statement(QStringLiteral("SELECT DISTINCT typeof(\"%1\") FROM \"%2\" "
                                                   "ORDER BY 1")
                                        .arg(column, table));
  QStringList classes;
  while (s.step()) classes << s.columnText(0);
  s.reset();
  return classes;
}

class StoredFormUpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QByteArray sql = fixture("stored_sales_v1.sql");
    const QJsonObject records =
        QJsonDocument::fromJson(fixture("stored_sales_v1_records.json")).object();
    ASSERT_FALSE(sql.isEmpty());
    sales = records.value(QStringLiteral("Sale")).toArray();
    movements = records.value(QStringLiteral("StockMovement")).toArray();
    ASSERT_EQ(sales.size(), 3);
    ASSERT_EQ(movements.size(), 18);
    auto file = db::Database::open(dir.path(), QStringLiteral("quorvane"));
    file->execute(QString::fromUtf8(sql));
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

  EXPECT_EQ(local.sales().count(), sales.size());
  for (const QJsonValue& expected : sales) {
    const QString key = expected[QStringLiteral("saleId")].toString();
    const auto sale = local.sales().getByKey(key);
    ASSERT_TRUE(sale) << qPrintable(key);
    // The batch summary that was stored is what the sale computes now; it is no longer stored.
    QJsonObject stored = expected.toObject();
    EXPECT_EQ(sale->batchSummary(), stored.take(QStringLiteral("batchSummary")).toString());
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
  StockMovementQueryFilter::sourceIdEqualTo(query, sales[0][QStringLiteral("saleId")].toString());
  EXPECT_EQ(query.count(), 9);  // three sold, three reversed by the edit, three sold again

  // Every key and source line is in its short form now, and the summary column is empty.
  EXPECT_EQ(storageClasses(file, QStringLiteral("Sale"), QStringLiteral("saleId")),
            QStringList{QStringLiteral("blob")});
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
  auto file = db::Database::open(dir.path(), QStringLiteral("quorvane"));
  // A row stored as text by hand stays so: only an older file is converted.
  file->execute(QStringLiteral("UPDATE Sale SET customerName = 'Kept' WHERE id = 31"));
  file->execute(QStringLiteral("UPDATE Sale SET saleId = 'hand-written' WHERE id = 31"));
  file.reset();
  LocalDatabase reopened(db::Database::open(dir.path(), QStringLiteral("quorvane")));
  const auto sale = reopened.sales().getByKey(QStringLiteral("hand-written"));
  ASSERT_TRUE(sale);
  EXPECT_EQ(sale->customerName, QStringLiteral("Kept"));
  EXPECT_EQ(storageClasses(reopened.database(), QStringLiteral("Sale"), QStringLiteral("saleId")),
            (QStringList{QStringLiteral("blob"), QStringLiteral("text")}));
}

}  // namespace
