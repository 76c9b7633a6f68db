/*
 * Checks expense sheets and the lines they carry: how the total is formed, which defaults apply,
 * and how a sheet is stored with its lines inside its own row. The lines are packed as CBOR into
 * one column, so the round-trip test also looks at the raw bytes to see what is written for a
 * line. The absence of a value is the main thread: it counts as 0 in sums but must remain an
 * absence in memory and in the database.
 */
#include <gtest/gtest.h>

#include <QCborArray>
#include <QCborValue>
#include <cmath>
#include <limits>

#include "db/database_error.h"
#include "models/expense.h"
#include "qt_printers.h"
#include "support/same_record.h"
#include "trade_store.h"

namespace {

// Sets no key, so each call yields a sheet with a generated one, and sheets made here do not
// replace each other when written by key.
FactoryExpense expenseOf(QList<ExpenseLine> lines) {
  return FactoryExpense{.date = DateTime::local(2026, 4, 1), .lines = std::move(lines)};
}

struct ExpenseTotalCase {
  const char* name;
  QList<ExpenseLine> lines;
  double expected;
};

// The deleted flag on a line does not take it out of the sum: 500 + 25.5 gives 525.5 though the
// second line is deleted. Code that wants just the live lines cannot use total().
TEST(ExpenseTotals, EveryLineCountsDeletedOnesToo) {
  const ExpenseLine rent{.name = QStringLiteral("rent"), .expenseValue = 500};
  const ExpenseLine noValue{.name = QStringLiteral("tea")};
  const ExpenseLine removed{.name = QStringLiteral("dye"), .expenseValue = 25.5, .deleted = true};
  const ExpenseTotalCase cases[] = {
      {"no lines", {}, 0},
      {"a line without a value adds 0", {noValue, rent}, 500},
      {"soft-deleted line still counts", {rent, removed}, 525.5},
  };
  for (const ExpenseTotalCase& c : cases) {
    // Adds the case's name to a failure message, since the cases share one check.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expenseOf(c.lines).total(), c.expected);
  }
  // amount() turns a missing value into 0 and pays no heed to deletion. expenseValue itself has to
  // be read to tell "no value" from a real 0.
  EXPECT_EQ(noValue.amount(), 0);
  EXPECT_EQ(removed.amount(), 25.5);
}

TEST(ExpenseConstruction, KeyDefaultsOnlyWhenNotGiven) {
  EXPECT_EQ(expenseOf({}).factoryExpenseId.size(), 36);
  const FactoryExpense emptyKey{.factoryExpenseId = QString()};
  EXPECT_TRUE(emptyKey.factoryExpenseId.isEmpty());
  const DateTime before = DateTime::now();
  const ExpenseLine line;
  EXPECT_GE(line.dateTime, before);
  EXPECT_FALSE(line.expenseValue.has_value());
}

static_assert(AuditedRecord<FactoryExpense> && ReviewableRecord<FactoryExpense>);
// Lines can be deleted one by one but must not be reviewable by themselves; of the two types just
// the sheet satisfies that concept.
static_assert(AuditedRecord<ExpenseLine> && DeletableRecord<ExpenseLine> &&
              !ReviewableRecord<ExpenseLine>);

class ExpenseStoreTest : public ::testing::Test {
 protected:
  // Must come before the collection, which is built from it during member initialisation.
  TradeStore store;
  db::Collection<FactoryExpense> expenses = store.collection<FactoryExpense>();
};

TEST_F(ExpenseStoreTest, RoundTripKeepsEveryField) {
  // The time goes below whole seconds, so a loss of precision inside the packed lines would be
  // noticed. The line is also marked deleted, which the stored total further down must ignore.
  const ExpenseLine tied{.name = QStringLiteral("Freight"),
                         .expenseValue = 120.25,
                         .isSaved = true,
                         .deleted = true,
                         .dateTime = DateTime::local(2026, 4, 2, 11, 12, 13, 14, 15),
                         .linkedPurchaseId = QStringLiteral("pur-1"),
                         .linkedPurchaseProduct = QStringLiteral("Cotton"),
                         .linkedPurchaseLineId = QStringLiteral("row-1"),
                         .createdByUserId = QStringLiteral("lcu"),
                         .createdByDeviceId = QStringLiteral("lcd"),
                         .createdByDeviceName = QStringLiteral("lcn"),
                         .updatedByUserId = QStringLiteral("luu"),
                         .updatedByDeviceId = QStringLiteral("lud")};
  FactoryExpense expense{.factoryExpenseId = QStringLiteral("exp-1"),
                         .ownerUid = QStringLiteral("owner-1"),
                         .date = DateTime::local(2026, 4, 2),
                         .lines = {tied, ExpenseLine{.name = QStringLiteral("Tea")}},
                         .createdAt = DateTime::local(2026, 4, 2, 1),
                         .updatedAt = DateTime::local(2026, 4, 2, 2),
                         .deleted = true,
                         .deletedAt = DateTime::local(2026, 4, 2, 3),
                         .createdByUserId = QStringLiteral("cu"),
                         .createdByDeviceId = QStringLiteral("cd"),
                         .createdByDeviceName = QStringLiteral("cn"),
                         .updatedByUserId = QStringLiteral("uu"),
                         .updatedByDeviceId = QStringLiteral("ud"),
                         .reviewStatus = 2,
                         .pendingByUserId = QStringLiteral("pu"),
                         .pendingByDeviceName = QStringLiteral("pn"),
                         .pendingAt = DateTime::local(2026, 4, 2, 4),
                         .preEditSnapshotJson = QStringLiteral("{\"lines\":[]}")};
  const qint64 id = expenses.putByKey(expense);
  EXPECT_EQ(expense.id, id);

  const auto back = expenses.getByKey(QStringLiteral("exp-1"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, id);
  // Compares the sheet together with its lines, of which the second has no value and leaves most
  // of its fields to their defaults.
  EXPECT_PRED_FORMAT2(sameRecord, *back, expense);

  // A line without a value keeps the absence; its stored amount is 0.
  EXPECT_FALSE(back->lines[1].expenseValue.has_value());

  // The total is written as a property of its own: 120.25 from the deleted line plus 0 from "Tea".
  // Loading does not need it, as total() adds the lines up.
  EXPECT_EQ(expenses.readProperty(id, 15)->toDouble(), 120.25);  // total
  // Each line stores its value at its number 1, keeping its absence; the derived amount is not
  // stored inside the line (numbers 0 to 12 only).
  const QCborArray storedLines =
      QCborValue::fromCbor(store.rawBlob(QStringLiteral("SELECT lines FROM FactoryExpense")))
          .toArray();
  // Asserted before the elements are read, so that a blob that failed to unpack stops the test
  // here.
  ASSERT_EQ(storedLines.size(), 2);
  EXPECT_EQ(storedLines.at(0).toArray().at(1).toDouble(), 120.25);
  EXPECT_TRUE(storedLines.at(1).toArray().at(1).isNull());
  EXPECT_LE(storedLines.at(0).toArray().size(), 13);
  // Tries both ends: the sheet's properties are numbered 0 to 18, so -1 lies just below the range
  // and 19 just above it.
  for (int bad : {-1, 19}) {
    try {
      expenses.readProperty(id, bad);
      ADD_FAILURE() << "index " << bad << " was accepted";
    } catch (const db::DatabaseError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Unknown property with id ") + QString::number(bad));
    }
  }
  // The schema of a line counts 14 properties, 0 to 13, one more than the 13 numbers stored,
  // because the derived amount is among them.
  EXPECT_THROW(ExpenseLine::schema().checkPropertyIndex(14), db::DatabaseError);
  EXPECT_NO_THROW(ExpenseLine::schema().checkPropertyIndex(13));
}

TEST_F(ExpenseStoreTest, AbsentPropertiesReadByTheirRules) {
  // The stored line has two elements where a full one has up to 13. The numbers missing from it
  // are read as absent, so dateTime becomes the store's null time and not the current time.
  store.raw(QStringLiteral(
      // lines [[null, null]]: the value at its number 1 stored as null.
      "INSERT INTO FactoryExpense (ownerUid, lines) VALUES ('o', X'8182F6F6')"));
  // A row whose lines column was never set loads as a sheet with an empty list.
  store.raw(QStringLiteral("INSERT INTO FactoryExpense (ownerUid) VALUES ('o')"));
  const QList<FactoryExpense> all =
      expenses.filter().ownerUidEqualTo(QStringLiteral("o")).findAll();
  ASSERT_EQ(all.size(), 2);
  EXPECT_EQ(all[0].factoryExpenseId, QString());
  EXPECT_EQ(all[0].reviewStatus, 0);
  EXPECT_EQ(all[0].createdAt, DateTime::storeNull());
  ASSERT_EQ(all[0].lines.size(), 1);
  EXPECT_FALSE(all[0].lines[0].expenseValue.has_value());
  EXPECT_EQ(all[0].lines[0].dateTime, DateTime::storeNull());
  EXPECT_TRUE(all[1].lines.isEmpty());

  // A not-a-number value is an absent one.
  FactoryExpense odd = expenseOf({ExpenseLine{.expenseValue = std::nan("")}});
  expenses.putByKey(odd);
  const auto back = expenses.getByKey(odd.factoryExpenseId);
  EXPECT_FALSE(back->lines[0].expenseValue.has_value());
}

TEST_F(ExpenseStoreTest, PutAllReplacesByKeyAndFiltersKeepLiveOwnSheets) {
  // Three sheets with different keys: a live one and a deleted one of owner "a", and one of owner
  // "A", which differs in letter case alone.
  QList<FactoryExpense> list = {expenseOf({}), expenseOf({}), expenseOf({})};
  list[0].ownerUid = QStringLiteral("a");
  list[1].ownerUid = QStringLiteral("a");
  list[1].deleted = true;
  list[2].ownerUid = QStringLiteral("A");
  const QList<qint64> ids = expenses.putAllByKey(list);
  ASSERT_EQ(ids.size(), 3);
  // The ids are also written into the sheets of the list, in the same order as the returned ones.
  EXPECT_EQ(ids[1], list[1].id);

  // Built anew, so it carries no row id; the copied key alone ties it to the third sheet. The
  // write therefore returns ids[2], and the count stays at 3.
  FactoryExpense replacement = expenseOf({ExpenseLine{.expenseValue = 1}});
  replacement.factoryExpenseId = list[2].factoryExpenseId;
  QList<FactoryExpense> again = {replacement};
  EXPECT_EQ(expenses.putAllByKey(again), QList<qint64>{ids[2]});
  EXPECT_EQ(expenses.count(), 3);

  const auto live =
      expenses.filter().ownerUidEqualTo(QStringLiteral("a")).deletedEqualTo().findAll();
  // Of the two sheets of owner "a" the deleted one is left out, and the replaced sheet belongs to
  // another owner, so the first remains.
  ASSERT_EQ(live.size(), 1);
  EXPECT_EQ(live[0].factoryExpenseId, list[0].factoryExpenseId);
}

}  // namespace
