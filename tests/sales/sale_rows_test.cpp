// Rows of a sale card: reading typed numbers, showing quantities, telling whether the stored
// sale changed or still matches, and turning rows into the lines of a save.
#include <gtest/gtest.h>

#include <cmath>

#include "core/number_text.h"
#include "sales/sales_test_support.h"
#include "viewmodels/sale_item_choices.h"
#include "viewmodels/sale_lines.h"
#include "viewmodels/sale_rows_from_sale.h"

using namespace sales_fixtures;

namespace {

// Takes the texts in typing order, with the category last, and reorders them for the aggregate,
// which holds the category second. The default "Bag" is also what lets these rows match the
// fixture lines that are given no category of their own.
SaleRowValues row(const QString& name, const QString& qty, const QString& rate = QString(),
                  double tax = 0, const QString& category = QStringLiteral("Bag")) {
  return SaleRowValues{name, category, qty, rate, tax};
}

// Blanks around the text are dropped, and then the whole text has to be a number: "12abc" gives 0,
// not its leading 12, and "1,5" gives 0, not 1. Numbers too large for a double become infinite
// with their sign kept, while 1e-400 is too small and becomes 0.
TEST(ParseNumberText, ReadsTypedNumbers) {
  struct Case {
    const char* text;
    double expected;  // NaN and infinities compare by kind
  };
  const double inf = HUGE_VAL;
  const Case cases[] = {{" 12.5 ", 12.5},  {"1e2", 100},        {"-2", -2},       {"+3", 3},
                        {".5", 0.5},       {"5.", 5},           {"2.5E-1", 0.25}, {"", 0},
                        {"abc", 0},        {"1,5", 0},          {"12abc", 0},     {"e5", 0},
                        {"1e", 0},         {"1e400", inf},      {"-1e400", -inf}, {"1e-400", 0},
                        {"Infinity", inf}, {"-Infinity", -inf}, {"0x10", 0}};
  for (const Case& c : cases) {
    const double value = parseNumberText(QString::fromUtf8(c.text));
    // Infinities need the exact comparison. EXPECT_DOUBLE_EQ allows a few representable steps of
    // difference, and the largest finite double is one step from infinity, so it would pass for
    // "1e400".
    if (std::isinf(c.expected)) {
      EXPECT_EQ(value, c.expected) << c.text;
    } else {
      EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
    }
  }
  // Kept out of the table because NaN is unequal even to itself, so neither comparison in the loop
  // could pass for it.
  EXPECT_TRUE(std::isnan(parseNumberText(QStringLiteral("NaN"))));
  EXPECT_EQ(parseNumberText(QStringLiteral("nan")), 0) << "only the exact text NaN is not a number";
}

// The value is rounded to two decimals first and trailing zeros are dropped after: 1.999 becomes
// 2.00 and shows as "2", 0.001 becomes 0.00 and shows as "0". Values that are not finite show as
// "0" too.
TEST(FormatQuantity, WholeNumbersWithoutDecimalsOthersWithAtMostTwo) {
  const std::pair<double, const char*> cases[] = {
      {3, "3"}, {-2, "-2"},          {2.5, "2.5"},    {1.00, "1"}, {2.456, "2.46"}, {0.001, "0"},
      {0, "0"}, {std::nan(""), "0"}, {HUGE_VAL, "0"}, {40, "40"},  {1.999, "2"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(formatQuantity(value), QString::fromUtf8(expected)) << value;
  }
  // The two rate texts differ on purpose here: a rate read from a stored line shows at least one
  // decimal, a suggested one shows two. Both read back as 250.
  EXPECT_EQ(rateTextForLoadedLine(250), QStringLiteral("250.0"));
  EXPECT_EQ(rateTextForSuggestion(250), QStringLiteral("250.00"));
}

TEST(SaleRowValues, UnreadableTextsCountAsZeroAndTaxOutsideRangeAsNone) {
  EXPECT_EQ(row("A", "abc", "5").total(), 0);
  EXPECT_EQ(row("A", "1e400", "5").total(), 0) << "a product that is not finite counts 0";
  // 2 x 50 is 100, so 17 percent adds 17. With 150 percent the rate is dropped altogether rather
  // than cut down to a limit, and the total stays 100.
  EXPECT_DOUBLE_EQ(row("A", "2", "50", 17).tax(), 17);
  EXPECT_DOUBLE_EQ(row("A", "2", "50", 17).totalWithTax(), 117);
  EXPECT_EQ(row("A", "2", "50", 150).tax(), 0);
  EXPECT_EQ(row("A", "2", "50", 150).totalWithTax(), 100);
  // Blankness looks at the trimmed texts only. The row still carries the category "Bag", which
  // does not count, while a rate alone is enough to make a row not blank.
  EXPECT_TRUE(row("  ", " ", "").isBlank());
  EXPECT_FALSE(row("", "", "3").isBlank());

  // A gives 100 and 10 percent tax, B gives 0 because "x" reads as 0, and C gives 30 untaxed. That
  // makes 130 before tax, 10 tax and 140 together; the unreadable row does not spoil the sums.
  const SaleCardTotals totals =
      cardTotals({row("A", "2", "50", 10), row("B", "x", "9"), row("C", "1", "30")});
  EXPECT_DOUBLE_EQ(totals.total, 130);
  EXPECT_DOUBLE_EQ(totals.taxAmount, 10);
  EXPECT_DOUBLE_EQ(totals.grandTotal, 140);
}

TEST(SaleFingerprint, ChangesWithEveryShownFieldButNotWithDeletedLines) {
  Sale base = sale("S1", {line("Rice", 2, 100, false, 5)});
  // The deleted line goes behind the live one, so in the changes below lines[0] is the live line
  // and lines[1] the deleted one.
  SaleLine gone = line("Sugar", 9, 9);
  gone.deleted = true;
  base.lines.append(gone);
  const QString original = saleFingerprint(base);

  // One edit to a stored sale, and whether the fingerprint must notice it.
  struct Change {
    const char* what;
    std::function<void(Sale&)> apply;
    bool changes;
  };
  const Change changes[] = {
      {"receipt number", [](Sale& s) { s.receiptNo = 2; }, true},
      {"date", [](Sale& s) { s.date = s.date.addSeconds(1); }, true},
      {"sale tax", [](Sale& s) { s.taxPercentage = 5; }, true},
      {"tax amount", [](Sale& s) { s.taxAmount = 10; }, true},
      {"item name", [](Sale& s) { s.lines[0].itemName = QStringLiteral("Rice2"); }, true},
      {"category", [](Sale& s) { s.lines[0].category = QStringLiteral("KG"); }, true},
      {"quantity", [](Sale& s) { s.lines[0].quantity = 2.5; }, true},
      {"rate", [](Sale& s) { s.lines[0].rate = 101; }, true},
      {"credit", [](Sale& s) { s.lines[0].isLoan = true; }, true},
      {"line tax", [](Sale& s) { s.lines[0].taxPercentage = 6; }, true},
      {"non-inventory", [](Sale& s) { s.lines[0].nonInventory = true; }, true},
      {"deleted line", [](Sale& s) { s.lines[1].quantity = 50; }, false},
      {"customer name", [](Sale& s) { s.customerName = QStringLiteral("Other"); }, false},
  };
  for (const Change& change : changes) {
    // Each edit works on a fresh copy. Applied to one shared sale, an earlier edit would keep the
    // fingerprint different and hide a field that is not covered.
    Sale changed = base;
    change.apply(changed);
    // Comparing the inequality with the flag checks both directions: a field that must count, and
    // one that must not.
    EXPECT_EQ(saleFingerprint(changed) != original, change.changes) << change.what;
  }
}

// The blank row comes from the caller and is handed back as it is, its 17 percent tax included,
// when the sale has no live line. The card therefore has at least one row to type in.
TEST(LoadRowsFromSale, LiveLinesInOrderOrOneBlankRow) {
  Sale stored = sale("S1", {line("Rice", 2, 250, true, 5), line("Oil", 1.5, 99.5)});
  stored.lines[1].category = QStringLiteral("Custom");
  const SaleRowValues blank = row("", "", "", 17, QStringLiteral("Bag"));
  const LoadedSaleRows loaded = loadRowsFromSale(stored, blank);
  ASSERT_EQ(loaded.rows.size(), 2);
  EXPECT_EQ(loaded.rows[0], row("Rice", "2", "250.0", 5));
  EXPECT_EQ(loaded.rows[1], row("Oil", "1.5", "99.5", 0, QStringLiteral("Custom")));
  // Rice is on credit and Oil is not, and the card as a whole loads as credit.
  EXPECT_TRUE(loaded.isLoan);
  EXPECT_EQ(loaded.date, stored.date);

  // Rice keeps its credit mark here, but being deleted it no longer counts, so the card falls back
  // to cash.
  Sale allDeleted = stored;
  for (SaleLine& l : allDeleted.lines) l.deleted = true;
  const LoadedSaleRows empty = loadRowsFromSale(allDeleted, blank);
  ASSERT_EQ(empty.rows.size(), 1);
  EXPECT_EQ(empty.rows[0], blank);
  EXPECT_FALSE(empty.isLoan);
}

// A quantity shows in full, so loading a stored sale never changes it and the rows still match
// the stored lines.
TEST(LoadRowsFromSale, QuantitiesShowInFullAndReadBackUnchanged) {
  // Unlike formatQuantity, which would show 0.001 as "0", these texts keep as many digits as the
  // number needs. One third takes sixteen of them, and very small values such as 1e-7 use an
  // exponent.
  const std::pair<double, const char*> cases[] = {
      {0.125, "0.125"},
      {3, "3"},
      {2.5, "2.5"},
      {12.3456, "12.3456"},
      {1.0 / 3, "0.3333333333333333"},
      {1e-7, "1e-7"},
      {0.001, "0.001"},
  };
  for (const auto& [quantity, shown] : cases) {
    const Sale stored = sale("S1", {line("Rice", quantity, 10)});
    const LoadedSaleRows loaded = loadRowsFromSale(stored, row("", "", ""));
    ASSERT_EQ(loaded.rows.size(), 1);
    EXPECT_EQ(loaded.rows[0].qtyText, QString::fromLatin1(shown)) << quantity;
    // Compared exactly, not nearly: a text that lost the last digit would give a slightly
    // different double, and an untouched card would then look edited.
    EXPECT_EQ(loaded.rows[0].quantity(), quantity) << shown;
    EXPECT_TRUE(rowsMatchPersisted(stored, loaded.rows, false)) << shown;
  }
}

TEST(RowsMatchPersisted, ComparesEachShownFieldAndTheCashCreditChoice) {
  const Sale stored = sale("S1", {line("Rice", 2, 250), line("Oil", 1, 30)});
  // Written differently from the stored lines but equal once read: the blank row is skipped, " Oil
  // " is trimmed, "1.00" is 1 and "3e1" is 30.
  const QList<SaleRowValues> same{row("Rice", "2", "250.0"), row("", "", ""),
                                  row(" Oil ", "1.00", "3e1")};
  // The rows on the card with its cash or credit choice, set against the stored cash sale of Rice
  // and Oil.
  struct Case {
    const char* id;
    QList<SaleRowValues> rows;
    bool isLoan;
    bool matches;
  };
  const Case cases[] = {
      {"same values, blank rows ignored, texts read as numbers", same, false, true},
      {"credit instead of cash", same, true, false},
      {"a row fewer", {row("Rice", "2", "250")}, false, false},
      {"name", {row("Rice!", "2", "250"), row("Oil", "1", "30")}, false, false},
      {"category",
       {row("Rice", "2", "250", 0, QStringLiteral("KG")), row("Oil", "1", "30")},
       false,
       false},
      {"quantity", {row("Rice", "3", "250"), row("Oil", "1", "30")}, false, false},
      {"rate", {row("Rice", "2", "251"), row("Oil", "1", "30")}, false, false},
      {"order", {row("Oil", "1", "30"), row("Rice", "2", "250")}, false, false},
      {"tax percentage is not compared",
       {row("Rice", "2", "250", 17), row("Oil", "1", "30")},
       false,
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rowsMatchPersisted(stored, c.rows, c.isLoan), c.matches) << c.id;
  }
  Sale redated = stored;
  redated.date = redated.date.addDays(3);
  EXPECT_TRUE(rowsMatchPersisted(redated, same, false)) << "a date-only change is not unsaved";
  // A sale without lines matches a card holding one blank row. The credit choice makes no
  // difference then, as there is no line it could disagree with.
  EXPECT_TRUE(rowsMatchPersisted(sale("S2", {}), {row("", "", "")}, true));
}

// A quantity that reads as 0 drops its row silently, while a negative, infinite or NaN quantity
// refuses the whole save. Only the exact text "NaN" reads as NaN, so "nan" is dropped and "NaN"
// refused. For the rate only a value that is not finite refuses; "abc" and "-4" let the row
// through.
TEST(BuildSaleLines, TypedTextsGiveTheLinesOrTheRefusal) {
  const QList<Item> items{item("Rice", 100)};
  struct Case {
    const char* qty;
    const char* rate;
    const char* refusal;  // nullptr: saved
    // 0 with no refusal means the typed row is left out and only the Rice row is saved.
    double savedQuantity;
  };
  // A second, valid row is present in every case so only the typed row decides.
  const Case cases[] = {
      {"abc", "5", nullptr, 0},
      {"", "5", nullptr, 0},
      {"0", "5", nullptr, 0},
      {"-2", "5", "Enter a quantity above 0 for \"Typed\"", 0},
      {"1e400", "5", "Invalid quantity for \"Typed\"", 0},
      {"NaN", "5", "Invalid quantity for \"Typed\"", 0},
      {"nan", "5", nullptr, 0},
      {"3", "1e400", "Invalid rate for \"Typed\"", 0},
      {"3", "NaN", "Invalid rate for \"Typed\"", 0},
      {"3", "abc", nullptr, 3},
      {" 2.5 ", "-4", nullptr, 2.5},
  };
  for (const Case& c : cases) {
    const QList<SaleRowValues> rows{
        row(" Typed ", QString::fromUtf8(c.qty), QString::fromUtf8(c.rate)),
        row("Rice", "1", "10")};
    const SaleLinesResult result =
        buildSaleLines(rows, false, DateTime::local(2026, 1, 2), items, false);
    // A refusal is all or nothing: the valid Rice row is not returned either, so a caller cannot
    // save half a card.
    if (c.refusal) {
      EXPECT_EQ(result.refusal, QString::fromUtf8(c.refusal)) << c.qty << " / " << c.rate;
      EXPECT_TRUE(result.lines.isEmpty());
    } else {
      EXPECT_FALSE(result.refusal) << c.qty << " / " << c.rate;
      const qsizetype expected = c.savedQuantity > 0 ? 2 : 1;
      ASSERT_EQ(result.lines.size(), expected) << c.qty;
      if (c.savedQuantity > 0) {
        // The name is saved without its surrounding blanks, and the lines keep the order of the
        // rows, so the typed one comes first.
        EXPECT_EQ(result.lines[0].itemName, QStringLiteral("Typed"));
        EXPECT_EQ(result.lines[0].quantity, c.savedQuantity);
      }
    }
  }
}

TEST(BuildSaleLines, NothingValidComesFirstAndLinesCarryTheirSources) {
  const QList<Item> items{item("Old Rice", 5, 1, QString(), true), item("Rice", 100)};
  // Neither row can be saved: the first has a quantity that reads as 0, the second has no name.
  // This result carries its own flag besides the message, so a caller can tell it from a refusal
  // over a bad number.
  SaleLinesResult none =
      buildSaleLines({row("A", "nan"), row("", "3", "1")}, false, DateTime(), items, false);
  EXPECT_TRUE(none.nothingToSave);
  EXPECT_EQ(none.refusal, QStringLiteral("Please add at least one valid product"));

  const DateTime date = DateTime::local(2026, 5, 6, 7, 8);
  // "rice" finds the item "Rice" whatever the case and takes its id. "Gift box" matches no item,
  // so its id stays empty. The last argument turns independent sales on, which marks only the line
  // without an item as non-inventory.
  const SaleLinesResult built = buildSaleLines(
      {row("rice", "2", "9", 17), row("Gift box", "1", "5")}, true, date, items, true);
  ASSERT_FALSE(built.refusal);
  ASSERT_EQ(built.lines.size(), 2);
  EXPECT_EQ(built.lines[0].itemId, QStringLiteral("id-Rice"));
  EXPECT_FALSE(built.lines[0].nonInventory);
  EXPECT_TRUE(built.lines[0].isLoan);
  EXPECT_TRUE(built.lines[0].isSaved);
  EXPECT_EQ(built.lines[0].taxPercentage, 17);
  EXPECT_EQ(built.lines[0].dateTime, date);
  EXPECT_EQ(built.lines[1].itemId, QString());
  EXPECT_TRUE(built.lines[1].nonInventory) << "independent sales on and no item";
}

// The sale's percentage is the one its taxed lines share, with untaxed lines ignored: 17, 17 and 0
// give 17, but 5 and 17 give 0. The registration number is kept only when there is tax; the sale's
// own number, trimmed, goes before the owner's.
TEST(SaleForSave, TaxFieldsFollowTheLinesAndTheBaseStaysUntouched) {
  struct Case {
    const char* id;
    QList<double> taxes;
    QString ownNumber;
    double expectedPercentage;
    QString expectedNumber;
  };
  const Case cases[] = {
      {"shared 17", {17, 17, 0}, QString(), 17, QStringLiteral("OWNER-1")},
      {"mixed 5 and 17", {5, 17}, QStringLiteral(" OWN-9 "), 0, QStringLiteral("OWN-9")},
      {"no tax keeps no number", {0, 0}, QStringLiteral("OWN-9"), 0, QString()},
  };
  for (const Case& c : cases) {
    QList<SaleLine> lines;
    for (double tax : c.taxes) lines.append(line("X", 1, 100, false, tax));
    Sale base = sale("S1", {line("Old", 1, 1)});
    base.taxRegistrationNumber = c.ownNumber;
    int ownerAsked = 0;
    // The owner's number is passed as a function, so it can be looked up only when it is needed.
    // The counter shows whether that happened, and the blanks in the answer check that it is
    // trimmed as well.
    const Sale saved = saleForSave(base, lines, QStringLiteral("Ali"), QStringLiteral("0300"),
                                   DateTime::local(2026, 2, 3), [&] {
                                     ++ownerAsked;
                                     return QStringLiteral(" OWNER-1 ");
                                   });
    EXPECT_EQ(saved.taxPercentage, c.expectedPercentage) << c.id;
    // Each line is 1 x 100, so its tax amount equals its percentage and the percentages can simply
    // be added: 17 + 17 + 0 is 34.
    double expectedAmount = 0;
    for (double tax : c.taxes) expectedAmount += tax;
    EXPECT_DOUBLE_EQ(saved.taxAmount, expectedAmount) << c.id;
    EXPECT_EQ(saved.taxRegistrationNumber, c.expectedNumber) << c.id;
    EXPECT_EQ(saved.customerName, QStringLiteral("Ali"));
    EXPECT_EQ(base.lines.size(), 1) << "the card's sale is not changed";
    EXPECT_EQ(base.lines[0].itemName, QStringLiteral("Old"));
    // A sale with its own number must not ask for the owner's at all.
    if (c.expectedNumber == QStringLiteral("OWN-9")) {
      EXPECT_EQ(ownerAsked, 0);
    }
  }
}

TEST(PreviewLines, OnlyNamedRowsAboveZeroAtTheirTypedValues) {
  const DateTime date = DateTime::local(2026, 4, 4, 9);
  // Of the four rows only Rice stays: one has no name, and the quantities "0" and "x" both read as
  // 0. Nothing is refused, in contrast to buildSaleLines.
  const QList<SaleLine> lines = previewLines({row(" Rice ", "2", "7.5", 5), row("", "3", "1"),
                                              row("Oil", "0", "4"), row("Salt", "x", "4")},
                                             true, date);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].itemName, QStringLiteral("Rice"));
  EXPECT_EQ(lines[0].rate, 7.5);
  EXPECT_EQ(lines[0].taxPercentage, 5);
  EXPECT_TRUE(lines[0].isLoan);
  EXPECT_EQ(lines[0].dateTime, date);
  // No item list is passed in, so a preview line has no item to point to.
  EXPECT_TRUE(lines[0].itemId.isEmpty());
}

