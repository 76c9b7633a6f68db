// A file written when embedded lists were JSON text is converted when it is
// opened.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "db/database.h"
#include "db/format_upgrade.h"
#include "services/local_database_service.h"

namespace {

// Each case writes an old file with raw SQL, closes it, and opens it again through LocalDatabase,
// which is where the conversion runs. db::Database::open alone converts nothing, so the cases use
// it both to build the old file and to look at one whose conversion failed.
class FormatUpgradeTest : public ::testing::Test {
 protected:
  // The tables as that version left them (only the columns these cases need).
  void writeJsonEraFile(const QString& brokenSaleLines = {}) {
    // The handle is a local, so it is released when this function returns and the case opens the
    // file afresh.
    auto file = db::Database::open(dir.path(), QStringLiteral("quorvane"));
    // No format version is set here; a file left like this reads as version 0.
    file->execute(
        QStringLiteral("CREATE TABLE Item (id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT, itemId TEXT, ownerUid TEXT, "
                       "priceHistory TEXT);"
                       "CREATE TABLE Sale (id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT, saleId TEXT, ownerUid TEXT, "
                       "lines TEXT, payments TEXT);"
                       "INSERT INTO Item (itemId, priceHistory) VALUES ('i1', "
                       "'[{\"price\":9.5,\"purchaseId\":\"p1\",\"timestamp\":"
                       "1700000000000000}]');"));
    db::Statement& sale = file->statement(
        QStringLiteral("INSERT INTO Sale (saleId, lines, payments) VALUES (?, ?, ?)"));
    // s1 gets the full list and s2 an SQL NULL. They are inserted in this order into an empty
    // table, so their local ids are 1 and 2; the failure case expects id 2 in its message.
    for (const auto& [key, lines] : {std::pair{"s1", itemLines()}, std::pair{"s2", QString()}}) {
      sale.bindText(1, QLatin1String(key));
      lines.isNull() ? sale.bindNull(2) : sale.bindText(2, lines);
      sale.bindText(3, QStringLiteral("[{\"amount\":5,\"method\":\"Card\"}]"));
      sale.run();
    }
    // The test is for null, not for empty: an empty but non-null text would still be written to
    // s2.
    if (!brokenSaleLines.isNull()) {
      db::Statement& broken =
          file->statement(QStringLiteral("UPDATE Sale SET lines = ? WHERE saleId = 's2'"));
      broken.bindText(1, brokenSaleLines);
      broken.run();
    }
  }
  // The same text is the input and the expected value: the failure case compares the column with
  // it character for character.
  static QString itemLines() {
    // Derived values were stored in elements then; infinities as texts; null as
    // an element.
    return QStringLiteral(
        "[{\"itemName\":\"Tea\",\"quantity\":2,\"rate\":\"Infinity\",\"total\":"
        "3,"
        "\"dateTime\":1700000000000000,\"stockBatchAllocations\":[{\"batchId\":"
        "\"b1\","
        "\"quantity\":2,\"costPrice\":1.5,\"totalCost\":3}]},null]");
  }

