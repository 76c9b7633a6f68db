// The stateless rules of the business state: tax, validators, fonts, keys, the app-lock value
// types and the category memory.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "models/app_lock_settings.h"
#include "state/app_state.h"
#include "state/font_fallbacks.h"
#include "state/font_settings.h"
#include "state/form_memory_suggestion.h"
#include "state/tax_utils.h"
#include "state/validators.h"

namespace {
// Plain functions and value types are called directly, without fixture, store or session, and
// their results are compared with values worked out by hand. The tests share no state and can run
// in any order. Tax cases build their sale lines through one small helper, and cases that differ
// only in input run through a table whose trace names the failing input. The closing tests go
// further than single calls: they merge records from several sources by category and check which
// use wins.
SaleLine line(double quantity, double rate, double tax, bool deleted = false) {
  return SaleLine{.quantity = quantity, .rate = rate, .deleted = deleted, .taxPercentage = tax};
}
// NaN makes every ordered comparison false, so a check written as "below 0 or above 100" would let
// it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
}  // namespace

// A percentage outside 0 to 100, or not finite, counts as 0 and is not clamped: 150 gives no tax
// rather than 100. The goods are worth 2 x 50 = 100, so the expected tax equals the accepted
// percentage.
TEST(TaxUtilsTest, LineAmountsNormaliseThePercentage) {
  struct Case {
    double tax;
    double expectedTax;
  };
  // 100 is still accepted, so the upper bound is inclusive.
  for (const Case& c : {Case{10, 10}, Case{150, 0}, Case{-5, 0}, Case{kInf, 0}, Case{kNaN, 0},
                        Case{100, 100}, Case{0, 0}}) {
    SCOPED_TRACE(c.tax);
    EXPECT_DOUBLE_EQ(TaxUtils::lineTaxAmount(line(2, 50, c.tax)), c.expectedTax);
    EXPECT_DOUBLE_EQ(TaxUtils::lineTotalWithTax(line(2, 50, c.tax)), 100 + c.expectedTax);
  }
  // A deleted line counts for nothing, goods included; undeleted it would give 10 tax and a total
  // of 110.
  EXPECT_EQ(TaxUtils::lineTaxAmount(line(2, 50, 10, true)), 0);
  EXPECT_EQ(TaxUtils::lineTotalWithTax(line(2, 50, 10, true)), 0);
}

TEST(TaxUtilsTest, DocumentSumsAndSummaryPercentage) {
  // The live lines give 100 + 30 = 130 and a tax of 10. The deleted line would have added 40 to
  // the goods and 4 to the tax.
  const QList<SaleLine> lines{line(2, 50, 10), line(1, 30, 0), line(4, 10, 10, true)};
  EXPECT_DOUBLE_EQ(TaxUtils::subtotal(lines), 130);
  EXPECT_DOUBLE_EQ(TaxUtils::taxAmount(lines), 10);
  EXPECT_DOUBLE_EQ(TaxUtils::totalWithTax(lines), 140);
  EXPECT_TRUE(TaxUtils::hasTax(lines));

  // The summary gives a percentage only if the live lines agree on it. Mixed rates give 0, just as
  // untaxed lines do, so a 0 here does not prove that there is no tax. A deleted line with another
  // rate does not break the agreement.
  EXPECT_EQ(TaxUtils::summaryTaxPercentage({line(1, 1, 5), line(1, 1, 5.0)}), 5);
  EXPECT_EQ(TaxUtils::summaryTaxPercentage({line(1, 1, 5), line(1, 1, 10)}), 0);
  EXPECT_EQ(TaxUtils::summaryTaxPercentage({line(1, 1, 5), line(1, 1, 10, true)}), 5);
  EXPECT_EQ(TaxUtils::summaryTaxPercentage({line(1, 1, 0)}), 0);

  // An empty document gives plain zeros, with no special value for "nothing to sum".
  const QList<SaleLine> none;
  EXPECT_EQ(TaxUtils::subtotal(none), 0);
  EXPECT_EQ(TaxUtils::taxAmount(none), 0);
  EXPECT_EQ(TaxUtils::totalWithTax(none), 0);
  EXPECT_FALSE(TaxUtils::hasTax(none));
}

