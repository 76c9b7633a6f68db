#pragma once
// What a folded sale card on the sale form shows and where each part of it lies. A wide card
// carries everything in its header line; a narrow one lists its rows in a block below the
// header, with the total and cash/credit on lines of their own. The layout depends only on
// the card's width and its texts, so painting, hit areas and the size hint always agree.

#include <QFont>
#include <QList>
#include <QRect>
#include <QStringList>

struct SaleCardState;

// "name xQty" of each filled row, joined with ", "; "Item" stands for a row without a name.
QString foldedProductSummary(const SaleCardState& card);

// The rows a narrow folded card lists, one line each, and how many filled rows it leaves out.
struct FoldedSummaryLines {
  static constexpr int kMaxLines = 6;
  QStringList names;
  QStringList quantities;  // "x" + the quantity
  int more = 0;
};
FoldedSummaryLines foldedSummaryLines(const SaleCardState& card);
// The counts of foldedSummaryLines, without building its texts or loading the card's rows.
struct FoldedSummaryCount {
  int lines = 0;
  int more = 0;
};
FoldedSummaryCount foldedSummaryCount(const SaleCardState& card);
// "+N more", or nothing when no row is left out.
QString moreRowsText(int more);

// The texts whose widths decide where things go.
struct FoldedSaleTexts {
  QString title;
  QString subtitle;
  QString total;        // "Total x.xx", in a wide card's header line
  QString totalFigure;  // "x.xx", on a narrow card's total line
  QString cashCredit;
  QString saved;
  int summaryLines = 0;
  bool more = false;
};

struct FoldedSaleLayout {
  bool wide = true;
  QRect header;  // the line a press on which folds and unfolds
  QRect arrow;
  QRect title;
  QRect subtitle;
  QRect products;   // wide only
  QRect total;      // "Total x.xx" (wide) or the figure at the end of the total line (narrow)
  QRect totalLine;  // narrow only: "Total" at its start
  QRect cashCredit;
  QRect saved;  // empty when the sale is not saved
  QRect receipt;
  QRect summaryBlock;  // narrow only: from the first listed row to the receipt line
  QList<QRect> summaryLines;
  QRect more;
  int dividerY = 0;
  int height = 0;  // of the card, without the gap below it
};

namespace folded_sale_fonts {
QFont title(const QFont& base);
QFont small(const QFont& base);  // subtitle, "(saved)", "+N more"
QFont products(const QFont& base);
QFont quantity(const QFont& base);
QFont total(const QFont& base);
QFont cashCredit(const QFont& base);
}  // namespace folded_sale_fonts

// The height foldedSaleLayout gives a card (without the gap below it): it depends on the width
// and the listed rows only, so a list can size thousands of cards without measuring a text.
int foldedSaleHeight(int width, int summaryLines, bool more);

// `card` is the card's rectangle; only its top, left and width are read.
FoldedSaleLayout foldedSaleLayout(const QRect& card, const FoldedSaleTexts& texts,
                                  const QFont& base);
