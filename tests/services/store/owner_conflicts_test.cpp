// Keys are unique across owners in the store: a row stored for another owner under the key
// of an incoming or upserted row is never taken over, whatever the operation.
#include <QStringList>
#include <functional>

#include "store_fixture.h"
#include "support/log_catcher.h"

namespace {

// Times differ by the hour alone, all on one day. Most builders below get 10 for the stored row
// and 11 for the incoming one, so a rule that looked at time alone would let the incoming row win.
DateTime at(int hour) { return DateTime::local(2026, 5, 4, hour, 0); }

// One operation: `seed` stores owner-b's row under `key` with the text "theirs";
// `write` runs the operation in owner-a's scope with a newer row of the same key (and, for
// list operations, a second row of a free key, so `ownRowsWritten` is 1); `stored` reads the
// owner and text of every row as "owner/text", sorted.
struct ConflictCase {
  const char* operation;
  // A log line must contain both this and the key to count, so it has to be the name of the stored
  // kind, not of the type passed to the store.
  QString kind;
  QString key;
  // For a list this is 1: the taken key is refused and the free key written. For a single upsert
  // it is 0, since its one row has the taken key.
  int ownRowsWritten;
  // Writes straight to the database, past the service under test, so it needs no scope and the
  // owner is the one set on the row.
  std::function<void(LocalDatabase&)> seed;
  std::function<void(LocalStorageService&)> write;
  std::function<QStringList(LocalDatabase&)> stored;
};

// Turns a collection accessor of LocalDatabase and a text getter into a reader of the whole
// collection. K is deduced from the accessor, so the getter must accept that row type.
template <class K, class Text>
std::function<QStringList(LocalDatabase&)> readAll(db::Collection<K>& (LocalDatabase::*of)(),
                                                   Text text) {
  // Both captures are copies because the returned function lives on in a ConflictCase after
  // readAll has returned.
  return [of, text](LocalDatabase& db) {
    QStringList rows;
    // No owner is passed to findAll, so rows of both owners show up, for example "owner-a/ours"
    // next to "owner-b/theirs".
    for (const K& row : (db.*of)().findAll()) rows << row.ownerUid + QLatin1Char('/') + text(row);
    // Lists are compared as a whole, so the order in which the collection returns rows must not
    // matter.
    rows.sort();
    return rows;
  };
}

const QString kTheirs = QStringLiteral("theirs");
const QString kOurs = QStringLiteral("ours");
const QString kB = QStringLiteral("owner-b");

// The row builders leave ownerUid unset. seedWith fills it for stored rows; incoming rows must get
// theirs from the scope of the service.
Purchase purchase(const QString& key, const QString& text, int hour) {
  return Purchase{.purchaseId = key, .partyName = text, .updatedAt = at(hour)};
}
Item item(const QString& key, const QString& text, int hour) {
  return Item{.itemId = key, .name = text, .updatedAt = at(hour)};
}
StockMovement movement(const QString& key, const QString& text, int hour) {
  return StockMovement{.movementId = key, .note = text, .updatedAt = at(hour)};
}
// The text goes into the customer name and into the line, so replacing just one of the two would
// also change what is read back.
Sale sale(const QString& key, const QString& text, int hour) {
  return Sale{.saleId = key,
              .customerName = text,
              .lines = {SaleLine{.itemName = text}},
              .updatedAt = at(hour)};
}
CustomerItemPrice price(const QString& key, const QString& text, int hour) {
  return CustomerItemPrice{.priceId = key, .itemName = text, .updatedAt = at(hour)};
}
// No time is set here, so the stored and the incoming edit give the merge no difference in age
// chosen by the test.
ItemEditHistory edit(const QString& key, const QString& text) {
  return ItemEditHistory{.editId = key, .itemName = text};
}
// The stored and the incoming expense both get hour 11, so neither is newer than the other.
FactoryExpense expense(const QString& key, const QString& text) {
  return FactoryExpense{
      .factoryExpenseId = key, .lines = {ExpenseLine{.name = text}}, .updatedAt = at(11)};
}

// Builds the seed step from a finished row and stamps it with owner-b, so a case can't forget the
// foreign owner.
template <class K>
std::function<void(LocalDatabase&)> seedWith(db::Collection<K>& (LocalDatabase::*of)(), K row) {
  // The lambda is mutable because it sets the owner on its own captured copy of the row.
  return [of, row](LocalDatabase& db) mutable {
    row.ownerUid = kB;
    (db.*of)().putByKey(row);
  };
}

QList<ConflictCase> conflictCases() {
  // An untouched seed reads "theirs:theirs". value(0) gives a default line when the list is empty,
  // so lost lines show up as "theirs:" instead of an index out of range.
  const auto saleText = [](const Sale& s) {
    return s.customerName + QLatin1Char(':') + s.lines.value(0).itemName;
  };
  const auto expenseText = [](const FactoryExpense& e) { return e.lines.value(0).name; };
  return {
      {"merge by the tombstone-safe rule", "Purchase", "p1", 1,
       seedWith(&LocalDatabase::purchases, purchase("p1", kTheirs, 10)),
       [](LocalStorageService& s) {
         QList<Purchase> rows{purchase("p1", kOurs, 11), purchase("p2", kOurs, 11)};
         s.savePurchases(rows);
       },
       readAll(&LocalDatabase::purchases, [](const Purchase& p) { return p.partyName; })},
      {"forced merge of items", "Item", "i1", 1,
       seedWith(&LocalDatabase::items, item("i1", kTheirs, 10)),
       [](LocalStorageService& s) {
         QList<Item> rows{item("i1", kOurs, 11), item("i2", kOurs, 11)};
         // The true asks for the forced merge. Force must not override ownership, so i1 is still
         // refused and i2 written.
         s.saveItems(rows, true);
       },
       readAll(&LocalDatabase::items, [](const Item& i) { return i.name; })},
      {"merge by the newer-only rule", "StockMovement", "m1", 1,
       seedWith(&LocalDatabase::stockMovements, movement("m1", kTheirs, 10)),
       [](LocalStorageService& s) {
         QList<StockMovement> rows{movement("m1", kOurs, 11), movement("m2", kOurs, 11)};
         s.saveStockMovements(rows);
       },
       readAll(&LocalDatabase::stockMovements, [](const StockMovement& m) { return m.note; })},
      {"forced merge of sales", "Sale", "s1", 1,
       seedWith(&LocalDatabase::sales, sale("s1", kTheirs, 10)),
       [](LocalStorageService& s) {
         QList<Sale> rows{sale("s1", kOurs, 11), sale("s2", kOurs, 11)};
         s.saveSales(rows, true);
       },
       readAll(&LocalDatabase::sales, saleText)},
      {"merge of customer prices", "CustomerItemPrice", "c1", 1,
       seedWith(&LocalDatabase::customerItemPrices, price("c1", kTheirs, 10)),
       [](LocalStorageService& s) {
         QList<CustomerItemPrice> rows{price("c1", kOurs, 11), price("c2", kOurs, 11)};
         s.saveCustomerItemPrices(rows);
       },
       readAll(&LocalDatabase::customerItemPrices,
               [](const CustomerItemPrice& p) { return p.itemName; })},
      {"merge of edit histories", "ItemEditHistory", "e1", 1,
       seedWith(&LocalDatabase::itemEditHistorys, edit("e1", kTheirs)),
       [](LocalStorageService& s) {
         QList<ItemEditHistory> rows{edit("e1", kOurs), edit("e2", kOurs)};
         s.saveItemEditHistories(rows);
       },
       readAll(&LocalDatabase::itemEditHistorys,
               [](const ItemEditHistory& e) { return e.itemName; })},
      {"merge of customer payments", "CustomerPaymentEntry", "pay1", 1,
       seedWith(&LocalDatabase::customerPaymentEntrys,
                CustomerPaymentEntry{.paymentId = "pay1", .customerName = kTheirs}),
       [](LocalStorageService& s) {
         // Payments go in as CustomerPayment but are stored as CustomerPaymentEntry, which is the
         // kind the log line must name.
         s.saveCustomerPayments({CustomerPayment{.customerName = kOurs, .paymentId = "pay1"},
                                 CustomerPayment{.customerName = kOurs, .paymentId = "pay2"}});
       },
       readAll(&LocalDatabase::customerPaymentEntrys,
               [](const CustomerPaymentEntry& e) { return e.customerName; })},
      {"upsert of one item", "Item", "i1", 0,
       seedWith(&LocalDatabase::items, item("i1", kTheirs, 10)),
       [](LocalStorageService& s) {
         // The single row has a taken key, so nothing at all may appear under owner-a.
         Item row = item("i1", kOurs, 11);
         s.upsertItem(row);
       },
       readAll(&LocalDatabase::items, [](const Item& i) { return i.name; })},
      {"upsert of one sale", "Sale", "s1", 0,
       seedWith(&LocalDatabase::sales, sale("s1", kTheirs, 10)),
       [](LocalStorageService& s) {
         Sale row = sale("s1", kOurs, 11);
         s.upsertSale(row);
       },
       readAll(&LocalDatabase::sales, saleText)},
      {"upsert of one customer payment", "CustomerPaymentEntry", "pay1", 0,
       seedWith(&LocalDatabase::customerPaymentEntrys,
                CustomerPaymentEntry{.paymentId = "pay1", .customerName = kTheirs}),
       [](LocalStorageService& s) {
         s.upsertCustomerPaymentEntry(CustomerPayment{.customerName = kOurs, .paymentId = "pay1"});
       },
       readAll(&LocalDatabase::customerPaymentEntrys,
               [](const CustomerPaymentEntry& e) { return e.customerName; })},
      {"list upsert of sales", "Sale", "s1", 1,
       seedWith(&LocalDatabase::sales, sale("s1", kTheirs, 10)),
       [](LocalStorageService& s) {
         QList<Sale> rows{sale("s1", kOurs, 11), sale("s2", kOurs, 11)};
         s.upsertSales(rows);
       },
       readAll(&LocalDatabase::sales, saleText)},
      {"list upsert of customer prices", "CustomerItemPrice", "c1", 1,
       seedWith(&LocalDatabase::customerItemPrices, price("c1", kTheirs, 10)),
       [](LocalStorageService& s) {
         QList<CustomerItemPrice> rows{price("c1", kOurs, 11), price("c2", kOurs, 11)};
         s.upsertCustomerItemPrices(rows);
       },
       readAll(&LocalDatabase::customerItemPrices,
               [](const CustomerItemPrice& p) { return p.itemName; })},
      {"list upsert of factory expenses", "FactoryExpense", "f1", 1,
       seedWith(&LocalDatabase::factoryExpenses, expense("f1", kTheirs)),
       [](LocalStorageService& s) {
         QList<FactoryExpense> rows{expense("f1", kOurs), expense("f2", kOurs)};
         s.upsertFactoryExpenses(rows);
       },
       readAll(&LocalDatabase::factoryExpenses, expenseText)},
  };
}

class OwnerConflictsTest : public StoreTest {};

TEST_F(OwnerConflictsTest, AnotherOwnersRowIsSkippedAndLoggedWhileTheRestIsWritten) {
  for (const ConflictCase& c : conflictCases()) {
    // Keys recur between cases, s1 in three of them and i1 in two, so rows left from an earlier
    // round would spoil both the snapshot and the counts.
    resetStore();
    c.seed(db());
    // Taken after the seed and before the write, this is the exact state owner-b must still have
    // afterwards.
    const QStringList before = c.stored(db());
    scope(QStringLiteral("owner-a"));
    // The caught lines are shared by all rounds. Without clearing, a line about Sale s1 from one
    // case could pass a later case that logged nothing.
    LogCatcher::lines().clear();
    {
      // The inner block ends the catcher right after the write, so the checks below run without
      // it; the lines stay readable through the static accessor.
      LogCatcher catcher;
      c.write(store());
    }
    const QStringList after = c.stored(db());
    // Owner-b's row is exactly as it was; the free key of a list operation is written.
    EXPECT_EQ(after.filter(QStringLiteral("owner-b/")), before) << c.operation;
    EXPECT_EQ(after.filter(QStringLiteral("owner-a/")).size(), c.ownRowsWritten) << c.operation;
    // Kind and key must stand in the same line. Two lines with one of them each would not tell
    // which row was skipped.
    const bool logged = std::any_of(
        LogCatcher::lines().begin(), LogCatcher::lines().end(),
        [&](const QString& line) { return line.contains(c.kind) && line.contains(c.key); });
    EXPECT_TRUE(logged) << c.operation << ": "
                        << LogCatcher::lines().join(QLatin1Char('\n')).toStdString();
  }
}

}  // namespace
