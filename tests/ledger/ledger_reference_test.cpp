// The fast ledger against a plain one written from its rules step by step, on a seeded random
// book of a few thousand records: every field of every movement, in the same order.
#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "ledger/ledger_fixtures.h"
#include "services/inventory_ledger_service.h"

using namespace ledger_fixtures;

namespace {

// Used to match items across records. The movements themselves keep their case and are only
// trimmed, so this key must not replace itemName.
QString key(const QString& name) { return name.trimmed().toLower(); }

// The rules as written: collect from the six sources, sort newest first, walk each item's
// movements oldest first for its balance, and sort newest first again.
QList<InventoryMovement> referenceLedger(const Books& b) {
  // An item counts as tracked as soon as one batch that is not deleted names it, whatever the
  // source or quantity of that batch. Its Item record and its upward edits are then left out
  // below, while downward edits still count.
  QSet<QString> tracked;
  for (const StockBatch& batch : b.batches) {
    if (!batch.deleted && !key(batch.productName).isEmpty()) tracked.insert(key(batch.productName));
  }
  QList<InventoryMovement> all;
  for (const Purchase& p : b.purchases) {
    if (p.deleted) continue;
    for (const PurchaseLine& l : p.lines) {
      if (!l.isSaved || l.deleted || l.quantity <= 0) continue;
      // The name is trimmed but keeps its case. A line that is not synced still becomes a
      // movement; affectsInventory then keeps it out of the balance.
      all.append({.itemName = l.product.trimmed(),
                  .partyName = p.partyName.trimmed(),
                  .quantity = l.quantity,
                  .amount = l.price * l.quantity,
                  .unit = l.category.trimmed(),
                  .salePrice = l.salePrice,
                  .date = l.dateTime,
                  .type = MovementType::inwards,
                  .refNumber = QString::number(p.receiptNo),
                  .refType = "purchase",
                  .purchaseId = p.purchaseId,
                  .lineId = l.lineId,
                  .affectsInventory = l.syncedToInventory});
    }
  }
  for (const Sale& s : b.sales) {
    if (s.deleted) continue;
    for (const SaleLine& l : s.lines) {
      if (!l.isSaved || l.deleted || l.quantity <= 0) continue;
      all.append({.itemName = l.itemName.trimmed(),
                  .partyName = s.customerName.trimmed(),
                  .quantity = l.quantity,
                  .amount = l.rate * l.quantity,
                  .date = l.dateTime,
                  .type = MovementType::outwards,
                  .refNumber = QString::number(s.receiptNo),
                  .refType = "sale"});
    }
  }
  // Batches from other sources, such as purchases, give no movement here; they have only marked
  // their item as tracked above.
  QList<StockBatch> entries;
  for (const StockBatch& batch : b.batches) {
    const bool entry = batch.sourceType == StockSourceType::manualAdd ||
                       batch.sourceType == StockSourceType::adjustment;
    if (!batch.deleted && entry && batch.totalQuantity > 0) entries.append(batch);
  }
  // Oldest first, so that the opening entry found below is the earliest by date and not the first
  // in the list. The sort is stable: batches of equal date keep their list order.
  std::stable_sort(entries.begin(), entries.end(), [](const StockBatch& x, const StockBatch& y) {
    return x.createdAt < y.createdAt;
  });
  QSet<QString> seen;
  for (const StockBatch& batch : entries) {
    // The first manual add of an item is its direct entry, and later ones are adjustments. With
    // manual adds of "Rice" on day 1 and " rice" on day 3, the first is "direct" and the second
    // "adjustment". A batch of type adjustment does not use up the opening, as it is not put into
    // seen.
    const bool opening =
        batch.sourceType == StockSourceType::manualAdd && !seen.contains(key(batch.productName));
    if (batch.sourceType == StockSourceType::manualAdd) seen.insert(key(batch.productName));
    all.append({.itemName = batch.productName.trimmed(),
                .partyName = opening ? "Direct Entry" : "Stock Adjustment",
                .quantity = batch.totalQuantity,
                .amount = batch.costPrice * batch.totalQuantity,
                .unit = batch.category.trimmed(),
                .date = batch.createdAt,
                .refNumber = "-",
                .refType = opening ? "direct" : "adjustment"});
  }
  for (const Item& i : b.items) {
    // An item that came from a purchase is skipped, and so is a tracked one, since its batches are
    // already in the list.
    if (i.deleted || i.quantity <= 0 || !i.sourcePurchaseId.isEmpty()) continue;
    if (tracked.contains(key(i.name))) continue;
    all.append({.itemName = i.name.trimmed(),
                .partyName = "Direct Entry",
                .quantity = i.quantity,
                .amount = i.price * i.quantity,
                .unit = i.category.trimmed(),
                .date = i.createdAt,
                .refNumber = "-",
                .refType = "direct"});
  }
  for (const ItemEditHistory& e : b.edits) {
    // The sign gives the direction and the size gives the quantity: 10 to 7 is 3 outwards, 10 to
    // 12 is 2 inwards, and an edit that changes nothing is dropped. No amount is set.
    const double change = e.newQuantity - e.previousQuantity;
    if (change == 0 || (change > 0 && tracked.contains(key(e.itemName)))) continue;
    all.append({.itemName = e.itemName.trimmed(),
                .partyName = "Stock Adjustment",
                .quantity = std::abs(change),
                .date = e.editedAt,
                .type = change > 0 ? MovementType::inwards : MovementType::outwards,
                .refNumber = "-",
                .refType = "adjustment"});
  }
  for (const FactoryExpense& e : b.expenses) {
    if (e.deleted) continue;
    for (const ExpenseLine& l : e.lines) {
      // An expense enters the ledger only if it names a purchase. Whether that purchase is deleted
      // or exists at all is not checked.
      if (!l.isSaved || l.deleted || l.linkedPurchaseId.isEmpty()) continue;
      // The quantity is left out and affectsInventory is false, so the expense stands among the
      // movements of its item without moving the balance.
      all.append({.itemName = l.linkedPurchaseProduct.trimmed(),
                  .partyName = "Expense: " + l.name.trimmed(),
                  .amount = l.amount(),
                  .date = l.dateTime,
                  .refNumber = e.factoryExpenseId,
                  .refType = "expense",
                  .purchaseId = l.linkedPurchaseId,
                  .lineId = l.linkedPurchaseLineId,
                  .affectsInventory = false});
    }
  }
  // The comparison is strict, so with the stable sorts movements of equal date keep the order in
  // which they came.
  const auto newestFirst = [](const InventoryMovement& x, const InventoryMovement& y) {
    return x.date > y.date;
  };
  std::stable_sort(all.begin(), all.end(), newestFirst);
  // QHash has no dependable order of its own, so the names are also listed in the order they are
  // first met.
  QStringList groupOrder;
  QHash<QString, QList<InventoryMovement>> groups;
  for (const InventoryMovement& m : all) {
    // Groups go by the trimmed name with its case, not by key(): "Rice" and "rice" run separate
    // balances here even though they share the tracked check.
    if (!groups.contains(m.itemName)) groupOrder.append(m.itemName);
    groups[m.itemName].append(m);
  }
  QList<InventoryMovement> result;
  for (const QString& name : groupOrder) {
    QList<InventoryMovement> group = groups.value(name);
    // The balance has to be summed from the oldest movement on. In of 10, then out of 4, gives 10
    // and 6; walking newest first would give -4 and 6.
    std::stable_sort(
        group.begin(), group.end(),
        [](const InventoryMovement& x, const InventoryMovement& y) { return x.date < y.date; });
    double balance = 0;
    for (InventoryMovement& m : group) {
      // Skipped movements keep an empty runningBalance, which everything() prints as "none" and
      // not as 0.
      if (!m.affectsInventory) continue;
      balance += m.type == MovementType::inwards ? m.quantity : -m.quantity;
      m.runningBalance = balance;
    }
    result.append(group);
  }
  // The groups were appended one after another, each oldest first, so the dates must be put in
  // order again across all items.
  std::stable_sort(result.begin(), result.end(), newestFirst);
  return result;
}

// Every field, so that a movement built from the wrong record or line cannot pass.
QString everything(const InventoryMovement& m) {
  // Numbers go through num(), so sums that differ beyond the twelfth digit still match, while
  // dates are compared to the microsecond.
  return QStringList{m.itemName,
                     m.partyName,
                     num(m.quantity),
                     num(m.amount),
                     m.unit,
                     num(m.salePrice),
                     QString::number(m.date.microsecondsSinceEpoch()),
                     movementTypeName(m.type),
                     m.refNumber,
                     m.refType,
                     m.runningBalance ? num(*m.runningBalance) : QStringLiteral("none"),
                     m.purchaseId,
                     m.lineId,
                     m.affectsInventory ? QStringLiteral("affects") : QStringLiteral("apart")}
      .join(QLatin1Char('|'));
}

// Names that differ by case and by blanks, deleted and unsaved records, purchases kept out of
// stock, batch-tracked items, edits both ways and linked expenses. Every record has its own
// second, so the order does not depend on how equal dates are broken.
Books randomBook(unsigned seed) {
  // The book of a seed can differ between toolchains: std::shuffle is not fixed by the standard,
  // and function arguments that draw numbers may be evaluated in any order. Tests should compare
  // two results from the same book and not expect exact contents.
  std::mt19937 random(seed);
  const DateTime start = DateTime::local(2024, 1, 1);
  // The shuffled slots give dates without repeats. The loops below use 40 + 1800 + 2700 + 600 +
  // 180 = 5320 of them; if larger loops used up all 20000, at() would throw.
  std::vector<int> seconds(20000);
  std::iota(seconds.begin(), seconds.end(), 0);
  std::shuffle(seconds.begin(), seconds.end(), random);
  size_t nextSecond = 0;
  const auto date = [&] { return start.addSeconds(seconds.at(nextSecond++) * 7); };
  // Callers append a digit, so an outer blank can become an inner one: " Rice " with 2 trims to
  // "Rice 2", which is another item than "Rice2", while "RICE2" and "rice2" differ by case alone.
  const QStringList names = {"Rice", "rice", " Rice ", "RICE", "Sugar", "Oil", "Salt ", "Tea"};
  const auto name = [&] { return names[static_cast<qsizetype>(random() % names.size())]; };
  const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  Books b;
  for (int i = 0; i < 40; ++i) {
    Item it = item(name() + QString::number(i % 5), 1.0 + random() % 9, 3, date(),
                   chance(20) ? QStringLiteral("P%1").arg(i) : QString());
    it.deleted = chance(10);
    b.items.append(it);
  }
  for (int p = 0; p < 600; ++p) {
    QList<PurchaseLine> lines;
    for (int l = 0; l < 3; ++l) {
      // Quantities are whole numbers from 1 to 20, so the balances are exact and do not depend on
      // rounding.
      PurchaseLine line = purchaseLine(name() + QString::number(p % 5), 1.0 + random() % 20, 2.5,
                                       !chance(20), date(), QStringLiteral("L%1-%2").arg(p).arg(l));
      // The builder does not set a sale price. A value other than the default shows whether the
      // ledger carries it over.
      line.salePrice = 4;
      line.isSaved = !chance(5);
      line.deleted = chance(5);
      lines.append(line);
    }
    // The leading blank checks that the party is trimmed.
    Purchase doc = purchase(QStringLiteral(" Party %1").arg(p % 7), lines, 1000 + p,
                            QStringLiteral("P%1").arg(p));
    doc.deleted = chance(5);
    b.purchases.append(doc);
  }
  for (int s = 0; s < 900; ++s) {
    QList<SaleLine> lines;
    for (int l = 0; l < 3; ++l) {
      SaleLine line = saleLine(name() + QString::number(s % 5), 1.0 + random() % 6, 5, date());
      line.isSaved = !chance(5);
      line.deleted = chance(5);
      lines.append(line);
    }
    Sale doc = sale(QStringLiteral("Customer %1").arg(s % 11), lines, 5000 + s);
    doc.deleted = chance(5);
    b.sales.append(doc);
  }
  for (int i = 0; i < 300; ++i) {
    // The second draw is made only if the first fails, which gives about 40% manual adds, 30%
    // adjustments and 30% purchases.
    const StockSourceType type = chance(40)   ? StockSourceType::manualAdd
                                 : chance(50) ? StockSourceType::adjustment
                                              : StockSourceType::purchase;
    // Batches use the digits 0 to 2, the other records 0 to 4. Items ending in 3 or 4 thus have no
    // batch, and both the tracked and the untracked rules are exercised.
    StockBatch bt = batch(name() + QString::number(i % 3), type, 1.0 + random() % 5, 2, date());
    bt.deleted = chance(10);
    b.batches.append(bt);
    // The new quantity runs from 7 to 13 against 10, so edits go both ways and about one in seven
    // changes nothing.
    b.edits.append(edit(name() + QString::number(i % 5), 10,
                        10.0 + static_cast<int>(random() % 7) - 3, date()));
  }
  for (int e = 0; e < 60; ++e) {
    QList<ExpenseLine> lines;
    for (int l = 0; l < 3; ++l) {
      // The purchases must be filled before this loop. The one picked may be deleted or its first
      // line unsaved, which leaves some expenses without a purchase movement to join.
      const Purchase& p = b.purchases[static_cast<qsizetype>(random() % b.purchases.size())];
      ExpenseLine line = expenseLine("Freight", 15, chance(80) ? p.purchaseId : QString(),
                                     p.lines[0].lineId, date());
      // Replaces the "Rice" set by the builder, so that the expense falls under the item it was
      // paid for.
      line.linkedPurchaseProduct = p.lines[0].product;
      line.deleted = chance(5);
      lines.append(line);
    }
    FactoryExpense doc = expense(lines, QStringLiteral("E%1").arg(e));
    doc.deleted = chance(5);
    b.expenses.append(doc);
  }
  return b;
}

TEST(LedgerReference, RandomBooksGiveTheMovementsOfThePlainReading) {
  for (unsigned seed : {1u, 7u, 42u}) {
    const Books b = randomBook(seed);
    const QList<InventoryMovement> ledger = LedgerService::instance().generateLedger(
        b.expenses, b.edits, b.items, b.purchases, b.sales, b.batches);
    const QList<InventoryMovement> expected = referenceLedger(b);
    // Guards the test itself: if a change to the book left few movements, the comparison would
    // pass while checking little.
    ASSERT_GT(expected.size(), 3000) << "seed " << seed;
    ASSERT_EQ(ledger.size(), expected.size()) << "seed " << seed;
    for (qsizetype i = 0; i < ledger.size(); ++i) {
      // Stops at the first difference, since one wrong balance would usually repeat through the
      // later movements of that item.
      ASSERT_EQ(everything(ledger[i]), everything(expected[i]))
          << "seed " << seed << ", movement " << i;
    }
  }
}

// Every field a display row shows or refers to.
QString everything(const LedgerDisplayRow& row) {
  QStringList fields{row.itemName,
                     row.partyName,
                     num(row.quantity),
                     num(row.amount),
                     num(row.inventoryQuantity),
                     num(row.inventoryAmount),
                     QString::number(row.firstDate.microsecondsSinceEpoch()),
                     QString::number(row.lastDate.microsecondsSinceEpoch()),
                     movementTypeName(row.type),
                     QString::number(row.entryCount),
                     row.affectsInventory ? QStringLiteral("affects") : QStringLiteral("apart"),
                     row.notAddedToInventory ? QStringLiteral("not added") : QStringLiteral("-"),
                     row.refType,
                     row.movement ? everything(*row.movement) : QStringLiteral("merged")};
  // The expenses are added in their stored order, so a row with the right expenses in another
  // order fails too.
  for (const InventoryMovement& expense : row.linkedExpenses) fields.append(everything(expense));
  fields.append(row.expenseNames);
  return fields.join(QLatin1Char('#'));
}

QString everything(const LedgerDisplaySummary& s) {
  return QStringList{num(s.inwardQuantity),
                     num(s.outwardQuantity),
                     num(s.inwardAmount),
                     num(s.outwardAmount),
                     num(s.notAddedQuantity),
                     num(s.notAddedAmount),
                     QString::number(s.inwardEntries),
                     QString::number(s.outwardEntries),
                     QString::number(s.notAddedEntries)}
      .join(QLatin1Char('|'));
}

// The ledger page reads detail rows from a plan over the ledger, built one at a time as they
// are read, and its totals without building them: they must equal the rows and totals built
// from the filtered movements, whatever the filters leave of a purchase and its expenses.
TEST(LedgerReference, PlannedDetailRowsEqualTheBuiltRows) {
  const LedgerService& service = LedgerService::instance();
  const Books b = randomBook(7);
  const QList<InventoryMovement> ledger =
      service.generateLedger(b.expenses, b.edits, b.items, b.purchases, b.sales, b.batches);
  // An empty optional means that the filter is off. The cases below give values by position, so
  // the field order matters.
  struct Filters {
    const char* name;
    std::optional<DateTime> from;
    std::optional<QString> item;
    std::optional<QString> party;
    std::optional<DateTime> to;
    std::optional<MovementType> type;
  };
  // Made once from the whole ledger and used for each filter case, so a plan must still cope when
  // a linked purchase or expense has been filtered out.
  const LedgerExpenseLinks links = service.linkExpenses(ledger);
  const DateTime start = DateTime::local(2024, 1, 1);
  const std::vector<Filters> cases = {
      {"nothing"},
      {"purchases", {}, {}, {}, {}, MovementType::inwards},
      {"sales", {}, {}, {}, {}, MovementType::outwards},
      {"item", {}, QStringLiteral("rice"), {}, {}, {}},
      {"item untrimmed", {}, QStringLiteral(" Rice "), {}, {}, {}},
      {"item narrower", {}, QStringLiteral("rice2"), {}, {}, {}},
      {"party keeps purchases, not their expenses", {}, {}, QStringLiteral("party 3"), {}, {}},
      {"party keeps expenses alone", {}, {}, QStringLiteral("expense"), {}, {}},
      {"days", start.addDays(2), {}, {}, start.addDays(9), {}},
      {"all at once", start.addDays(1), QStringLiteral("r"), QStringLiteral("a"), start.addDays(12),
       MovementType::inwards},
      {"none left", {}, QStringLiteral("zz"), {}, {}, {}},
  };
  for (const Filters& f : cases) {
    // The same filters run twice: once giving the movements themselves, from which rows are built,
    // and once giving positions in the full ledger, from which rows are planned.
    const QList<InventoryMovement> kept =
        service.filterMovements(f.from, f.item, ledger, f.party, f.to, f.type);
    const QList<LedgerDisplayRow> built = service.buildDisplayRows(kept, LedgerViewMode::detail);
    const std::vector<qsizetype> positions =
        service.filterPositions(f.from, f.item, ledger, f.party, f.to, f.type);
    ASSERT_EQ(qsizetype(positions.size()), kept.size()) << f.name;
    // Planned by looking each line up, and from the ledger's links.
    for (const LedgerExpenseLinks* given :
         {static_cast<const LedgerExpenseLinks*>(nullptr), &links}) {
      // The plan refers to the ledger by position, so detailRow and calculateDetailSummary must
      // get the same ledger in the same order as was planned.
      const LedgerDetailPlan plan = service.planDetailRows(ledger, &positions, given);
      ASSERT_EQ(plan.rowCount(), built.size()) << f.name;
      for (qsizetype row = 0; row < built.size(); ++row) {
        ASSERT_EQ(everything(service.detailRow(ledger, plan, row)), everything(built[row]))
            << f.name << ", row " << row << (given ? ", linked" : "");
      }
      // These totals come from the ledger and the plan, without the rows read in the loop above.
      // With no rows left, both sides must still agree.
      EXPECT_EQ(everything(service.calculateDetailSummary(ledger, plan)),
                everything(service.calculateDisplaySummary(built)))
          << f.name;
    }
  }
  // A null position list plans the whole ledger. The check makes sure that folded expenses really
  // occur, as otherwise the comparisons above would say nothing about them.
  EXPECT_GT(service.planDetailRows(ledger, nullptr).expensePositions.size(), 50u)
      << "the book links expenses to purchase rows";

  // Movements out of date order (as a caller may pass them) are ordered as the built rows are.
  QList<InventoryMovement> shuffled = ledger.mid(0, 2000);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  const QList<LedgerDisplayRow> built = service.buildDisplayRows(shuffled, LedgerViewMode::detail);
  // Built rows and plan start from the same shuffled list; no links are given, since those above
  // hold for the ledger in its own order.
  const LedgerDetailPlan plan = service.planDetailRows(shuffled, nullptr);
  ASSERT_EQ(plan.rowCount(), built.size());
  for (qsizetype row = 0; row < built.size(); ++row) {
    ASSERT_EQ(everything(service.detailRow(shuffled, plan, row)), everything(built[row]))
        << "shuffled, row " << row;
  }
}

}  // namespace
