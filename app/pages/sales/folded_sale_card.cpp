/*
 * Turns the rows of a sale card into short summary texts and computes the rectangles in which a
 * folded card shows them. foldedSaleLayout places the parts from the card's width, the texts and
 * the base font, in one header line on a wide card or in stacked lines on a narrow one.
 * foldedSaleHeight works out the same height from counts alone, so a spacing changed in one has to
 * be changed in the other.
 */
#include "pages/sales/folded_sale_card.h"

#include <QFontMetrics>
#include <algorithm>

#include "core/rtl_text.h"
#include "viewmodels/sale_card_state.h"
#include "viewmodels/sales_layout.h"

namespace {
constexpr int kSidePad = 14;
constexpr int kTopPad = 8;
constexpr int kHeaderHeight = 56;
constexpr int kControlTop = 16;  // receipt, delete and review buttons in the header line
constexpr int kControlHeight = 32;
constexpr int kEndSlot = 106;  // the delete button or the review controls at the header's end
constexpr int kReceiptWidth = 80;
constexpr int kSummaryLineHeight = 20;
constexpr int kMoreHeight = 18;
constexpr int kTotalLineHeight = 22;
constexpr int kSpacing = 12;

int textWidth(const QFont& font, const QString& text) {
  // A pixel or two more than the advance, so rounding never cuts the last glyph.
  return text.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(text) + 2;
}

QString listedName(const SaleRowValues& row) {
  return row.trimmedName().isEmpty() ? QStringLiteral("Item") : row.trimmedName();
}
}  // namespace

QString foldedProductSummary(const SaleCardState& card) {
  QStringList parts;
  for (const SaleRowValues& row : card.rows) {
    if (row.isBlank()) continue;
    parts << isolatedName(listedName(row)) + QStringLiteral(" x") + formatQuantity(row.quantity());
  }
  return parts.join(QStringLiteral(", "));
}

FoldedSummaryLines foldedSummaryLines(const SaleCardState& card) {
  FoldedSummaryLines lines;
  for (const SaleRowValues& row : card.rows) {
    if (row.isBlank()) continue;
    // Past six lines the filled rows are only counted: with 8 filled rows, 6 are listed and more
    // ends at 2.
    if (lines.names.size() == FoldedSummaryLines::kMaxLines) {
      ++lines.more;
      continue;
    }
    lines.names << listedName(row);
    lines.quantities << QStringLiteral("x") + formatQuantity(row.quantity());
  }
  return lines;
}

// These counts must match foldedSummaryLines, so filledRowCount has to count just the rows whose
// isBlank is false; otherwise the height reserved and the lines listed differ.
FoldedSummaryCount foldedSummaryCount(const SaleCardState& card) {
  const int filled = card.filledRowCount();
  const int lines = std::min(filled, FoldedSummaryLines::kMaxLines);
  return {.lines = lines, .more = filled - lines};
}

QString moreRowsText(int more) {
  return more > 0 ? QStringLiteral("+%1 more").arg(more) : QString();
}

namespace folded_sale_fonts {
// The layout measures texts with these fonts, so drawing has to use the same ones or a text may
// not fit its rectangle. Sizes are fixed in pixels; base supplies what is not set here, such as
// the family.
QFont title(const QFont& base) {
  QFont font = base;
  font.setPixelSize(14);
  font.setWeight(QFont::DemiBold);
  return font;
}
QFont small(const QFont& base) {
  QFont font = base;
  font.setPixelSize(11);
  return font;
}
QFont products(const QFont& base) {
  QFont font = base;
  font.setPixelSize(12);
  return font;
}
QFont quantity(const QFont& base) {
  QFont font = products(base);
  font.setWeight(QFont::DemiBold);
  return font;
}
QFont total(const QFont& base) {
  QFont font = base;
  font.setPixelSize(14);
  font.setWeight(QFont::Bold);
  return font;
}
QFont cashCredit(const QFont& base) {
  QFont font = base;
  font.setPixelSize(13);
  font.setWeight(QFont::DemiBold);
  return font;
}
}  // namespace folded_sale_fonts

int foldedSaleHeight(int width, int summaryLines, bool more) {
  if (isWideSaleCard(width)) return kHeaderHeight + kTopPad;
  // The terms follow the steps of y in foldedSaleLayout, with 10 pixels below the buttons. Two
  // listed rows and none left out give 56 + 40 + 0 + 9 + 22 + 4 + 32 + 10 = 173.
  return kHeaderHeight + summaryLines * kSummaryLineHeight + (more ? kMoreHeight : 0) + 9 +
         kTotalLineHeight + 4 + kControlHeight + 10;
}

