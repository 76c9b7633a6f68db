// The ledger page's kept pipeline: after every kind of write the kept ledger equals a fresh
// one, nothing is computed again without a write, and the stock rows filtered afterwards equal
// the engine's own filtering.
#include "viewmodels/ledger_view.h"
#include "inventory/inventory_screens_fixture.h"
#include "ledger/ledger_fixtures.h"
#include "services/inventory_ledger_service.h"

namespace {

// Sets a long-lived LedgerView against the engine run anew on the same state, so any step at which
// the view keeps something outdated shows as a difference.
class LedgerViewTest : public InventoryScreensTest {
 protected:
  void SetUp() override {
    InventoryScreensTest::SetUp();
    grant({"parties.create", "parties.update", "expenses.create", "purchases.update",
           "purchases.delete"});
  }
  // The reference result: the engine reads the whole state on each call and nothing is kept
  // between calls. It uses the engine's default source for purchase stock.
  QList<InventoryMovement> fresh() {
    return LedgerService::instance().generateLedger(
        state().factoryExpenses(), state().itemEditHistory(), state().items(), state().purchases(),
        state().sales(), state().stockBatches());
  }
  // Skips deleted items, which may still carry the name, and returns an empty id when none
  // matches. The lookup happens when the write runs, since the item does not exist while the table
  // is being set up.
  QString itemId(const QString& name) {
    for (const Item& item : state().items()) {
      if (item.name == name && !item.deleted) return item.itemId;
    }
    return {};
  }
};

// Runs a chain of writes against one view. The order matters: later steps edit, rename or delete
// what earlier ones created, so a step cannot be moved or dropped without checking those after it.
TEST_F(LedgerViewTest, KeptLedgerFollowsEveryKindOfWrite) {
  LedgerView view(state());
  const DateTime day = clock.current;
  state().addParty(QStringLiteral("Hamid Traders"), QStringLiteral("0300"));
  QString partyId;
  // Keeps the id of the last party listed, which the purchase refers to and the rename step
  // changes.
  for (const Party& party : state().parties()) partyId = party.partyId;
  const Customer ali = customer(QStringLiteral("Ali"));

  // The lambdas capture by reference and run in the loop below, so each one sees the state as the
  // writes before it left it.
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"item created",
       [&] {
         Item rice;
         rice.name = QStringLiteral("Rice");
         rice.category = QStringLiteral("Bag");
         rice.quantity = 10;
         rice.price = 100;
         state().createManualItem(rice);
       }},
      {"item edited",
       [&] {
         // A copy of the held item, so changing its quantity from 10 to 14 does nothing until
         // updateManualItem hands it back. The dereference relies on the step before having
         // created Rice.
         Item rice = *heldItem(QStringLiteral("Rice"));
         rice.quantity = 14;
         state().updateManualItem(rice);
       }},
      {"purchase with stock",
       [&] {
         // Saved, synced and with a quantity above zero: the engine needs these for the line to
         // count as stock coming in.
         PurchaseLine line(PurchaseLineFields{.lineId = QStringLiteral("l1"),
                                              .product = QStringLiteral("Sugar"),
                                              .category = QStringLiteral("Bag"),
                                              .quantity = 20,
                                              .price = 90,
                                              .addToInventory = true,
                                              .isSaved = true,
                                              .syncedToInventory = true,
                                              .dateTime = day});
         // The purchase document and the stock it fills are two separate writes. Made in one step,
         // they must still cost a single ledger build, because the counter is checked after both.
         state().addPurchase(Purchase{.purchaseId = QStringLiteral("pur-1"),
                                      .receiptNo = 7,
                                      .date = day,
                                      .partyName = QStringLiteral("Hamid Traders"),
                                      .partyId = partyId,
                                      .lines = {line}});
         state().addOrUpdateItemFromPurchase(line.category, day, line.lineId, line.product, 90,
                                             QStringLiteral("pur-1"), 20, std::nullopt);
       }},
      {"sale", [&] { sell(ali, QStringLiteral("Sugar"), 5, 120, 1, day.addSeconds(60)); }},
      {"sale deleted", [&] { state().deleteSale(QStringLiteral("sale-1")); }},
      {"expense line linked to the purchase",
       [&] {
         // The purchase and line ids tie the expense to the Sugar purchase above. An expense line
         // without them brings no movement, and the step would then fail the check that each such
         // write shows in the ledger.
         FactoryExpense expense = ledger_fixtures::expense(
             {ledger_fixtures::expenseLine(QStringLiteral("Freight"), 30, QStringLiteral("pur-1"),
                                           QStringLiteral("l1"), day.addSeconds(90))},
             QStringLiteral("exp-1"));
         expense.lines[0].linkedPurchaseProduct = QStringLiteral("Sugar");
         state().addFactoryExpense(expense);
       }},
      {"party renamed",
       [&] {
         // The purchase was stored under the old name, yet its movement must now differ, so the
         // rename has to reach the ledger.
         state().updateParty(partyId, QStringLiteral("Hamid & Sons"), QStringLiteral("0300"));
       }},
      {"second sale", [&] { sell(ali, QStringLiteral("Rice"), 2, 110, 2, day.addSeconds(120)); }},
      {"customer renamed",
       [&] {
         // Depends on the second sale. The first one is deleted by now, so without the sale of
         // Rice no movement would carry this customer's name and the ledger would stay the same.
         state().updateCustomer(ali.customerId, QStringLiteral("Ali Raza"), QStringLiteral("0300"));
       }},
      {"purchase row's stock removed",
       [&] {
         state().subtractOrRemoveItemFromPurchase(QStringLiteral("Sugar"), QStringLiteral("pur-1"),
                                                  QStringLiteral("l1"), 20);
       }},
      {"sale merged by a sync",
       [&] {
         // Imitates a sync: the sale is changed in the store behind the state's back, and the
         // state is told afterwards which row to read again.
         store().setScope(kOwner);
         Sale merged;
         // Starts from the sale as held, so the customer's name is the one thing that differs
         // after the merge.
         for (const Sale& sale : state().sales()) {
           if (sale.saleId == QStringLiteral("sale-2")) merged = sale;
         }
         merged.customerName = QStringLiteral("Ali from another device");
         store().upsertSale(merged);
         // Names the table and the id of the changed row. Without this the state would go on
         // holding the sale as it was before the merge.
         MergedKeys keys;
         keys.add(QStringLiteral("sales"), merged.saleId);
         state().refreshRowsFromStore(keys);
       }},
      {"item deleted", [&] { state().deleteItem(itemId(QStringLiteral("Rice"))); }},
  };
  // The starting point for the first step; from then on each step is compared with the one before
  // it.
  QStringList before = ledger_fixtures::describeAll(view.ledger());
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    // Taken before the write, so a build set off by the write itself would be counted as well as
    // one set off by reading.
    const int builds = view.ledgerBuilds();
    ASSERT_NO_THROW(write());
    const QStringList kept = ledger_fixtures::describeAll(view.ledger());
    // Catches a write that the view failed to notice, or one after which it refreshed too little.
    EXPECT_EQ(kept, ledger_fixtures::describeAll(fresh()));
    // Taking a purchase row's stock back changes the stock, not the purchase's own movement.
    if (QLatin1String(name) != QLatin1String("purchase row's stock removed")) {
      EXPECT_NE(kept, before) << "the write should show in the ledger";
    }
    // Exactly one more: no new build would mean an outdated ledger, two would mean wasted work.
    EXPECT_EQ(view.ledgerBuilds(), builds + 1);
    // Read again with no write in between: nothing is computed again.
    view.ledger();
    EXPECT_EQ(view.ledgerBuilds(), builds + 1);
    before = kept;
  }
}

