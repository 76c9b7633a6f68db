// Remembered names offered while typing, their ranking, and the tax percentage text.
#include <gtest/gtest.h>

#include <limits>

#include "state/form_memory_suggestion.h"
#include "state/support/state_fixture.h"
#include "state/tax_utils.h"
#include "state/validators.h"

namespace svc = FormMemorySuggestionService;

namespace {
// Noon local time on one day of March 2026, so the tests can compare ages by day number alone: a
// larger number is the newer date.
DateTime day(int d) { return DateTime::local(2026, 3, d, 12, 0); }

// The record's own updatedAt is given apart from the dateTime of each line, and the two may
// differ: the first test puts a line of day 3 in a purchase updated on day 2.
Purchase purchaseOf(QList<PurchaseLine> lines, const DateTime& updatedAt) {
  return Purchase{.lines = std::move(lines), .updatedAt = updatedAt};
}

// Quantity is fixed at 1, as no check here depends on it. A salePrice of 0 stands for no sale
// price: the bought Nail below ends with no rate at all.
PurchaseLine bought(const QString& product, const QString& category, double price, double salePrice,
                    const DateTime& at) {
  return PurchaseLine(PurchaseLineFields{.product = product,
                                         .category = category,
                                         .quantity = 1,
                                         .price = price,
                                         .salePrice = salePrice,
                                         .dateTime = at});
}

// The customer defaults to c1; the pricing test passes another to show whose sales are counted.
Sale saleOf(QList<SaleLine> lines, const DateTime& updatedAt,
            const QString& customer = QStringLiteral("c1")) {
  return Sale{.customerId = customer, .lines = std::move(lines), .updatedAt = updatedAt};
}

SaleLine sold(const QString& name, const QString& category, double rate, const DateTime& at) {
  return SaleLine{
      .itemName = name, .category = category, .quantity = 1, .rate = rate, .dateTime = at};
}

// No itemId is set here. The pricing test relies on each Item having its own: were the ids equal,
// Nut would also get the 12.5 meant for Rod.
Item itemOf(const QString& name, double price, const DateTime& updatedAt,
            const QString& category = QString()) {
  return Item{.name = name, .category = category, .price = price, .updatedAt = updatedAt};
}

// Keeps the order of the list, so comparing its result checks the ranking as well as which names
// are present.
QStringList textsOf(const QList<FormMemorySuggestion>& list) {
  QStringList texts;
  for (const FormMemorySuggestion& s : list) texts.append(s.text);
  return texts;
}

// Matches the text exactly, case and spaces included, and gives null when nothing matches. The
// pointer leads into the list passed in, so that list has to outlive it.
const FormMemorySuggestion* find(const QList<FormMemorySuggestion>& list, const QString& text) {
  for (const FormMemorySuggestion& s : list) {
    if (s.text == text) return &s;
  }
  return nullptr;
}
}  // namespace

