// The sale form's list: scope, card order, cards interleaved with payments, and the cards
// following the business state's sales; plus the card state's own edit tracking.
#include <gtest/gtest.h>

#include "sales/sales_test_support.h"
#include "viewmodels/sale_form_list.h"

using namespace sales_fixtures;

namespace {

const DateTime kDay = DateTime::local(2026, 3, 1, 10);

// Makes a sale with a single line, one Rice, so the tests vary only the customer, date, receipt
// number and deleted mark.
Sale scoped(const QString& id, std::optional<QString> customerId, DateTime date, qint64 no,
            bool deleted = false) {
  Sale s = sale(id, {line("Rice", 1)}, no, date);
  s.customerId = customerId;
  s.deleted = deleted;
  return s;
}

QStringList ids(const QList<SaleCardHandle>& cards) {
  QStringList out;
  for (const SaleCardHandle& card : cards) out << card->sale.saleId;
  return out;
}

// A missing or blank customer id on a sale belongs to RETAIL and to no other scope. Ids are
// trimmed before they are compared, but case counts: " C1 " matches C1 and "c1" does not.
TEST(SaleFormScope, RetailTakesBlankIdsOthersNeedTheExactId) {
  EXPECT_EQ(scopeCustomerIdFor(QStringLiteral("  ")), QStringLiteral("RETAIL"));
  EXPECT_EQ(scopeCustomerIdFor(QStringLiteral(" C1 ")), QStringLiteral("C1"));
  const std::tuple<const char*, std::optional<QString>, bool> cases[] = {
      {"RETAIL", std::nullopt, true},
      {"RETAIL", QStringLiteral(" "), true},
      {"RETAIL", QStringLiteral("RETAIL"), true},
      {"RETAIL", QStringLiteral("C1"), false},
      {"C1", QStringLiteral(" C1 "), true},
      {"C1", QStringLiteral("c1"), false},
      {"C1", std::nullopt, false},
  };
  for (const auto& [scope, id, matches] : cases) {
    EXPECT_EQ(matchesScope(QString::fromUtf8(scope), id), matches)
        << scope << " / " << id.value_or("<none>").toStdString();
  }
}

TEST(SaleFormList, CardsNewestFirstAndPaymentsInterleavedByDate) {
  // The date decides first and the receipt number only breaks ties: "old" has the highest number
  // of the scope, 9, yet comes last, while "b" with 4 precedes "a" with 3 on the same day. The two
  // sales with the latest dates are left out, one for its customer and one because it is deleted.
  QList<Sale> sales{scoped("old", "C1", kDay.addDays(-1), 9), scoped("a", "C1", kDay, 3),
                    scoped("b", "C1", kDay, 4), scoped("other", "C2", kDay.addDays(1), 5),
                    scoped("gone", "C1", kDay.addDays(2), 6, true)};
  QStringList order;
  for (const Sale& s : scopeSales(sales, QStringLiteral("C1"))) order << s.saleId;
  EXPECT_EQ(order, (QStringList{"b", "a", "old"}));

  // The first list holds the card dates and the second the payment dates, both newest first. The
  // index of a merged entry counts within its own list, so c1 is the second card and p1 the second
  // payment.
  const QList<SaleListEntryRef> merged =
      mergedEntryOrder({kDay, kDay.addDays(-1)}, {kDay.addDays(1), kDay, kDay.addDays(-2)});
  QStringList shown;
  for (const SaleListEntryRef& e : merged) {
    shown << (e.isPayment ? "p" : "c") + QString::number(e.index);
  }
  EXPECT_EQ(shown, (QStringList{"p0", "c0", "p1", "c1", "p2"}))
      << "later payment above the sale; on equal dates the card first";
}

TEST(SyncCardsWithSource, KeepsUnsavedNewCardsAndFlagsDropsGoneSalesAddsABlankCard) {
  // The two factories differ in the second argument of forSale, which marks a new sale. The sync
  // calls makeCard for a sale without a card and makeBlank when a blank card is due.
  const auto makeCard = [](const Sale& s) {
    return std::make_shared<SaleCardState>(SaleCardState::forSale(s, false, 0, "Bag"));
  };
  // The counter goes into the sale id, so the expected lists tell which call made a blank card.
  int blanks = 0;
  const auto makeBlank = [&] {
    ++blanks;
    return std::make_shared<SaleCardState>(SaleCardState::forSale(
        scoped(QStringLiteral("blank%1").arg(blanks), "C1", kDay, 0), true, 0, "Bag"));
  };

  const Sale kept = scoped("kept", "C1", kDay, 1);
  const Sale dropped = scoped("dropped", "C1", kDay, 2);
  SaleCardHandle keptCard = makeCard(kept);
  keptCard->expanded = true;
  // The stored quantity is 1, so typing 5 makes the row differ from its sale. Writing the field
  // does not update the flag by itself; syncUnsavedFlag has to run after it.
  keptCard->rows[0].qtyText = QStringLiteral("5");
  keptCard->syncUnsavedFlag();
  ASSERT_TRUE(keptCard->hasUnsavedChanges);
  SaleCardHandle newCard = makeBlank();
  SaleCardHandle droppedCard = makeCard(dropped);

  Sale keptChanged = kept;
  keptChanged.lines[0].quantity = 7;
  Sale droppedNow = dropped;
  droppedNow.deleted = true;
  const QList<Sale> source{keptChanged, droppedNow, scoped("fresh", "C1", kDay.addDays(1), 3)};

  // The new card stays on top although no sale in the source matches it. Below it come "fresh",
  // dated a day later, and "kept"; "dropped" goes because its sale is now deleted.
  const QList<SaleCardHandle> next = syncCardsWithSource(
      {keptCard, newCard, droppedCard}, source, QStringLiteral("C1"), true, makeBlank, makeCard);
  EXPECT_EQ(ids(next), (QStringList{"blank1", "fresh", "kept"}));
  EXPECT_EQ(next[2], keptCard) << "the same card object keeps the typing";
  EXPECT_TRUE(keptCard->expanded);
  EXPECT_TRUE(keptCard->hasUnsavedChanges);
  EXPECT_EQ(keptCard->rows[0].qtyText, QStringLiteral("5")) << "unsaved rows are not reloaded";
  // The card takes over the newer sale even while its rows keep the typing, so the stored quantity
  // is 7 and the typed one still 5.
  EXPECT_EQ(keptCard->sale.lines[0].quantity, 7);
  EXPECT_EQ(blanks, 1) << "a new card was still there, so no blank card is added";

  // Once nothing new is left, a blank card comes back; a clean card follows its sale.
  SaleCardHandle cleanCard = makeCard(kept);
  // This card was made from the sale with quantity 1 and has no edits, so its rows are reloaded
  // from the source and show 7.
  const QList<SaleCardHandle> again =
      syncCardsWithSource({cleanCard}, source, QStringLiteral("C1"), true, makeBlank, makeCard);
  EXPECT_EQ(ids(again), (QStringList{"blank2", "fresh", "kept"}));
  EXPECT_EQ(cleanCard->rows[0].qtyText, QStringLiteral("7"));
  EXPECT_TRUE(again[0]->expanded);

  // With the flag false no blank card is added, even though the list starts out empty.
  const QList<SaleCardHandle> viewer =
      syncCardsWithSource({}, source, QStringLiteral("C1"), false, makeBlank, makeCard);
  EXPECT_EQ(ids(viewer), (QStringList{"fresh", "kept"}));
}

// A card made unloaded is, once loaded, the card forSale makes; before that it already tells
// its date, cash/credit, edit mode and the number of rows its folded summary lists.
TEST(SaleCardState, AnUnloadedCardLoadsIntoTheCardForSaleMakes) {
  // A deleted credit line ahead of a cash one tells reading the first line apart from reading the
  // first line still in force; lazy and eager cards must choose alike.
  SaleLine gone = line("Gone", 1, 10, true);
  gone.deleted = true;
  QList<SaleLine> eight;
  for (int i = 0; i < 8; ++i) eight << line(QStringLiteral("Item %1").arg(i), i + 1);
  const struct {
    const char* id;
    QList<SaleLine> lines;
  } cases[] = {
      {"no lines", {}},
      {"only a deleted line", {gone}},
      {"deleted loan line before a cash one", {gone, line("Rice", 2, 250)}},
      {"credit", {line("Rice", 2, 250, true), line("Oil", 1, 99.5, true, 5)}},
      {"nameless line", {line("", 0, 0)}},
      {"eight lines", eight},
      {"a quantity the row shows rounded", {line("Flour", 0.125, 80)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Sale stored = sale(c.id, c.lines, 4, kDay);
    const SaleCardState eager = SaleCardState::forSale(stored, false, 5, "Bag");
    SaleCardState lazy = SaleCardState::unloadedForSale(stored, false, 5, "Bag");
    EXPECT_FALSE(lazy.rowsLoaded);
    EXPECT_TRUE(lazy.rows.isEmpty());
    EXPECT_EQ(lazy.date, eager.date);
    EXPECT_EQ(lazy.isLoan, eager.isLoan);
    EXPECT_EQ(lazy.editing, eager.editing);
    // The rows are still empty here, so the count has to come from the sale itself.
    EXPECT_EQ(lazy.filledRowCount(), eager.filledRowCount());

    lazy.loadOnFirstUse();
    EXPECT_TRUE(lazy.rowsLoaded);
    EXPECT_EQ(lazy.rows, eager.rows);
    EXPECT_EQ(lazy.hasUnsavedChanges, eager.hasUnsavedChanges);
    EXPECT_EQ(lazy.isLoan, eager.isLoan);
    EXPECT_EQ(lazy.loadedSale.saleId, stored.saleId);
    EXPECT_EQ(lazy.filledRowCount(), eager.filledRowCount());
    EXPECT_EQ(lazy.blankRow(), eager.blankRow());

    // Loaded once: what is typed afterwards stays.
    lazy.rows[0].qtyText = QStringLiteral("42");
    lazy.loadOnFirstUse();
    EXPECT_EQ(lazy.rows[0].qtyText, QStringLiteral("42"));
  }
}

TEST(SaleCardState, EditModeUnsavedFlagAndLocalRowRemoval) {
  SaleCardState fresh = SaleCardState::forSale(sale("new", {}), true, 17, "Bag");
  EXPECT_TRUE(fresh.editing);
  EXPECT_FALSE(fresh.isSaved());
  ASSERT_EQ(fresh.rows.size(), 1);
  EXPECT_EQ(fresh.rows[0].taxPercentage, 17);
  // The arguments of locked are the right to create and then the right to update. A new sale looks
  // at the first and a stored one at the second.
  EXPECT_FALSE(fresh.locked(true, false));
  EXPECT_TRUE(fresh.locked(false, true)) << "a new sale needs sales.create";
  fresh.rows[0].itemText = QStringLiteral("Rice");
  // The return value is true when no unsaved edits remain, the opposite of the flag it sets.
  EXPECT_FALSE(fresh.syncUnsavedFlag());
  EXPECT_TRUE(fresh.hasUnsavedChanges);
  fresh.removeRowLocally(0);
  ASSERT_EQ(fresh.rows.size(), 1) << "one blank row stays";
  EXPECT_TRUE(fresh.rows[0].isBlank());
  EXPECT_TRUE(fresh.syncUnsavedFlag()) << "cleared: the page may catch up";

  SaleCardState stored = SaleCardState::forSale(sale("s", {line("Rice", 2, 250)}), false, 0, "");
  EXPECT_FALSE(stored.editing);
  // Both rights are granted, so the lock comes from the card not being in edit mode.
  EXPECT_TRUE(stored.locked(true, true));
  stored.editing = true;
  EXPECT_TRUE(stored.locked(true, false)) << "a stored sale needs sales.update";
  stored.date = stored.date.addDays(1);
  stored.syncUnsavedFlag();
  EXPECT_FALSE(stored.hasUnsavedChanges) << "a date change alone";
  stored.isLoan = true;
  stored.syncUnsavedFlag();
  EXPECT_TRUE(stored.hasUnsavedChanges);
  // Passing true reloads only if the sale has changed since the last load. It has not, so the
  // switch to credit survives; passing false reloads regardless, which brings back cash and clears
  // the unsaved flag.
  stored.loadRowsFromSale(true);
  EXPECT_TRUE(stored.isLoan) << "an unchanged fingerprint reloads nothing";
  stored.loadRowsFromSale(false);
  EXPECT_FALSE(stored.isLoan);
  EXPECT_FALSE(stored.hasUnsavedChanges);
}

}  // namespace