// The function writes its results into the sale it is given. The registration number is chosen in
// order: the sale's own, then the shop's, then empty, and without tax it is cleared.
TEST(TaxUtilsTest, SaleTaxFieldsTakeTheShopNumberOnlyWhenTaxed) {
  // The sale brings its own number and the shop has one too, yet both are dropped because the
  // single line has no tax.
  Sale untaxed{.taxRegistrationNumber = QStringLiteral("OWN"), .lines = {line(1, 10, 0)}};
  AppState::_deriveSaleTaxFields(untaxed, QStringLiteral("SHOP"));
  EXPECT_EQ(untaxed.taxAmount, 0);
  EXPECT_EQ(untaxed.taxPercentage, 0);
  EXPECT_EQ(untaxed.taxRegistrationNumber, QString());

  Sale taxed{.lines = {line(2, 50, 10)}};
  // The shop's number is trimmed before it is stored.
  AppState::_deriveSaleTaxFields(taxed, QStringLiteral("  SHOP "));
  EXPECT_DOUBLE_EQ(taxed.taxAmount, 10);
  EXPECT_EQ(taxed.taxPercentage, 10);
  EXPECT_EQ(taxed.taxRegistrationNumber, QStringLiteral("SHOP"));

  // A number already on the sale wins over the shop's and is trimmed in the same way.
  Sale own{.taxRegistrationNumber = QStringLiteral(" OWN "), .lines = {line(2, 50, 10)}};
  AppState::_deriveSaleTaxFields(own, QStringLiteral("SHOP"));
  EXPECT_EQ(own.taxRegistrationNumber, QStringLiteral("OWN"));

  // With neither an own number nor a second argument, a taxed sale still gets its amounts but an
  // empty number.
  Sale noFallback{.lines = {line(2, 50, 10)}};
  AppState::_deriveSaleTaxFields(noFallback);
  EXPECT_EQ(noFallback.taxRegistrationNumber, QString());
}

// An empty optional means the input is accepted; otherwise the optional holds the message,
// compared word for word.
TEST(ValidatorsTest, MessagesAndLimits) {
  const QString slash = QStringLiteral("Name cannot contain \"/\"");
  struct Case {
    std::function<std::optional<QString>(const QString&)> check;
    QString input;
    std::optional<QString> expected;
  };
  // The pair sits on both sides of the limit: 100 characters pass and 101 fail.
  const QString hundred(100, QLatin1Char('a'));
  const QString hundredOne(101, QLatin1Char('a'));
  // An item name is checked for blank text, length and slash. Its blank message names the item,
  // while the length and slash messages are the general ones, so changing those affects several
  // validators.
  const QList<Case> cases{
      {Validators::validateName, hundred, std::nullopt},
      {Validators::validateName, hundredOne,
       QStringLiteral("Name is too long (max 100 characters)")},
      {Validators::validateName, QStringLiteral("   "), QStringLiteral("Name cannot be empty")},
      {Validators::validateNotEmpty, QStringLiteral(" x "), std::nullopt},
      {Validators::validateNoSlash, QStringLiteral("a/b"), slash},
      {Validators::validateItemName, QStringLiteral("bolt/2"), slash},
      {Validators::validateItemName, QStringLiteral("  "),
       QStringLiteral("Item name cannot be empty")},
      {Validators::validateItemName, hundredOne,
       QStringLiteral("Name is too long (max 100 characters)")},
      {Validators::validateCustomerName, QString(),
       QStringLiteral("Customer name cannot be empty")},
      {Validators::validatePartyName, QString(), QStringLiteral("Party name cannot be empty")},
      {Validators::validatePartyName, QStringLiteral("Ali Traders"), std::nullopt},
      {Validators::validatePhone, QString(20, QLatin1Char('1')), std::nullopt},
      {Validators::validatePhone, QString(21, QLatin1Char('1')),
       QStringLiteral("Phone number is too long (max 20 characters)")},
  };
  for (const Case& c : cases) {
    // The loop runs one check for many rows, so the trace is what tells which input failed.
    SCOPED_TRACE(c.input.toStdString());
    EXPECT_EQ(c.check(c.input), c.expected);
  }
  // Sanitising does not refuse: a missing text becomes empty, and other text is trimmed and cut to
  // the limit.
  EXPECT_EQ(Validators::sanitizeString(std::nullopt), QString());
  EXPECT_EQ(Validators::sanitizeString(QStringLiteral("  ab  ")), QStringLiteral("ab"));
  // Trimming comes before cutting. Cut first, the leading space would use one of the 100 places
  // and leave 99 letters.
  EXPECT_EQ(Validators::sanitizeString(QStringLiteral(" ") + QString(150, QLatin1Char('z'))),
            QString(100, QLatin1Char('z')));
  // The second argument replaces the default limit of 100, so 13 characters become 10.
  EXPECT_EQ(Validators::sanitizeString(QStringLiteral("0123456789abc"), 10),
            QStringLiteral("0123456789"));
}

