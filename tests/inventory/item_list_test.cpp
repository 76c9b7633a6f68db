// The items screen's pure rules: search, category choices, total value, the delete cascade and
// the reading of number fields.
#include <gtest/gtest.h>

#include <cmath>

#include "sales/sales_test_support.h"
#include "viewmodels/item_list.h"

using namespace sales_fixtures;

namespace {

TEST(ItemSearch, MatchesTrimmedLowerCasedQueryAgainstNameOrCategory) {
  const QString query = itemSearchQuery(QStringLiteral("  RICE "));
  EXPECT_EQ(query, QStringLiteral("rice"));
  struct Case {
    Item item;
    bool shown;
  };
  // Flour matches through its category alone. The deleted Rice matches by name and shows that
  // deletion outranks a match.
  const Case cases[] = {
      {item("Basmati Rice", 1, 1, "Bag"), true},
      {item("Flour", 1, 1, "rice goods"), true},
      {item("Sugar", 1, 1, "KG"), false},
      {item("Rice", 1, 1, "Bag", /*deleted=*/true), false},
  };
  QList<Item> items;
  for (const Case& c : cases) items.append(c.item);
  QStringList shown;
  for (const Item& i : visibleItems(items, query)) shown << i.name;
  EXPECT_EQ(shown, (QStringList{"Basmati Rice", "Flour"}));
  for (const Case& c : cases) {
    // The deleted flag is tested separately here, so the expectation holds whether or not
    // itemMatchesQuery looks at it.
    EXPECT_EQ(itemMatchesQuery(c.item, query) && !c.item.deleted, c.shown)
        << c.item.name.toStdString();
  }
  // An empty query keeps every live item, in held order.
  EXPECT_EQ(visibleItems(items, itemSearchQuery("   ")).size(), 3);
  EXPECT_TRUE(hasLiveItem(items));
  EXPECT_FALSE(hasLiveItem({item("Gone", 1, 1, "", true)}));
}

TEST(ItemCategories, UnionOfBaseUnitsLiveCategoriesAndMemoryInCodeUnitOrder) {
  // The blank category and the one used only by a deleted item must not become choices. KG here
  // and the remembered Bag repeat base units and must appear once.
  const QList<Item> items{item("A", 1, 1, "bulk"), item("B", 1, 1, "  "),
                          item("C", 1, 1, "Deleted only", true), item("D", 1, 1, "KG")};
  QList<FormMemorySuggestion> remembered;
  remembered.append(FormMemorySuggestion{.text = QStringLiteral("Crate")});
  remembered.append(FormMemorySuggestion{.text = QStringLiteral("Bag")});
  const QStringList options = itemCategoryOptions(items, remembered);
  // Code unit order puts capitals before small letters, so "bulk" follows "Roll" instead of
  // sitting near "Box".
  EXPECT_EQ(options, (QStringList{"Bag", "Bottle", "Box", "Can", "Carton", "Crate", "General",
                                  "Gram (g)", "KG", "Litre (L)", "Pack", "Piece", "Roll", "bulk"}));
}

TEST(ItemTotals, TotalValueAndStockText) {
  const QList<Item> items{item("A", 2.5, 10), item("B", 3, 1.5), item("C", 100, 100, "", true),
                          item("D", -2, 5)};
  // 2.5 × 10 gives 25 and 3 × 1.5 gives 4.5. The deleted item's 10000 is left out, and the
  // negative stock takes off 10, leaving 19.5.
  EXPECT_DOUBLE_EQ(itemsTotalValue(items), 25 + 4.5 - 10);
  struct Case {
    double quantity;
    const char* text;
    bool noStock;
  };
  // The raw quantity decides, not the rounded text: 0.004 prints as "0.00" yet still counts as
  // stock, while zero and below read "No Stock".
  for (const Case& c : {Case{0, "No Stock", true}, Case{-1, "No Stock", true},
                        Case{2.5, "2.50", false}, Case{0.004, "0.00", false}}) {
    EXPECT_EQ(itemStockText(c.quantity), QString::fromLatin1(c.text)) << c.quantity;
    EXPECT_EQ(itemHasNoStock(c.quantity), c.noStock) << c.quantity;
  }
}

TEST(ItemDeleteCascade, CountsLiveLinesAndTheSalesThatGoWhole) {
  SaleLine deletedLine = line("Rice", 1);
  deletedLine.deleted = true;
  Sale deletedSale = sale("s4", {line("Rice", 1)});
  deletedSale.deleted = true;
  const QList<Sale> sales{
      sale("s1", {line(" rice ", 2), line("RICE", 1)}),  // whole sale, 2 lines
      sale("s2", {line("Rice", 1), line("Sugar", 1)}),   // 1 line, sale stays
      sale("s3", {line("Rice", 1), deletedLine}),        // whole sale, 1 line
      deletedSale,                                       // ignored
      sale("s5", {line("Sugar", 1)}),                    // not named
  };
  // Names match after trimming and without regard to case. Lines add up as 2 from s1, 1 from s2
  // and 1 from s3, making 4. Only s1 and s3 go whole: Sugar keeps s2, but the already deleted line
  // cannot keep s3.
  const ItemDeleteCascade cascade = itemDeleteCascade(sales, QStringLiteral("Rice"));
  EXPECT_EQ(cascade.saleLines, 4);
  EXPECT_EQ(cascade.wholeSales, 2);
  EXPECT_EQ(itemDeleteCascade(sales, QStringLiteral("Salt")).saleLines, 0);
  EXPECT_EQ(saleLineCountText(1), QStringLiteral("1 sale line"));
  EXPECT_EQ(saleLineCountText(3), QStringLiteral("3 sale lines"));
  EXPECT_EQ(wholeSaleCountText(1), QStringLiteral("1 sale with its payments"));
  EXPECT_EQ(wholeSaleCountText(2), QStringLiteral("2 sales with their payments"));
}

TEST(NumberFields, ReadsNumbersAndLeavesOtherTextUnread) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // The whole text must be a number once outer spaces are dropped. A unit suffix or a decimal
  // comma leaves the field unread, so "1,5" becomes neither 1.5 nor 15.
  const Case cases[] = {{"5", 5},    {" 12.5 ", 12.5}, {"-3", -3},  {".5", 0.5}, {"1e3", 1000},
                        {"abc", {}}, {"", {}},         {"1,5", {}}, {"5kg", {}}};
  for (const Case& c : cases) {
    EXPECT_EQ(readNumberField(QString::fromLatin1(c.text)), c.value) << c.text;
  }
  // A value too large for a double reads as infinity instead of being refused, so a caller that
  // needs a finite number has to check for it.
  EXPECT_TRUE(std::isinf(*readNumberField("1e400")));
  // NaN also counts as read. It stands outside the table because NaN never equals itself, so
  // EXPECT_EQ would fail.
  EXPECT_TRUE(std::isnan(*readNumberField("NaN")));
}

}  // namespace