// Tells the two counters apart: a changed filter or mode makes new rows, while the ledger beneath
// them is computed once.
TEST_F(LedgerViewTest, FilterOrModeChangesRedoOnlyTheRows) {
  buy(QStringLiteral("Hamid"), QStringLiteral("Rice"), 20, 90, QStringLiteral("l1"),
      clock.current.addDays(-1));
  LedgerView view(state());
  LedgerFilters filters;
  // A reference into the view, so its rows are checked at once, before the next display() call can
  // replace them.
  const auto& all = view.display(filters, LedgerViewMode::detail);
  EXPECT_EQ(all.rows.size(), 1);
  filters.itemText = QStringLiteral("x");
  EXPECT_TRUE(view.display(filters, LedgerViewMode::detail).rows.isEmpty());
  EXPECT_EQ(view.display(filters, LedgerViewMode::summary).rows.size(), 0);
  EXPECT_EQ(view.ledgerBuilds(), 1);
  // Three different requests: no text in detail, "x" in detail and "x" in summary. The fourth call
  // repeats the last one and must leave the counter at 3.
  EXPECT_EQ(view.displayBuilds(), 3);
  view.display(filters, LedgerViewMode::summary);
  EXPECT_EQ(view.displayBuilds(), 3) << "the same filters and mode are kept";
}