// Names are matched loosely here: "hex-bolt" counts as the item "Hex Bolt" in spite of the hyphen
// and the case, so it is not offered.
TEST(FormMemoryBuilders, ManualItemNamesLeaveOutWhatIsAlreadyAnItem) {
  const QList<Item> items{itemOf(QStringLiteral("Hex Bolt"), 5, day(1))};
  const QList<Purchase> purchases{
      purchaseOf({bought(QStringLiteral("hex-bolt"), {}, 3, 0, day(2)),
                  bought(QStringLiteral("Pipe"), QStringLiteral("Old"), 7, 0, day(2)),
                  bought(QStringLiteral("Washer"), QStringLiteral("Small"), 1, 2, day(3))},
                 day(2)),
      // Bought again later: the later line's category and prices win.
      purchaseOf({bought(QStringLiteral("pipe "), QStringLiteral("Plumbing"), 9, 11, day(4))},
                 day(4)),
  };
  const QList<Sale> sales{saleOf({sold(QStringLiteral("Washer"), QString(), 3, day(5)),
                                  sold(QStringLiteral("Tape"), QStringLiteral("Misc"), 4, day(1))},
                                 day(1))};
  const QList<FormMemorySuggestion> list = svc::manualItemSuggestions(items, purchases, sales);
  // Newest use first: Washer was sold on day 5, pipe bought on day 4, Tape sold on day 1. The
  // later purchase also decides the spelling, so the text is "pipe", trimmed, and not "Pipe".
  EXPECT_EQ(textsOf(list), (QStringList{QStringLiteral("Washer"), QStringLiteral("pipe"),
                                        QStringLiteral("Tape")}));
  const FormMemorySuggestion* pipe = find(list, QStringLiteral("pipe"));
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(pipe->category, QStringLiteral("Plumbing"));
  EXPECT_EQ(pipe->buyPrice, 9);
  EXPECT_EQ(pipe->rate, 11);
  // Bought and sold: the purchase's buy price and source, the sale's rate, the held category
  // when the sale line has none.
  const FormMemorySuggestion* washer = find(list, QStringLiteral("Washer"));
  ASSERT_NE(washer, nullptr);
  EXPECT_EQ(washer->buyPrice, 1);
  EXPECT_EQ(washer->rate, 3);
  EXPECT_EQ(washer->category, QStringLiteral("Small"));
  EXPECT_EQ(washer->source, QStringLiteral("Purchase"));
  // Washer was bought on day 3 and sold on day 5, and the later wins. The date comes from the
  // sale's line, since the sale itself was updated on day 1.
  EXPECT_EQ(washer->lastUsedAt, day(5));
  EXPECT_EQ(find(list, QStringLiteral("Tape"))->source, QStringLiteral("Sale"));
}

// Unlike the manual names above, a product meets its item here only when the two differ in case or
// outer spaces. " pipe" finds "Pipe", while "Hex Bolt" does not find "Hex-Bolt".
TEST(FormMemoryBuilders, PurchaseProductsTakeTheItemPriceOnlyOnAnEqualKey) {
  const QList<Item> items{itemOf(QStringLiteral("Pipe"), 15, day(1), QStringLiteral("Items")),
                          itemOf(QStringLiteral("Hex-Bolt"), 8, day(1))};
  const QList<Purchase> purchases{
      purchaseOf({bought(QStringLiteral(" pipe"), QString(), 9, 11, day(2)),
                  bought(QStringLiteral("Hex Bolt"), QString(), 3, 4, day(2)),
                  bought(QStringLiteral("Nail"), QString(), 1, 0, day(1))},
                 day(2))};
  const QList<FormMemorySuggestion> list = svc::purchaseProductSuggestions(items, purchases);
  EXPECT_EQ(list.size(), 3);  // items never bought add nothing
  const FormMemorySuggestion* pipe = find(list, QStringLiteral("pipe"));
  ASSERT_NE(pipe, nullptr);
  // The item's price of 15 goes before the line's sale price of 11, while the buy price stays the
  // 9 that was paid.
  EXPECT_EQ(pipe->rate, 15);
  EXPECT_EQ(pipe->buyPrice, 9);
  // The purchase line has no category, so the item's is taken.
  EXPECT_EQ(pipe->category, QStringLiteral("Items"));
  EXPECT_EQ(find(list, QStringLiteral("Hex Bolt"))->rate, 4);  // keys differ: not merged
  // Nail has neither an item nor a sale price, and that gives an empty rate, not a rate of 0.
  EXPECT_EQ(find(list, QStringLiteral("Nail"))->rate, std::nullopt);
}

