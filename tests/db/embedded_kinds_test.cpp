// Every record kind that lives inside an embedded list: its field numbers are
// pinned here, and each one survives a store and load with every property set.
#include <gtest/gtest.h>

#include <QMap>
#include <QTemporaryDir>

#include "db/collection.h"
#include "db/database.h"
#include "models/expense.h"
#include "models/item.h"
#include "models/purchase.h"
#include "models/sale.h"

namespace {

// Collects a kind's numbers from its live schema, to be compared with the pinned names.
template <class E>
QMap<int, QString> numbersOf() {
  QMap<int, QString> numbers;
  for (const auto& p : E::schema().properties()) {
    // A negative number means the property was given none. Were two properties to share a number,
    // the later name would replace the earlier one here and the comparison would fail.
    if (p.number >= 0) numbers.insert(p.number, p.name);
  }
  return numbers;
}

// Gives the names consecutive numbers from first on: {"a", "b"} becomes 0 for a and 1 for b. The
// order of the names is therefore what pins the numbers.
QMap<int, QString> numbered(const QStringList& names, int first = 0) {
  QMap<int, QString> numbers;
  for (const QString& name : names) numbers.insert(first++, name);
  return numbers;
}

// Joined into several lists below, so their numbers depend on how many names come before them.
// Adding a name here would shift whatever follows.
const QStringList kActorFields{"createdByUserId", "createdByDeviceId", "createdByDeviceName",
                               "updatedByUserId", "updatedByDeviceId"};

// A number once given is never changed or reused: a change here breaks every
// stored list.
TEST(EmbeddedFieldNumbers, ArePinned) {
  // Twelve names come first, at 0 to 11, so the actor fields take 12 to 16.
  EXPECT_EQ(numbersOf<SaleLine>(),
            numbered(QStringList{"itemName", "category", "quantity", "rate", "isSaved", "isLoan",
                                 "deleted", "taxPercentage", "nonInventory", "dateTime", "itemId",
                                 "stockBatchAllocations"} +
                     kActorFields));
  EXPECT_EQ(numbersOf<StockBatchAllocation>(),
            numbered({"movementId", "batchId", "quantity", "costPrice"}));
  // The actor fields take 10 to 14 here and the review fields 15 to 19. Later properties go at the
  // end because the earlier numbers are already in stored lists.
  EXPECT_EQ(numbersOf<CustomerPayment>(),
            numbered(QStringList{"customerName", "customerId", "date", "amount", "method",
                                 "paymentId", "createdAt", "updatedAt", "deleted", "deletedAt"} +
                     kActorFields +
                     QStringList{"reviewStatus", "pendingByUserId", "pendingByDeviceName",
                                 "pendingAt", "preEditSnapshotJson"}));
  EXPECT_EQ(numbersOf<PurchaseLine>(),
            numbered(QStringList{"lineId", "product", "category", "quantity", "price", "salePrice",
                                 "paidAmount", "addToInventory", "isSaved", "deleted",
                                 "syncedToInventory", "dateTime"} +
                     kActorFields));
  // With eight names in front, the same actor fields sit at 8 to 12, so their numbers belong to
  // each kind and are not shared.
  EXPECT_EQ(
      numbersOf<ExpenseLine>(),
      numbered(QStringList{"name", "expenseValue", "isSaved", "deleted", "dateTime",
                           "linkedPurchaseId", "linkedPurchaseProduct", "linkedPurchaseLineId"} +
               kActorFields));
  EXPECT_EQ(numbersOf<ItemPriceEntry>(),
            numbered({"price", "purchaseId", "purchaseLineId", "purchaseLineProduct", "quantity",
                      "timestamp"}));
}

// An element with every stored property set to a value unlike its default;
// nested lists stay empty for the caller to fill.
template <class E>
E filled(int seed) {
  const auto& schema = E::schema();
  // The defaults as a reader would start with them, used below to prove that each chosen value
  // differs.
  const QJsonObject defaults = schema.toJsonObject(db::makeForReading<E>());
  QJsonObject values;
  for (const auto& p : schema.properties()) {
    // A derived value is worked out from the others and cannot be set.
    if (p.derived || p.type == db::ValueType::EmbeddedList) continue;
    // Seed and number together make the value distinct: seed 5 and number 3 give 503. Swapped
    // properties or swapped elements therefore show up as a difference.
    const int n = seed * 100 + p.number;
    switch (p.type) {
      case db::ValueType::Integer:
      // Date-times travel as microseconds. The figure is below 2^53, so it stays exact even where
      // a JSON number is held as a double.
      case db::ValueType::DateTime:
        values.insert(p.name, qint64(1700000000000000) + n);
        break;
      case db::ValueType::Double:
        // A quarter is exact in binary, so the value can be compared for equality after the round
        // trip.
        values.insert(p.name, n + 0.25);
        break;
      case db::ValueType::Bool:
        values.insert(p.name, !defaults.value(p.name).toBool());
        break;
      case db::ValueType::Byte:
        // n does not fit a byte for long, as seed 3 already starts at 300, so every byte property
        // gets 1.
        values.insert(p.name, 1);
        break;
      default:
        // The accented letter takes two bytes in UTF-8, so a mix-up of character and byte lengths
        // would show.
        values.insert(p.name, QStringLiteral("%1 %2 \u00e9").arg(p.name).arg(n));
        break;
    }
    // A value equal to its default would hide a property that was lost on the way.
    EXPECT_NE(values.value(p.name), defaults.value(p.name)) << p.name.toStdString();
  }
  return schema.fromJsonObject(values);
}

template <class E>
void expectSameElements(const QList<E>& written, const QList<E>& read) {
  // Stops this helper on a size mismatch, since the loop indexes both lists by the same i.
  ASSERT_EQ(written.size(), read.size());
  for (qsizetype i = 0; i < written.size(); ++i) {
    // Comparing the JSON forms covers the properties through the schema, so a newly added one is
    // checked without a change here.
    EXPECT_EQ(E::schema().toJsonObject(written[i]), E::schema().toJsonObject(read[i]))
        << E::schema().name().toStdString() << " element " << i;
  }
}

class EmbeddedKindsTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // dir must stay declared above: its path is needed here, and members are destroyed in reverse,
  // so the database closes before the directory is removed.
  std::unique_ptr<db::Database> db = db::Database::open(dir.path(), QStringLiteral("quorvane"));
};