// The view builds the stock rows for a period once and filters them later; the engine filters
// while it builds. Both must give the same rows, in the same order and with the same numbers.
TEST_F(LedgerViewTest, StockRowsFilteredAfterwardsEqualTheEnginesFiltering) {
  const DateTime day = clock.current;
  for (const char* name : {"Rice", "Brown Rice", "rice flour", "Sugar", "Oil"}) {
    buy(QStringLiteral("Hamid"), QString::fromLatin1(name), 10, 5,
        QStringLiteral("l-") + QString::fromLatin1(name), day.addDays(-1));
  }
  LedgerView view(state());
  for (const QString filter : {"", "  RICE ", "rice", "ric", "Sugar", "zz", " "}) {
    SCOPED_TRACE(filter.toStdString());
    // Blank text, with or without spaces, means no filter to the engine. Other text is passed on
    // untrimmed, so the view has to treat "  RICE " just as the engine does.
    const std::optional<QString> engineFilter =
        filter.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(filter);
    // The later date goes first in both calls. The purchases lie one day back, inside the
    // three-day period.
    const QList<StockReportRow> expected = LedgerService::instance().buildStockReportRows(
        state().itemEditHistory(), engineFilter, state().items(), state().purchases(),
        state().sales(), state().stockBatches(), day, day.addDays(-3));
    const QList<StockReportRow> rows = view.stockRows(day, day.addDays(-3), filter);
    // ASSERT, because the loop reads both lists with one index.
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
      // The serial number counts too: rows filtered late must carry the numbers the engine gives
      // to a filtered report.
      EXPECT_EQ(rows[i].serialNumber, expected[i].serialNumber);
      EXPECT_EQ(rows[i].description, expected[i].description);
      EXPECT_EQ(rows[i].opening, expected[i].opening);
      EXPECT_EQ(rows[i].received, expected[i].received);
      EXPECT_EQ(rows[i].closing, expected[i].closing);
    }
  }
  EXPECT_EQ(view.stockBuilds(), 1) << "one period, built once for every filter";
}

// What a card shows of a row, and the movement and expenses it refers to.
QString describeRow(const LedgerDisplayRow& row) {
  // Turns a row into one line of text, so that a failed comparison prints readable differences.
  // Dates are written in microseconds to show even tiny shifts, a row without a movement gives
  // "-", and linked expenses are compared by number alone.
  return QStringList{row.itemLabel(),
                     row.partyName,
                     ledger_fixtures::num(row.quantity),
                     ledger_fixtures::num(row.amount),
                     ledger_fixtures::num(row.inventoryAmount),
                     QString::number(row.entryCount),
                     QString::number(row.firstDate.microsecondsSinceEpoch()),
                     QString::number(row.lastDate.microsecondsSinceEpoch()),
                     row.typeLabel(),
                     row.movement ? ledger_fixtures::describe(*row.movement) : QStringLiteral("-"),
                     QString::number(row.linkedExpenses.size())}
      .join(QLatin1Char('|'));
}