TEST(FontFallbacksTest, NormalisingAndFallbackLists) {
  using namespace FontFallbacks;
  // Spaces around a stored font name are ignored but case counts: " noto " is known, while "Noto"
  // is not and falls back to jameel.
  EXPECT_EQ(normalizeUrduFont(QStringLiteral(" noto ")), QStringLiteral("noto"));
  EXPECT_EQ(normalizeUrduFont(QStringLiteral("Noto")), QStringLiteral("jameel"));
  EXPECT_EQ(normalizeUrduFont(std::nullopt), QStringLiteral("jameel"));
  // The English names are case-sensitive as well, and an unknown one becomes Poppins.
  EXPECT_EQ(normalizeEnglishFont(QStringLiteral("open sans")), QStringLiteral("Poppins"));
  EXPECT_EQ(normalizeEnglishFont(QStringLiteral("Open Sans")), QStringLiteral("Open Sans"));
  // The chosen family comes first and the one to try next follows; noto, which is itself that
  // second family, has a list of one.
  EXPECT_EQ(urduFallback(QStringLiteral("jameel")),
            (QStringList{QStringLiteral("Jameel Noori Nastaleeq"),
                         QStringLiteral("Noto Nastaliq Urdu")}));
  EXPECT_EQ(urduFallback(QStringLiteral("noto")),
            QStringList{QStringLiteral("Noto Nastaliq Urdu")});
  EXPECT_EQ(urduCanvasFallback(QStringLiteral("system")), QStringList{QStringLiteral("Poppins")});
  EXPECT_EQ(englishFamily(QStringLiteral("Lato")), QStringLiteral("Lato"));

  const FontSettings fonts{.english = QStringLiteral("Lato"), .urdu = QStringLiteral("noto")};
  EXPECT_EQ(fonts.toString(), QStringLiteral("FontSettings(english: Lato, urdu: noto)"));
  // Default settings equal the values that the normalising functions fall back to, so unset and
  // unknown fonts end up alike.
  EXPECT_EQ(FontSettings{}, (FontSettings{QStringLiteral("Poppins"), QStringLiteral("jameel")}));
}

TEST(KeysTest, CustomerAndItemKeys) {
  // Missing, empty and blank ids share one key, so sales without a customer are grouped together.
  // Other ids are trimmed.
  EXPECT_EQ(AppState::customerKeyFor(std::nullopt), QStringLiteral("RETAIL"));
  EXPECT_EQ(AppState::customerKeyFor(QString()), QStringLiteral("RETAIL"));
  EXPECT_EQ(AppState::customerKeyFor(QStringLiteral("   ")), QStringLiteral("RETAIL"));
  EXPECT_EQ(AppState::customerKeyFor(QStringLiteral(" c-1 ")), QStringLiteral("c-1"));
  // Lower-casing and dropping spaces and hyphens makes different spellings of one item meet under
  // the same key.
  EXPECT_EQ(AppState::_itemKey(QStringLiteral("Red Bolt-2")), QStringLiteral("redbolt2"));
  EXPECT_EQ(AppState::_itemKey(QStringLiteral("red bolt 2")), QStringLiteral("redbolt2"));
  // Letters outside the Latin alphabet are kept; stripping to ASCII would leave just "1kg".
  EXPECT_EQ(AppState::_itemKey(QStringLiteral("چینی 1kg")), QStringLiteral("چینی1kg"));
  // A name made of hyphens alone has an empty key, so a caller cannot assume that a non-empty name
  // gives a non-empty key.
  EXPECT_EQ(AppState::_itemKey(QStringLiteral("--")), QString());
}