FoldedSaleLayout foldedSaleLayout(const QRect& card, const FoldedSaleTexts& texts,
                                  const QFont& base) {
  namespace fonts = folded_sale_fonts;
  FoldedSaleLayout layout;
  layout.wide = isWideSaleCard(card.width());
  const int top = card.top();
  const int left = card.left() + kSidePad;
  const int right = card.left() + card.width() - kSidePad;  // exclusive
  const int endSlotLeft = card.left() + card.width() - 1 - kEndSlot;

  layout.header = QRect(card.left(), top, card.width(), kHeaderHeight);
  layout.arrow = QRect(left, top + kTopPad + 12, 16, 16);
  const int titleLeft = left + 22;
  // A wide card gives the title its full text width, since the products absorb any shortage. A
  // narrow one stops 8 pixels before the end slot: at left 0 and width 300 the slot starts at 193
  // and the title at 36, which leaves 149.
  const int titleWidth = layout.wide ? std::max(textWidth(fonts::title(base), texts.title),
                                                textWidth(fonts::small(base), texts.subtitle))
                                     : std::max(0, endSlotLeft - 8 - titleLeft);
  layout.title = QRect(titleLeft, top + kTopPad, titleWidth, 22);
  layout.subtitle = QRect(titleLeft, top + kTopPad + 22, titleWidth, 18);

  if (layout.wide) {
    layout.receipt = QRect(endSlotLeft - 84, top + kControlTop, kReceiptWidth, kControlHeight);
    // From the receipt button leftwards: "(saved)", cash/credit, the total; the products take
    // whatever is left between them and the title.
    int cursor = layout.receipt.left() - kSpacing;
    const auto placeLeft = [&](int width) {
      const QRect rect(cursor - width, top + kControlTop, width, kControlHeight);
      cursor = rect.left() - kSpacing;
      return rect;
    };
    if (!texts.saved.isEmpty())
      layout.saved = placeLeft(textWidth(fonts::small(base), texts.saved));
    layout.cashCredit = placeLeft(textWidth(fonts::cashCredit(base), texts.cashCredit));
    layout.total = placeLeft(textWidth(fonts::total(base), texts.total));
    const int productsLeft = layout.title.left() + titleWidth + 16;
    // cursor is already one spacing left of the total, so adding kSpacing back lets the products
    // end exactly where the total begins. The width drops to 0 when the title leaves no room.
    layout.products = QRect(productsLeft, top + kControlTop,
                            std::max(0, cursor + kSpacing - productsLeft), kControlHeight);
    layout.height = foldedSaleHeight(card.width(), texts.summaryLines, texts.more);
    return layout;
  }

  const int width = right - left;
  int y = top + kHeaderHeight;
  for (int line = 0; line < texts.summaryLines; ++line) {
    layout.summaryLines << QRect(left, y, width, kSummaryLineHeight);
    y += kSummaryLineHeight;
  }
  if (texts.more) {
    layout.more = QRect(left, y, width, kMoreHeight);
    y += kMoreHeight;
  }
  layout.dividerY = y + 4;
  y += 9;
  layout.totalLine = QRect(left, y, width, kTotalLineHeight);
  // Capped at the line's width, so a very long figure cannot start left of the card's padding.
  const int figureWidth = std::min(width, textWidth(fonts::total(base), texts.totalFigure));
  layout.total = QRect(right - figureWidth, y, figureWidth, kTotalLineHeight);
  y += kTotalLineHeight + 4;
  layout.cashCredit =
      QRect(left, y, textWidth(fonts::cashCredit(base), texts.cashCredit), kControlHeight);
  if (!texts.saved.isEmpty()) {
    // QRect::right() is the last pixel inside the rectangle, so + 1 reaches its outer edge and 8
    // is the real gap.
    layout.saved = QRect(layout.cashCredit.right() + 1 + 8, y,
                         textWidth(fonts::small(base), texts.saved), kControlHeight);
  }
  layout.receipt = QRect(right - kReceiptWidth, y, kReceiptWidth, kControlHeight);
  y += kControlHeight;
  // y now lies below the buttons, so the block covers the receipt line but not the 10 pixels under
  // it.
  layout.summaryBlock = QRect(left, top + kHeaderHeight, width, y - (top + kHeaderHeight));
  layout.height = foldedSaleHeight(card.width(), texts.summaryLines, texts.more);
  return layout;
}