TEST_F(EmbeddedKindsTest, EveryEmbeddedKindRoundTrips) {
  // Covers a list inside an element of another list, two levels deep in one column.
  SaleLine withBatches = filled<SaleLine>(1);
  withBatches.stockBatchAllocations = {filled<StockBatchAllocation>(2),
                                       filled<StockBatchAllocation>(3)};
  Sale sale{.saleId = QStringLiteral("s"),
            .lines = {withBatches, filled<SaleLine>(4)},
            .payments = {filled<CustomerPayment>(5), filled<CustomerPayment>(6)}};
  db::Collection<Sale> sales(*db, Sale::schema());
  sales.putByKey(sale);
  const Sale saleBack = *sales.get(sale.id);
  expectSameElements(sale.lines, saleBack.lines);
  expectSameElements(sale.payments, saleBack.payments);
  ASSERT_EQ(saleBack.lines[0].stockBatchAllocations.size(), 2);

  Purchase purchase{.purchaseId = QStringLiteral("p"),
                    .lines = {filled<PurchaseLine>(7), filled<PurchaseLine>(8)}};
  db::Collection<Purchase> purchases(*db, Purchase::schema());
  purchases.putByKey(purchase);
  expectSameElements(purchase.lines, purchases.get(purchase.id)->lines);

  // The second line is left at its defaults so that a missing optional value makes the trip too.
  FactoryExpense expense{.factoryExpenseId = QStringLiteral("e"),
                         .lines = {filled<ExpenseLine>(9), ExpenseLine{}}};
  db::Collection<FactoryExpense> expenses(*db, FactoryExpense::schema());
  expenses.putByKey(expense);
  const FactoryExpense expenseBack = *expenses.get(expense.id);
  expectSameElements(expense.lines, expenseBack.lines);
  EXPECT_FALSE(expenseBack.lines[1].expenseValue.has_value());  // absent stays absent

  Item item{.itemId = QStringLiteral("i"),
            .priceHistory = {filled<ItemPriceEntry>(10), filled<ItemPriceEntry>(11)}};
  db::Collection<Item> items(*db, Item::schema());
  items.putByKey(item);
  expectSameElements(item.priceHistory, items.get(item.id)->priceHistory);
}

}  // namespace