  // Type and storage class are kept apart because SQLite lets a value's class differ from the
  // column's declared type. A conversion could change one and miss the other.
  struct Column {
    QString type;
    QString storedAs;
    QString text;
  };
  // How a list is stored: the column's declared type, the value's storage class
  // and its text.
  Column column(db::Database& file, const QString& table, const QString& name, const QString& key,
                const QString& keyColumn) {
    db::Statement& type =
        file.statement(QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE name = ?"));
    type.bindText(1, table);
    type.bindText(2, name);
    Column c;
    // An unknown column leaves the type empty, so the caller's comparison fails instead of reading
    // a row that is not there.
    if (type.step()) c.type = type.columnText(0);
    // Only one row is stepped to, so the reset is what ends the read.
    type.reset();
    db::Statement& value = file.statement(
        QStringLiteral("SELECT typeof(%1), %1 FROM %2 WHERE %3 = ?").arg(name, table, keyColumn));
    // The key is bound as text. This still finds s1 and i1 after the conversion because ids that
    // are not UUIDs stay texts.
    value.bindText(1, key);
    if (value.step()) {
      c.storedAs = value.columnText(0);
      c.text = value.columnText(1);
    }
    value.reset();
    return c;
  }

  QTemporaryDir dir;
};

TEST_F(FormatUpgradeTest, JsonListsAreConvertedOnOpen) {
  writeJsonEraFile();
  LocalDatabase local(db::Database::open(dir.path(), QStringLiteral("quorvane")));
  db::Database& file = local.database();
  EXPECT_EQ(file.formatVersion(), db::kCurrentFormatVersion);
  // These rows all hold a list. The lines of s2 are NULL, whose storage class would be "null" even
  // in a BLOB column.
  for (const auto& [table, name, key, keyColumn] :
       {std::tuple{"Sale", "lines", "s1", "saleId"}, std::tuple{"Sale", "payments", "s1", "saleId"},
        std::tuple{"Item", "priceHistory", "i1", "itemId"}}) {
    const Column c = column(file, QLatin1String(table), QLatin1String(name), QLatin1String(key),
                            QLatin1String(keyColumn));
    EXPECT_EQ(c.type, QStringLiteral("BLOB")) << name;
    EXPECT_EQ(c.storedAs, QStringLiteral("blob")) << name;
  }
  // No lines_json column may remain beside lines, whether the conversion succeeds, as here, or
  // fails.
  EXPECT_FALSE(file.columnsOf(QStringLiteral("Sale")).contains(QStringLiteral("lines_json")));

  const Sale sale = *local.sales().getByKey(QStringLiteral("s1"));
  // The null element keeps its place, so the size is 2. The check is fatal because the elements
  // are indexed next.
  ASSERT_EQ(sale.lines.size(), 2);
  EXPECT_EQ(sale.lines[0].itemName, QStringLiteral("Tea"));
  EXPECT_EQ(sale.lines[0].quantity, 2);
  // JSON has no number for infinity, so the text "Infinity" has to come back as the double.
  EXPECT_EQ(sale.lines[0].rate, std::numeric_limits<double>::infinity());
  // The count is in microseconds: 1700000000 seconds is 14 November 2023, 22:13:20 UTC.
  EXPECT_EQ(sale.lines[0].dateTime.microsecondsSinceEpoch(), 1700000000000000);
  ASSERT_EQ(sale.lines[0].stockBatchAllocations.size(), 1);
  EXPECT_EQ(sale.lines[0].stockBatchAllocations[0].batchId, QStringLiteral("b1"));
  EXPECT_EQ(sale.lines[0].stockBatchAllocations[0].costPrice, 1.5);
  EXPECT_EQ(sale.lines[1].itemName,
            QString());  // the null element, built with defaults
  ASSERT_EQ(sale.payments.size(), 1);
  EXPECT_EQ(sale.payments[0].method, QStringLiteral("Card"));
  // A NULL column reads as an empty list.
  EXPECT_TRUE(local.sales().getByKey(QStringLiteral("s2"))->lines.isEmpty());
  const Item item = *local.items().getByKey(QStringLiteral("i1"));
  ASSERT_EQ(item.priceHistory.size(), 1);
  EXPECT_EQ(item.priceHistory[0].price, 9.5);
  EXPECT_EQ(item.priceHistory[0].purchaseId, QStringLiteral("p1"));
}

TEST_F(FormatUpgradeTest, FailedConversionLeavesTheListsAsTheyWere) {
  // The text ends inside the first element, so it cannot be parsed as JSON.
  const QString broken = QStringLiteral("[{\"itemName\":\"Tea\"");
  writeJsonEraFile(broken);
  try {
    LocalDatabase local(db::Database::open(dir.path(), QStringLiteral("quorvane")));
    // Reached only when opening does not throw; without it the case would pass with no error
    // raised.
    ADD_FAILURE() << "opened without an error";
  } catch (const db::DatabaseError& e) {
    // Record kind, property and local id together let a reader of the message find the row.
    EXPECT_TRUE(e.message().contains(QStringLiteral("Sale"))) << e.what();
    EXPECT_TRUE(e.message().contains(QStringLiteral("property lines"))) << e.what();
    EXPECT_TRUE(e.message().contains(QStringLiteral("local id 2"))) << e.what();
  }

  auto file = db::Database::open(dir.path(), QStringLiteral("quorvane"));
  // The version must not move on failure, or a later open would take the text lists for converted
  // ones.
  EXPECT_EQ(file->formatVersion(), 0);
  // Item is converted before Sale: its list is back as it was too.
  const Column prices = column(*file, QStringLiteral("Item"), QStringLiteral("priceHistory"),
                               QStringLiteral("i1"), QStringLiteral("itemId"));
  EXPECT_EQ(prices.type, QStringLiteral("TEXT"));
  EXPECT_EQ(prices.storedAs, QStringLiteral("text"));
  EXPECT_TRUE(prices.text.contains(QStringLiteral("\"purchaseId\":\"p1\"")));
  const Column lines = column(*file, QStringLiteral("Sale"), QStringLiteral("lines"),
                              QStringLiteral("s1"), QStringLiteral("saleId"));
  EXPECT_EQ(lines.type, QStringLiteral("TEXT"));
  EXPECT_EQ(lines.text, itemLines());
  // The unreadable text itself is kept too, not emptied or replaced.
  EXPECT_EQ(column(*file, QStringLiteral("Sale"), QStringLiteral("lines"), QStringLiteral("s2"),
                   QStringLiteral("saleId"))
                .text,
            broken);
  EXPECT_FALSE(file->columnsOf(QStringLiteral("Sale")).contains(QStringLiteral("lines_json")));
}

}  // namespace