TEST(AppLockValuesTest, TimeoutTextsAndDerivedFlags) {
  using X = AppLockTimeoutOption;
  // Stored text is trimmed before it is matched. An unknown or missing value becomes the immediate
  // option instead of an error.
  EXPECT_EQ(AppLockTimeoutOptionX::fromStorage(QStringLiteral(" 5m ")), X::fiveMinutes);
  EXPECT_EQ(AppLockTimeoutOptionX::fromStorage(QStringLiteral("10m")), X::immediate);
  EXPECT_EQ(AppLockTimeoutOptionX::fromStorage(std::nullopt), X::immediate);
  EXPECT_EQ(AppLockTimeoutOptionX::fromStorage(QStringLiteral("launch_only")), X::launchOnly);
  EXPECT_EQ(AppLockTimeoutOptionX::label(X::oneMinute), QStringLiteral("1 minute"));
  EXPECT_EQ(AppLockTimeoutOptionX::label(X::launchOnly), QStringLiteral("Only on launch"));
  EXPECT_EQ(AppLockTimeoutOptionX::toString(X::fiveMinutes),
            QStringLiteral("AppLockTimeoutOption.fiveMinutes"));

  AppLockSettings settings{.enabled = true,
                           .hash = QStringLiteral("h"),
                           .salt = QStringLiteral("s"),
                           .updatedAt = DateTime::utc(2026, 1, 1)};
  // The iteration count is left at its default, which is enough together with a hash and a salt.
  // Setting it to 0 below makes the verifier incomplete although both texts are still there.
  EXPECT_TRUE(settings.hasCredentialVerifier());
  EXPECT_FALSE(settings.hasRecoveryVerifier());
  settings.iterations = 0;
  EXPECT_FALSE(settings.hasCredentialVerifier());

  // Fields left out of the argument keep their old values, so leaving out the time cannot also
  // mean clearing it; noTime() is the explicit request for that.
  const AppLockSettings kept = settings.copyWith({.enabled = false});
  EXPECT_EQ(kept.updatedAt, settings.updatedAt);
  EXPECT_EQ(kept.hash, settings.hash);
  const AppLockSettings cleared = settings.copyWith({.updatedAt = AppLockSettings::noTime()});
  EXPECT_FALSE(cleared.updatedAt.has_value());

  const AppLockFailureState cooling{.failedAttempts = 3,
                                    .cooldownUntil = DateTime::utc(2026, 1, 1, 10)};
  // The end of the cooldown is exclusive: a minute before ten it still holds, and at ten exactly
  // it is over.
  EXPECT_TRUE(cooling.isCoolingDown(DateTime::utc(2026, 1, 1, 9, 59)));
  EXPECT_FALSE(cooling.isCoolingDown(DateTime::utc(2026, 1, 1, 10)));
}