// The rate is looked for in three places in turn: the customer's own price, the item's price, the
// last sale's rate. The sales here belong to another customer, yet they still supply names,
// categories and rates.
TEST(FormMemoryBuilders, SaleItemsArePricedForTheCustomer) {
  Item remembered = itemOf(QStringLiteral("Rod"), 10, day(1));
  // A price of 0 counts as no price, which lets the last sale's rate through for Nut.
  Item plain = itemOf(QStringLiteral("Nut"), 0, day(1));
  Item never = itemOf(QStringLiteral("Cap"), 2, day(6));
  const QList<Sale> sales{saleOf({sold(QStringLiteral("rod"), QStringLiteral("Steel"), 9, day(3)),
                                  sold(QStringLiteral("Nut"), QString(), 6, day(2))},
                                 day(3), QStringLiteral("other"))};
  // Only the pair of c1 and Rod has a remembered price; any other pair gives nullopt and falls
  // through to the next source.
  const auto priceOf = [&](const QString& key, const QString& itemId) -> std::optional<double> {
    if (key == QStringLiteral("c1") && itemId == remembered.itemId) return 12.5;
    return std::nullopt;
  };
  const QList<FormMemorySuggestion> list = svc::saleItemSuggestionsForCustomer(
      priceOf, QStringLiteral("c1"), {remembered, plain, never}, sales);
  // The expected order is alphabetical and not that of the sales: rod was sold a day after Nut yet
  // stands behind it. The spelling "rod" is the sale line's, not the item's "Rod".
  EXPECT_EQ(textsOf(list),
            (QStringList{QStringLiteral("Cap"), QStringLiteral("Nut"), QStringLiteral("rod")}));
  EXPECT_EQ(find(list, QStringLiteral("rod"))->rate, 12.5);  // the customer's price first
  EXPECT_EQ(find(list, QStringLiteral("rod"))->category, QStringLiteral("Steel"));
  EXPECT_EQ(find(list, QStringLiteral("Nut"))->rate, 6);  // no item price: the last sale's rate
  EXPECT_EQ(find(list, QStringLiteral("Cap"))->rate, 2);
  // An item never sold is marked Inventory; one that has been sold is marked Sale.
  EXPECT_EQ(find(list, QStringLiteral("Cap"))->source, QStringLiteral("Inventory"));
  EXPECT_EQ(find(list, QStringLiteral("Nut"))->source, QStringLiteral("Sale"));

  const QList<FormMemorySuggestion> others = svc::saleItemSuggestionsForCustomer(
      priceOf, QStringLiteral("c2"), {remembered, plain, never}, sales);
  // For c2 no price is remembered, so the item's 10 is used ahead of the last sale's 9.
  EXPECT_EQ(find(others, QStringLiteral("rod"))->rate, 10);  // the item's price
}

TEST(FormMemoryBuilders, ExpenseNamesAndPeople) {
  FactoryExpense expense{
      .lines = {ExpenseLine{.name = QStringLiteral(" Freight "), .dateTime = day(2)},
                ExpenseLine{.name = QStringLiteral("freight"), .dateTime = day(1)},
                ExpenseLine{.name = QStringLiteral("Gone"), .deleted = true}},
      .updatedAt = day(1)};
  const QList<FormMemorySuggestion> names = svc::expenseNameSuggestions({expense});
  // Both spellings share one key, so one entry remains, with the newer line's text trimmed. The
  // deleted line adds nothing.
  EXPECT_EQ(textsOf(names), QStringList{QStringLiteral("Freight")});

  const QList<Party> parties{
      Party{.name = QStringLiteral(" Steel "),
            .phone = QStringLiteral("0300"),
            .createdAt = day(1),
            .updatedAt = day(4)},
      Party{.name = QStringLiteral("steel"), .createdAt = day(2), .updatedAt = day(2)},
      Party{.name = QStringLiteral("Old"), .deleted = true}};
  const QList<FormMemorySuggestion> list = svc::partySuggestions(parties);
  // The deleted party is left out, which leaves two of three. ASSERT stops the test here if the
  // list is shorter, because the next checks index into it.
  ASSERT_EQ(list.size(), 2);  // same names are not merged here
  EXPECT_EQ(list[0].text, QStringLiteral("Steel"));
  EXPECT_EQ(list[0].subtitle(), QStringLiteral("0300 | Party"));
  EXPECT_EQ(svc::filterAndRank(list, QString()).size(), 1);  // but are in the ranking
  EXPECT_EQ(svc::customerSuggestions({Customer{.name = QStringLiteral("Ali")}})[0].source,
            QStringLiteral("Customer"));
}

