// The texts and colours the two report documents print, as tables.
#include <gtest/gtest.h>

#include "services/ledger_pdf_service.h"
#include "utils/pdf_page_flow.h"
#include "utils/urdu_line.h"

namespace {

// The hour is 15 while the texts expected below show the date alone, so a printed time would fail
// them.
DateTime day(int month, int d) { return DateTime::local(2024, month, d, 15); }

// The factor is the colour's share and white fills the rest: black at 0.08 leaves 0.92 in each
// channel. The last input has alpha 10, yet the result must be opaque.
TEST(LedgerPdfTexts, MixWithWhite) {
  const struct {
    QColor in;
    double factor;
    QColor out;
  } cases[] = {
      {QColor(0, 0, 0), 0.5, QColor::fromRgbF(0.5, 0.5, 0.5)},
      {QColor(255, 255, 255), 0.12, QColor(255, 255, 255)},
      {QColor(0x1E, 0x90, 0xFF), 1.0, QColor(0x1E, 0x90, 0xFF)},
      {QColor(0x1E, 0x90, 0xFF), 0.0, QColor(255, 255, 255)},
      {QColor(0, 0, 0, 10), 0.08, QColor::fromRgbF(0.92, 0.92, 0.92, 1.0)},
  };
  for (const auto& c : cases) {
    const QColor got = mixWithWhite(c.in, c.factor);
    // The tolerance is tighter than one 8-bit step: 0.5 rounded to 128/255, about 0.502, would
    // fail.
    EXPECT_NEAR(got.redF(), c.out.redF(), 1e-3) << c.in.name().toStdString();
    EXPECT_NEAR(got.greenF(), c.out.greenF(), 1e-3);
    EXPECT_NEAR(got.blueF(), c.out.blueF(), 1e-3);
    EXPECT_EQ(got.alphaF(), 1.0);
  }
}

// U+077F still counts and U+0780 no longer does, which pins the upper edge of the range. The last
// two texts are surrogate pairs in a QString, and neither half may count.
TEST(LedgerPdfTexts, ContainsUrdu) {
  const struct {
    QString text;
    bool urdu;
  } cases[] = {{"Rice", false},
               {"", false},
               {u"چاول"_qs, true},
               {u"Rice (چاول)"_qs, true},
               {QString(QChar(0x077F)), true},
               {QString(QChar(0x0780)), false},
               {QString::fromUcs4(U"\U0001F600"), false},
               {QString::fromUcs4(U"\U00010E60"), false}};
  for (const auto& c : cases) EXPECT_EQ(containsUrdu(c.text), c.urdu) << c.text.toStdString();
}

TEST(LedgerPdfTexts, RangesAndCounts) {
  using namespace LedgerPdfText;
  EXPECT_EQ(stockReportRange({}, {}), "ALL");
  EXPECT_EQ(stockReportRange({}, day(3, 7)), "TO 2024-03-07");
  EXPECT_EQ(stockReportRange(day(3, 1), {}), "FROM 2024-03-01");
  EXPECT_EQ(stockReportRange(day(3, 1), day(3, 7)), "2024-03-01 TO 2024-03-07");
  EXPECT_EQ(entryCount(1), "1 entry");
  EXPECT_EQ(entryCount(0), "0 entries");
  EXPECT_EQ(entryCount(2), "2 entries");
  EXPECT_EQ(itemCount(1), "1 item");
  EXPECT_EQ(itemCount(2), "2 items");
}

// Sign and colour share a cut-off between 0.0004 and 0.001 below zero, whatever the rounded text:
// -0.001 prints as -0.0 and is coloured, -0.0004 is neither. 12.25 is exact in binary and must
// round up, where half-to-even would give 12.2.
TEST(LedgerPdfTexts, StockQuantitiesAndClosingColour) {
  using namespace LedgerPdfText;
  const struct {
    double value;
    const char* text;
    bool orange;
  } cases[] = {{-0.0004, "0.0", false}, {-0.001, "-0.0", true}, {0.0004, "0.0", false},
               {12.25, "12.3", false},  {-5, "-5.0", true},     {0, "0.0", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(stockQuantity(c.value), c.text) << c.value;
    EXPECT_EQ(closingColour(c.value).has_value(), c.orange) << c.value;
    if (c.orange) {
      EXPECT_EQ(closingColour(c.value)->name(), "#c2410c");
    }
  }
}

// Zero sides with gains in the box, as +0.00, but has no sign in the line, where a negative zero
// must not print as -0.00.
TEST(LedgerPdfTexts, Profit) {
  using namespace LedgerPdfText;
  EXPECT_EQ(profitBoxValue(0), "+0.00");
  EXPECT_EQ(profitLine(0), "Profit: 0.00");
  EXPECT_EQ(profitLine(-0.0), "Profit: 0.00");
  EXPECT_EQ(profitBoxValue(-250), "-250.00");
  EXPECT_EQ(profitLine(-250), "Profit: -250.00");
  EXPECT_EQ(profitBoxValue(12.5), "+12.50");
  EXPECT_EQ(profitColour(-250).name(), "#e64a19");
  EXPECT_EQ(profitColour(0).name(), "#00796b");
}

TEST(LedgerPdfTexts, FilterPanelTags) {
  using namespace LedgerPdfText;
  // Detail view alone gives no tag, yet it leads the list once a filter is set; summary is named
  // even alone. Empty texts count as unset.
  const struct {
    const char* id;
    // Designated initialisers must follow the order in which the struct declares its fields.
    LedgerPdfRequest request;
    QStringList tags;
  } cases[] = {
      {"detail_without_filter", {.viewMode = LedgerViewMode::detail}, {}},
      {"detail_with_empty_texts", {.itemFilter = "", .partyFilter = ""}, {}},
      {"summary_alone", {.viewMode = LedgerViewMode::summary}, {"Summary"}},
      {"all_in_order",
       {.fromDate = day(3, 1),
        .itemFilter = "ric",
        .partyFilter = "ali",
        .toDate = day(3, 7),
        .typeFilter = MovementType::outwards,
        .viewMode = LedgerViewMode::detail},
       {"Detail", "Sale", "ric", "ali", "From: 2024-03-01", "To: 2024-03-07"}},
      {"type_in", {.typeFilter = MovementType::inwards}, {"Detail", "Purchase"}},
      {"to_alone",
       {.toDate = day(3, 7), .viewMode = LedgerViewMode::summary},
       {"Summary", "To: 2024-03-07"}},
  };
  for (const auto& c : cases) EXPECT_EQ(filterTags(c.request), c.tags) << c.id;
}

TEST(LedgerPdfTexts, RowDate) {
  // Equal first and last dates collapse into one.
  LedgerDisplayRow row{.firstDate = day(3, 1), .lastDate = day(3, 1)};
  EXPECT_EQ(LedgerPdfText::rowDate(row), "2024-03-01");
  row.lastDate = day(3, 7);
  EXPECT_EQ(LedgerPdfText::rowDate(row), "2024-03-01 -> 2024-03-07");
}

}  // namespace