// One view goes through all the steps, so each answer may build on the one kept before. Going from
// "sug" back to "su" is the risky move: rows dropped for the longer text must come back.
TEST_F(LedgerViewTest, EveryStepOfTypingShowsWhatAFreshComputationShows) {
  const DateTime day = clock.current.addDays(-1);
  buy(QStringLiteral("Hamid"), QStringLiteral("Sugar"), 20, 90, QStringLiteral("l1"), day, 7);
  buy(QStringLiteral("Bilal"), QStringLiteral("Rice"), 10, 80, QStringLiteral("l2"),
      day.addSeconds(30), 8);
  // Linked to the Sugar purchase by the ids "pur-l1" and "l1", so there is an expense that can be
  // shown together with its purchase or apart from it.
  FactoryExpense freight = ledger_fixtures::expense(
      {ledger_fixtures::expenseLine(QStringLiteral("Freight"), 30, QStringLiteral("pur-l1"),
                                    QStringLiteral("l1"), day.addSeconds(90))},
      QStringLiteral("exp-1"));
  freight.lines[0].linkedPurchaseProduct = QStringLiteral("Sugar");
  state().addFactoryExpense(freight);
  const Customer ali = customer(QStringLiteral("Ali"));
  // The purchases, the expense line and the sales have times of 0, 30, 60, 90 and 120 seconds, all
  // different, so their order never hangs on a tie.
  sell(ali, QStringLiteral("Sugar"), 5, 120, 1, day.addSeconds(60));
  sell(ali, QStringLiteral("Rice"), 2, 110, 2, day.addSeconds(120));

  // An empty type lets both directions through, and detail is the default mode, so a step names
  // just what it changes.
  struct Step {
    const char* name;
    QString item;
    QString party;
    std::optional<MovementType> type;
    LedgerViewMode mode = LedgerViewMode::detail;
  };
  // "Hamid" matches the purchase's party but not the expense's, which reads "Expense: Freight";
  // "freight" does the reverse. The two steps check a purchase and its expense when a filter parts
  // them.
  const std::vector<Step> steps = {
      {"nothing typed", "", ""},
      {"first letter", "s", ""},
      {"extended", "su", ""},
      {"extended again", "sug", ""},
      {"shortened", "su", ""},
      {"cleared", "", ""},
      {"changed", "ri", ""},
      {"party that leaves the purchase without its expense", "", "Hamid"},
      {"party of the expense alone", "", "freight"},
      {"a type", "", "", MovementType::outwards},
      {"summary of a text", "s", "", std::nullopt, LedgerViewMode::summary},
      {"back to detail", "s", ""},
      {"nothing matches", "zz", ""},
  };
  LedgerView view(state());
  const LedgerService& service = LedgerService::instance();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    LedgerFilters filters;
    filters.itemText = step.item;
    filters.partyText = step.party;
    filters.typeFilter = step.type;
    const LedgerView::Display& display = view.display(filters, step.mode);
    const auto textOrNone = [](const QString& text) {
      return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    // Computed from the state again at every step, with no dates given, so nothing the view has
    // kept can leak into the expected rows.
    const QList<LedgerDisplayRow> expected = service.buildDisplayRows(
        service.filterMovements(std::nullopt, textOrNone(step.item), fresh(),
                                textOrNone(step.party), std::nullopt, step.type),
        step.mode);
    QStringList shown;
    // Reads the rows in one go; the loop further down reads them singly with at(). Both ways must
    // agree with the engine.
    for (const LedgerDisplayRow& row : display.rows.toList()) shown.append(describeRow(row));
    QStringList wanted;
    for (const LedgerDisplayRow& row : expected) wanted.append(describeRow(row));
    EXPECT_EQ(shown, wanted);
    // A row read one at a time, as the list reads it, is the same row.
    for (qsizetype row = 0; row < display.rows.size(); ++row) {
      EXPECT_EQ(describeRow(display.rows.at(row)), wanted[row]);
    }
    // The totals are taken from the expected display rows, after filtering and grouping, and not
    // from the whole ledger.
    const LedgerDisplaySummary summary = service.calculateDisplaySummary(expected);
    EXPECT_EQ(display.summary.inwardAmount, summary.inwardAmount);
    EXPECT_EQ(display.summary.outwardAmount, summary.outwardAmount);
    EXPECT_EQ(display.summary.notAddedAmount, summary.notAddedAmount);
    EXPECT_EQ(display.summary.inwardEntries, summary.inwardEntries);
    EXPECT_EQ(display.summary.outwardEntries, summary.outwardEntries);
    EXPECT_EQ(display.summary.inwardQuantity, summary.inwardQuantity);
    EXPECT_EQ(display.summary.outwardQuantity, summary.outwardQuantity);
  }
  // Thirteen steps and no write among them, so the ledger is computed once.
  EXPECT_EQ(view.ledgerBuilds(), 1);
}

}  // namespace