TEST(CategoryOptions, DefaultsItemsAndRememberedCollapsedAndSortedByCode) {
  FormMemorySuggestion remembered;
  remembered.text = QStringLiteral("bundle");
  // "KG" is listed once and the blank category of item C adds nothing. Sorting by character code
  // puts capitals before small letters, which is why "bundle" comes after "Sack".
  const QStringList options = categoryOptions(
      {item("A", 1, 1, QStringLiteral("Sack")), item("B", 1, 1, QStringLiteral("KG")),
       item("C", 1, 1, QStringLiteral("  "))},
      {remembered});
  EXPECT_EQ(options, (QStringList{"Bag", "Bottle", "Box", "Can", "Carton", "Gram (g)", "KG",
                                  "Litre (L)", "Pack", "Piece", "Roll", "Sack", "bundle"}));
  // A current category that is not offered goes in front, outside the sort order, so that a row
  // can still show it; one already offered leaves the list unchanged.
  EXPECT_EQ(categoriesWithCurrent(options, QStringLiteral("Drum")).first(), QStringLiteral("Drum"));
  EXPECT_EQ(categoriesWithCurrent(options, QStringLiteral("KG")), options);
  // An unknown category settles on one that is offered, here "Bag", and on an empty text when
  // there are no options.
  EXPECT_EQ(settledCategory(options, QStringLiteral("Gone")), QStringLiteral("Bag"));
  EXPECT_EQ(settledCategory({}, QStringLiteral("Gone")), QString());
}