TEST(FormMemoryTest, CategorySuggestionsKeepTheLatestUse) {
  const DateTime day1 = DateTime::local(2026, 1, 1);
  const DateTime day2 = DateTime::local(2026, 1, 2);
  const DateTime day3 = DateTime::local(2026, 1, 3);
  // The second item's category is blank, so it gives no suggestion although it is as recent as the
  // first.
  const QList<Item> items{
      Item{.name = QStringLiteral("a"), .category = QStringLiteral("Bolts"), .updatedAt = day3},
      Item{.name = QStringLiteral("b"), .category = QStringLiteral("  "), .updatedAt = day3},
  };
  Purchase purchase{.updatedAt = day1};
  // " bolts " has the same key as the item's "Bolts" but an older time, so the item's text and
  // source stay. The deleted line is skipped. "nuts" is listed before "Nails", so the expected
  // order cannot come from the order of input.
  purchase.lines = {
      PurchaseLine({.category = QStringLiteral(" bolts "), .dateTime = day2}),
      PurchaseLine({.category = QStringLiteral("Gone"), .deleted = true, .dateTime = day2}),
      PurchaseLine({.category = QStringLiteral("nuts"), .dateTime = day2}),
      PurchaseLine({.category = QStringLiteral("Nails"), .dateTime = day2})};
  const QList<FormMemorySuggestion> got =
      FormMemorySuggestionService::categorySuggestions(items, {purchase}, {});
  QStringList texts;
  for (const FormMemorySuggestion& s : got) texts.append(s.text);
  // Bolts was last used by the item; Nails and nuts share a time and sort without case.
  EXPECT_EQ(texts, (QStringList{QStringLiteral("Bolts"), QStringLiteral("Nails"),
                                QStringLiteral("nuts")}));
  EXPECT_EQ(got[0].source, QStringLiteral("Inventory"));

  const FormMemorySuggestion s{.text = QStringLiteral("x"),
                               .category = QStringLiteral(" Tools "),
                               .buyPrice = 12.5,
                               .rate = 0,
                               .detail = QStringLiteral(" 0300 "),
                               .source = QStringLiteral("Purchase")};
  // Parts are trimmed and joined with a bar, and the price is shown with two decimals. The rate of
  // 0 is left out rather than shown as a price.
  EXPECT_EQ(s.subtitle(), QStringLiteral("Tools | Buy 12.50 | 0300 | Purchase"));
}

// The store shares one text among the lines of a category: the shared text, a copy with other
// spacing and case, and blank texts between them still make one suggestion per key, at the
// newest use, with the text of that use.
TEST(FormMemoryTest, CategorySuggestionsFollowSharedTextsAcrossSales) {
  const DateTime day1 = DateTime::local(2026, 1, 1);
  const DateTime day2 = DateTime::local(2026, 1, 2);
  const DateTime day3 = DateTime::local(2026, 1, 3);
  // Copies of a QString share one buffer, so the lines built from this variable hold the same text
  // data, while " SACKS " below is a separate text with an equal key.
  const QString sacks = QStringLiteral("Sacks");
  // Gives the sale and its lines one time, so a category's last use does not depend on which of
  // the two is read.
  const auto sale = [](const DateTime& at, const QList<QString>& categories) {
    Sale made{.updatedAt = at};
    for (const QString& category : categories) {
      made.lines.append(SaleLine{.category = category, .dateTime = at});
    }
    return made;
  };
  // The times are out of order on purpose of the trace: Sacks is newest in the second sale, and
  // the older third sale must not replace its text or time. "Tins" of day 2 gives way to "tins" of
  // day 3.
  const QList<Sale> sales{
      sale(day1, {sacks, sacks, QString(), sacks}),
      sale(day3, {sacks, QStringLiteral(" ")}),
      sale(day2, {QStringLiteral(" SACKS "), sacks, QStringLiteral("Tins")}),
      sale(day3, {QStringLiteral("tins")}),
  };
  const QList<FormMemorySuggestion> got =
      FormMemorySuggestionService::categorySuggestions({}, {}, sales);
  // Stops the test before the indexing below if a key was split or lost.
  ASSERT_EQ(got.size(), 2);
  // Both suggestions were last used on day 3, so the text decides their order.
  EXPECT_EQ(got[0].text, sacks);
  EXPECT_EQ(got[0].lastUsedAt, day3);
  EXPECT_EQ(got[0].source, QStringLiteral("Sale"));
  EXPECT_EQ(got[1].text, QStringLiteral("tins"));
  EXPECT_EQ(got[1].lastUsedAt, day3);
}