TEST(FormMemoryRanking, ExactThenPrefixThenContainsNewestFirst) {
  const QList<FormMemorySuggestion> input{
      {.text = QStringLiteral("Best"), .lastUsedAt = day(9)},
      {.text = QStringLiteral("Steel"), .lastUsedAt = day(2)},
      {.text = QStringLiteral("Stone"), .lastUsedAt = day(3)},
      {.text = QStringLiteral(" ST "), .lastUsedAt = day(1)},
      {.text = QStringLiteral("st"), .lastUsedAt = day(8)},  // same key as " ST ": dropped
      {.text = QStringLiteral("Pipe"), .lastUsedAt = day(9)},
      {.text = QStringLiteral("  "), .lastUsedAt = day(9)},
  };
  // The query is trimmed and matched without case, as "st". " ST " is an exact match and leads
  // although it is the oldest; Stone (day 3) and Steel (day 2) begin with it; Best only contains
  // it and comes last despite day 9. Of two equal keys the first in the input stays, even when the
  // other is newer.
  EXPECT_EQ(textsOf(svc::filterAndRank(input, QStringLiteral(" sT"))),
            (QStringList{QStringLiteral(" ST "), QStringLiteral("Stone"), QStringLiteral("Steel"),
                         QStringLiteral("Best")}));
  // An empty query matches every name: seven entries less the blank one and the second "st" leave
  // five.
  EXPECT_EQ(svc::filterAndRank(input, QString()).size(), 5);

  QList<FormMemorySuggestion> many;
  for (int i = 0; i < 30; ++i) {
    // Each name is one second newer than the one before, so the order among equal matches is fully
    // determined.
    many.append({.text = QStringLiteral("item %1").arg(i), .lastUsedAt = day(1).addSeconds(i)});
  }
  const QList<FormMemorySuggestion> top = svc::filterAndRank(many, QStringLiteral("item"));
  // All 30 names match, but the result is cut to 20. The cut comes after the sorting, so the
  // newest, "item 29", is kept and leads.
  ASSERT_EQ(top.size(), 20);
  EXPECT_EQ(top.first().text, QStringLiteral("item 29"));

  // The compact key keeps letters and digits in lower case and drops spaces, hyphens and other
  // marks.
  EXPECT_EQ(svc::_compactKey(QStringLiteral(" Hex-Bolt 10mm! ")), QStringLiteral("hexbolt10mm"));
  const FormMemorySuggestion pipes{.text = QStringLiteral("P"),
                                   .category = QStringLiteral("Pipes"),
                                   .buyPrice = 0,
                                   .rate = 12.5};
  // A buy price of 0 is left out of the subtitle, and the rate is written with two decimals.
  EXPECT_EQ(pipes.subtitle(), QStringLiteral("Pipes | Rate 12.50"));
}