// A deleted item's category is gone from the list; one a live item shares stays.
TEST(CategoryOptions, OnlyLiveItemsLendTheirCategory) {
  const QStringList options = categoryOptions({item("Zinc", 1, 1, QStringLiteral("Zinc"), true),
                                               item("Tin", 1, 1, QStringLiteral("Metal"), true),
                                               item("Iron", 1, 1, QStringLiteral("Metal"))},
                                              {});
  EXPECT_FALSE(options.contains(QStringLiteral("Zinc")));
  EXPECT_TRUE(options.contains(QStringLiteral("Metal")));
}

TEST(ApplyItemSuggestion, InventoryItemsFillStockAndPriceOthersOnlyARememberedRate) {
  const QList<Item> items{item("Cement Bag-50kg", 5, 1, QString(), true),
                          item("cement bag 50kg", 40, 250, QStringLiteral("Bag"))};
  FormMemorySuggestion cement;
  cement.text = QStringLiteral("Cement Bag 50KG");
  cement.category = QStringLiteral("KG");
  // These values all differ from what the suggestions bring, so the results show which fields were
  // replaced and which were kept.
  const SaleRowValues typed = row("cem", "3", "99", 0, QStringLiteral("Box"));

  const auto noPrice = [](const QString&) { return std::optional<double>(); };
  // The item was found despite the different case. Its stock of 40 replaces the typed quantity 3,
  // its price replaces the rate 99 and its category "Bag" wins over the suggestion's "KG"; only
  // the name is taken from the suggestion.
  SaleRowValues applied = applyItemSuggestion(typed, cement, items, noPrice);
  EXPECT_EQ(applied, row("Cement Bag 50KG", "40", "250.00", 0, QStringLiteral("Bag")))
      << "the live item, not the deleted one listed first";

  // Answers for the live item's id only. If the lookup were made with another id, the rate would
  // fall back to the item's 250.00 and the check below would fail.
  const auto remembered = [](const QString& id) {
    return id == QStringLiteral("id-cement bag 50kg") ? std::optional<double>(180) : std::nullopt;
  };
  EXPECT_EQ(applyItemSuggestion(typed, cement, items, remembered).rateText,
            QStringLiteral("180.00"));

  // "Gift" is no inventory item, so there is no stock or price to fill in. With no rate or
  // category in the suggestion only the name changes; once it has them they replace 99 and "Box",
  // while the typed quantity 3 stays both times.
  FormMemorySuggestion other;
  other.text = QStringLiteral("Gift");
  EXPECT_EQ(applyItemSuggestion(typed, other, items, noPrice),
            row("Gift", "3", "99", 0, QStringLiteral("Box")));
  other.rate = 12;
  other.category = QStringLiteral("Pack");
  EXPECT_EQ(applyItemSuggestion(typed, other, items, noPrice),
            row("Gift", "3", "12.00", 0, QStringLiteral("Pack")));
}

}  // namespace