TEST(TaxPercentageText, ParseAndValidate) {
  struct Case {
    const char* text;
    // Refused text parses to 0, the same as a typed "0", so only the validation message tells the
    // two apart.
    double parsed;
    std::optional<QString> required;
  };
  const QString invalid = QStringLiteral("Tax percentage must be a valid number");
  // Exponent forms are refused even where the value would fit, as 1e2 would be 100. Both ends of
  // the range, 0 and 100, are accepted.
  const QList<Case> cases{
      {" 17.5 ", 17.5, std::nullopt},
      {"0", 0, std::nullopt},
      {"100", 100, std::nullopt},
      {"1e2", 0, invalid},
      {"1e1", 0, invalid},
      {"1E1", 0, invalid},
      {"0x10", 0, invalid},
      {".5", 0.5, std::nullopt},
      {"101", 0, QStringLiteral("Tax percentage cannot be more than 100")},
      {"-1", 0, QStringLiteral("Tax percentage cannot be negative")},
      {"abc", 0, invalid},
      {"nan", 0, invalid},
      {"inf", 0, invalid},
      {"  ", 0, QStringLiteral("Tax percentage is required")},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromLatin1(c.text);
    EXPECT_EQ(TaxUtils::parseTaxPercentage(text), c.parsed) << c.text;
    EXPECT_EQ(TaxUtils::validateTaxPercentageText(text, true), c.required) << c.text;
    // When the percentage is not required, no text gives a message, not even "abc" or "101".
    EXPECT_EQ(TaxUtils::validateTaxPercentageText(text, false), std::nullopt) << c.text;
  }
}

TEST(NameValidators, LengthsAndBlankNames) {
  EXPECT_EQ(Validators::validatePartyName(QString(100, QLatin1Char('a'))), std::nullopt);
  EXPECT_EQ(Validators::validateCustomerName(QString(101, QLatin1Char('a'))),
            QStringLiteral("Name is too long (max 100 characters)"));
  // Blankness is judged before length: 120 spaces exceed the limit of 100, yet the message is
  // about an empty name.
  EXPECT_EQ(Validators::validateCustomerName(QString(120, QLatin1Char(' '))),
            QStringLiteral("Customer name cannot be empty"));
  EXPECT_EQ(Validators::validatePartyName(QStringLiteral(" ")),
            QStringLiteral("Party name cannot be empty"));
  // The limit itself is allowed: 20 digits pass and 21 do not.
  EXPECT_EQ(Validators::validatePhone(QString(20, QLatin1Char('1'))), std::nullopt);
  EXPECT_EQ(Validators::validatePhone(QString(21, QLatin1Char('1'))),
            QStringLiteral("Phone number is too long (max 20 characters)"));
}

// The base SetUp has to be called by name, since the override replaces it. The grants are for the
// kinds of record the test adds.
class SuggestionCachesTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    grant({"parties.create", "customers.create", "inventory.update"});
  }
};

TEST_F(SuggestionCachesTest, ListsFollowTheirRecordsAndOnlyThem) {
  // Each list is read again after a write, so one kept from an earlier read and not renewed would
  // fail the next check.
  EXPECT_TRUE(state().partyMemorySuggestions().isEmpty());
  state().addParty(QStringLiteral("Steel Co"), {});
  EXPECT_EQ(textsOf(state().partyMemorySuggestions()), QStringList{QStringLiteral("Steel Co")});
  state().addCustomer(QStringLiteral("Ali"), {}, std::nullopt);
  EXPECT_EQ(textsOf(state().customerMemorySuggestions()), QStringList{QStringLiteral("Ali")});

  state().createManualItem(Item{.name = QStringLiteral("Rod"), .quantity = 1, .price = 4});
  EXPECT_EQ(textsOf(state().saleItemMemorySuggestionsFor(std::nullopt)),
            QStringList{QStringLiteral("Rod")});
  state().createManualItem(Item{.name = QStringLiteral("Nut"), .quantity = 1, .price = 2});
  EXPECT_EQ(state().saleItemMemorySuggestionsFor(std::nullopt).size(), 2);
  // Parties, customers and items feed none of these three lists. The manual names stay empty
  // because Rod and Nut are already items.
  EXPECT_TRUE(state().expenseNameMemorySuggestions().isEmpty());
  EXPECT_TRUE(state().manualItemMemorySuggestions().isEmpty());
  EXPECT_TRUE(state().purchaseProductMemorySuggestions().isEmpty());
}
