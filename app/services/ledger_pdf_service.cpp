/*
 * Turns a ledger request into the bytes of a PDF report. buildPdf awaits the stamp and then calls
 * layoutPdf, which does not suspend; calling loadStamp and layoutPdf separately also allows
 * progress and cancellation callbacks. layoutPdf totals the rows and then draws the heading,
 * filter tags, summary boxes, table, totals and footer on one PdfPageFlow. The section helpers
 * draw at the flow's current position and advance it, so the order of the calls is the order on
 * paper.
 */
#include "services/ledger_pdf_service.h"

#include <cmath>

#include "core/config.h"
#include "services/inventory_ledger_service.h"
#include "services/ledger_pdf_parts.h"

using namespace LedgerPdfParts;

namespace LedgerPdfText {

QString entryCount(qsizetype count) {
  return QString::number(count) +
         (count == 1 ? QStringLiteral(" entry") : QStringLiteral(" entries"));
}

QString itemCount(qsizetype count) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

QString stockReportRange(const std::optional<DateTime>& fromDate,
                         const std::optional<DateTime>& toDate) {
  // Handled first, so that the two tests below it deal with a range that is open at one end.
  if (fromDate && toDate)
    return formatDate(*fromDate) + QStringLiteral(" TO ") + formatDate(*toDate);
  if (toDate) return QStringLiteral("TO ") + formatDate(*toDate);
  if (fromDate) return QStringLiteral("FROM ") + formatDate(*fromDate);
  return QStringLiteral("ALL");
}

// A remainder such as -0.0001 left by adding doubles prints as "0.0" rather than "-0.0". Other
// values get one decimal, so 12.34 prints as "12.3".
QString stockQuantity(double value) {
  if (std::abs(value) < 0.0005) return QStringLiteral("0.0");
  return QString::number(value, 'f', 1);
}

// Uses the tolerance of stockQuantity, so a tiny negative remainder that prints as "0.0" is not
// coloured as negative. No value means that the caller keeps its usual colour.
std::optional<QColor> closingColour(double value) {
  if (value < -0.0005) return kNegativeClosing;
  return std::nullopt;
}

// The sign is written separately from the absolute value so that gains carry a plus: 12.5 gives
// "+12.50", -12.5 gives "-12.50" and zero gives "+0.00".
QString profitBoxValue(double profit) {
  return (profit < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
         QString::number(std::abs(profit), 'f', 2);
}

QString profitLine(double profit) {
  // No "-0.00" for a profit that is zero.
  return QStringLiteral("Profit: ") + QString::number(profit == 0 ? 0.0 : profit, 'f', 2);
}

QColor profitColour(double profit) { return profit < 0 ? kLoss : kProfit; }

// An unfiltered detail report gets an empty list, for which drawFilterPanel draws nothing, while a
// summary has at least its mode tag. Filters with empty text count as not set. A detail report of
// sales from a given date gives "Detail", "Sale" and "From: " with the date.
QStringList filterTags(const LedgerPdfRequest& r) {
  const bool anyFilter = (r.itemFilter && !r.itemFilter->isEmpty()) ||
                         (r.partyFilter && !r.partyFilter->isEmpty()) || r.fromDate || r.toDate ||
                         r.typeFilter;
  if (r.viewMode != LedgerViewMode::summary && !anyFilter) return {};
  QStringList tags;
  tags.append(r.viewMode == LedgerViewMode::summary ? QStringLiteral("Summary")
                                                    : QStringLiteral("Detail"));
  if (r.typeFilter) {
    tags.append(*r.typeFilter == MovementType::inwards ? QStringLiteral("Purchase")
                                                       : QStringLiteral("Sale"));
  }
  if (r.itemFilter && !r.itemFilter->isEmpty()) tags.append(*r.itemFilter);
  if (r.partyFilter && !r.partyFilter->isEmpty()) tags.append(*r.partyFilter);
  if (r.fromDate) tags.append(QStringLiteral("From: ") + formatDate(*r.fromDate));
  if (r.toDate) tags.append(QStringLiteral("To: ") + formatDate(*r.toDate));
  return tags;
}

// A row merged from several movements can span dates and then shows both ends; otherwise one date
// is enough.
QString rowDate(const LedgerDisplayRow& row) {
  if (row.hasDateRange()) {
    return formatDate(row.firstDate) + QStringLiteral(" -> ") + formatDate(row.lastDate);
  }
  return formatDate(row.lastDate);
}

}  // namespace LedgerPdfText

namespace {

const QColor kGrey757575{0x75, 0x75, 0x75};
const QColor kGrey616161{0x61, 0x61, 0x61};
const QColor kTagBorder{0x90, 0xCA, 0xF9};
const QColor kTagText{0x15, 0x65, 0xC0};

enum class Arrow { up, down, none };

// The figures of one tile, already formatted. An empty quantity or count leaves its line out and
// the rest is centred without it; the label appears only together with a count.
struct SummaryBox {
  QString value;
  Arrow arrow;
  QColor colour;
  QString count;
  QString label;
  QString quantity;
};

QString amountText(double value) { return QString::number(value, 'f', 2); }
QString quantityText(double value) { return QString::number(value, 'f', 1); }

// Draws a triangle inside a 10 by 10 square. Since y grows down the page, the upward arrow has its
// base at y + 10 and its tip at y.
void drawArrow(PdfPageFlow& flow, QPointF topLeft, const QColor& colour, bool up) {
  const double s = 10;
  const double x = topLeft.x();
  const double y = topLeft.y();
  if (up) {
    flow.polygon({{x, y + s}, {x + s, y + s}, {x + s / 2, y}}, colour);
  } else {
    flow.polygon({{x, y}, {x + s, y}, {x + s / 2, y + s}}, colour);
  }
}

void drawHeading(PdfPageFlow& flow, const LedgerPdfRequest& r, const PdfEnvironment& env) {
  if (!r.appName.isEmpty()) {
    const QFont font = pdfFont(20, true);
    const double h = flow.textHeight(r.appName, font, flow.width());
    flow.text(QRectF(flow.left(), flow.y(), flow.width(), h), Qt::AlignHCenter | Qt::TextWordWrap,
              r.appName, font, Qt::black);
    flow.advance(h + 8);
  }
  const QFont title = pdfFont(18, true);
  const QFont small = pdfFont(10);
  const QString titleText = QStringLiteral("Ledger\nReport");
  const QStringList right = {QStringLiteral("Date: ") + formatDate(env.today),
                             LedgerPdfText::entryCount(r.rows.size()),
                             QStringLiteral("Mode: ") + (r.viewMode == LedgerViewMode::summary
                                                             ? QStringLiteral("Summary")
                                                             : QStringLiteral("Detail"))};
  const double lineHeight = flow.textHeight(QStringLiteral("X"), small, flow.width());
  const double titleHeight = flow.textHeight(titleText, title, flow.width() / 2);
  // The row is as tall as the taller of the title and the three lines at the right, so neither
  // runs into the rule below.
  const double height = std::max(titleHeight, 3 * lineHeight);
  const double top = flow.y();
  flow.text(QRectF(flow.left(), top, flow.width() / 2, height), Qt::AlignLeft | Qt::AlignVCenter,
            titleText, title, kBlue);
  // Centres the three lines against the title: with a height of 44 and lines of 12 they start (44
  // - 36) / 2 = 4 below the top.
  const double rightTop = top + (height - 3 * lineHeight) / 2;
  for (int i = 0; i < 3; ++i) {
    flow.text(QRectF(flow.left() + flow.width() / 2, rightTop + i * lineHeight, flow.width() / 2,
                     lineHeight),
              Qt::AlignRight | Qt::AlignVCenter, right[i], small,
              i == 0 ? QColor(Qt::black) : kGrey757575);
  }
  flow.advance(height + 8);
  flow.line(QPointF(flow.left(), flow.y()), QPointF(flow.left() + flow.width(), flow.y()),
            QColor(0xBD, 0xBD, 0xBD), 1.2);
  flow.advance(12);
}

void drawFilterPanel(PdfPageFlow& flow, const QStringList& tags) {
  if (tags.isEmpty()) return;
  const QFont font = pdfFont(9);
  constexpr double kPad = 8, kTagPadX = 6, kTagPadY = 3, kGap = 6;
  const double tagHeight = flow.textHeight(QStringLiteral("X"), font, flow.width()) + 2 * kTagPadY;
  const double inner = flow.width() - 2 * kPad;
  // Lay the tags out in wrapping rows first, to know the panel's height.
  struct Placed {
    QString text;
    QRectF rect;
  };
  QList<Placed> placed;
  double x = 0, y = 0;
  for (const QString& tag : tags) {
    // A tag too long for the panel is cut to the inner width, so its frame stays inside.
    const double w = std::min(inner, flow.textWidth(tag, font) + 2 * kTagPadX);
    // The test for x > 0 keeps a full-width tag from leaving an empty row above it. With an inner
    // width of 300, tags of 140, 140 and 100 start at 0 and 146, and the third, which would start
    // at 292, goes to the next row.
    if (x > 0 && x + w > inner) {
      x = 0;
      y += tagHeight + kGap;
    }
    placed.append({tag, QRectF(x, y, w, tagHeight)});
    x += w + kGap;
  }
  // Here y is the top of the last row, so one more tag height and the padding on both sides
  // complete the panel. Two rows of tags 18 high give 24 + 18 + 16 = 58.
  const double height = y + tagHeight + 2 * kPad;
  flow.ensureSpace(height);
  // Read after ensureSpace, which may have moved to a new page. The placed rectangles are relative
  // to this inner corner.
  const QPointF origin(flow.left() + kPad, flow.y() + kPad);
  flow.roundedRect(QRectF(flow.left(), flow.y(), flow.width(), height), 6, QColor(0xE3, 0xF2, 0xFD),
                   kTagBorder, 1);
  for (const Placed& p : placed) {
    const QRectF rect = p.rect.translated(origin);
    flow.roundedRect(rect, 4, Qt::white, kTagBorder, 1);
    flow.text(rect, Qt::AlignCenter, p.text, font, kTagText);
  }
  flow.advance(height + 12);
}

void drawSummaryBoxes(PdfPageFlow& flow, const QList<SummaryBox>& boxes) {
  constexpr double kHeight = 72, kGap = 8, kFigureInset = 6;
  flow.ensureSpace(kHeight);
  // The boxes share the width left after the gaps: at a flow width of 520, three get 168 each and
  // four get 124. The list must not be empty, since its size is the divisor.
  const double width = (flow.width() - kGap * (boxes.size() - 1)) / boxes.size();
  const QFont countFont = pdfFont(9);
  // A figure stays on one line inside its box, set smaller when it is too wide.
  const auto figureFont = [&flow, width](const QString& figure, double size) {
    // The inset is taken off both sides, so a figure set at the fitted size also keeps clear of
    // the box's rounded border.
    return pdfFont(flow.fittingPointSize(figure, size, true, width - 2 * kFigureInset, 3), true);
  };
  for (qsizetype i = 0; i < boxes.size(); ++i) {
    const SummaryBox& box = boxes[i];
    const QFont valueFont = figureFont(box.value, 13);
    const QFont quantityFont = figureFont(box.quantity, 11);
    const QRectF rect(flow.left() + i * (width + kGap), flow.y(), width, kHeight);
    flow.roundedRect(rect, 8, mixWithWhite(box.colour, 0.08), mixWithWhite(box.colour, 0.4), 1.2);
    const QString countText = box.count.isEmpty() ? QString() : box.count + ' ' + box.label;
    const double valueH = flow.textHeight(box.value, valueFont, width);
    const double quantityH =
        box.quantity.isEmpty() ? 0 : flow.textHeight(box.quantity, quantityFont, width);
    const double countH = countText.isEmpty() ? 0 : flow.textHeight(countText, countFont, width);
    const double arrowH = box.arrow == Arrow::none ? 0 : 12;
    // Centres the parts that are present as one block. An arrow of 12 with lines of 18, 15 and 12
    // makes 57, so the block starts 7.5 below the top of the 72 high box.
    double y = rect.center().y() - (arrowH + valueH + quantityH + countH) / 2;
    if (box.arrow != Arrow::none) {
      // The arrow is 10 wide, so half of that is taken off to centre it; its share of 12 in height
      // leaves a gap of 2 above the value.
      drawArrow(flow, QPointF(rect.center().x() - 5, y), box.colour, box.arrow == Arrow::up);
      y += arrowH;
    }
    flow.text(QRectF(rect.x(), y, width, valueH), Qt::AlignCenter, box.value, valueFont,
              box.colour);
    y += valueH;
    if (!box.quantity.isEmpty()) {
      flow.text(QRectF(rect.x(), y, width, quantityH), Qt::AlignCenter, box.quantity, quantityFont,
                box.colour);
      y += quantityH;
    }
    if (!countText.isEmpty()) {
      flow.text(QRectF(rect.x(), y, width, countH), Qt::AlignCenter, countText, countFont,
                kGrey616161);
    }
  }
  flow.advance(kHeight + 14);
}

// The label is tested before the direction, so that a row labelled as a purchase gets orange
// instead of the blue of other inward rows. The colours match those of the summary boxes and the
// totals.
QColor rowColour(const LedgerDisplayRow& row) {
  if (row.typeLabel() == QStringLiteral("PURCHASE")) return kOrange;
  return row.type == MovementType::inwards ? kBlue : kGreen;
}

// False when cancelled before the last row.
bool drawLedgerTable(PdfPageFlow& flow, const QList<LedgerDisplayRow>& rows,
                     const DocumentLook& look, const PdfLayoutProgress& progress,
                     const PdfLayoutCancelled& cancelled) {
  QList<PdfCell> header;
  for (const char* label : {"Date", "Item", "Party", "Type", "Qty", "Amount"}) {
    header.append(PdfCell{.text = QString::fromLatin1(label), .bold = true});
  }
  // There is one weight per header label, in the same order. A new column needs a label, a weight
  // and a cell in addRow together.
  PdfTable table(flow,
                 PdfTableStyle{.columnWeights = {1.0, 1.2, 1.0, 0.7, 0.6, 0.8},
                               .borderColour = QColor(0xE0, 0xE0, 0xE0),
                               .borderWidth = 0.8,
                               .headerFill = QColor(0xEE, 0xEE, 0xEE)},
                 header);
  for (qsizetype i = 0; i < rows.size(); ++i) {
    // Asked before each row, so a cancelled layout stops without drawing the next one. An empty
    // callback is skipped, and with no rows the function returns true without asking.
    if (cancelled && cancelled()) return false;
    const LedgerDisplayRow& row = rows[i];
    const QColor colour = rowColour(row);
    // Shades every second row, beginning with the second, since i counts from 0.
    const std::optional<QColor> fill =
        i % 2 == 1 ? std::optional<QColor>(QColor(0xF5, 0xF5, 0xF5)) : std::nullopt;
    table.addRow(
        {PdfCell{.text = LedgerPdfText::rowDate(row)}, look.nameCell(row.itemLabel()),
         look.nameCell(row.partyName),
         PdfCell{.kind = PdfCell::Kind::badge,
                 .text = row.typeLabel(),
                 .colour = colour,
                 .bold = true,
                 .fontSize = 8},
         PdfCell{.text = row.formattedQuantity(), .colour = colour, .bold = true, .figure = true},
         PdfCell{.text = amountText(row.amount), .colour = colour, .bold = true, .figure = true}},
        fill);
    // Reports the number of rows finished, so the last call passes the full count twice.
    if (progress) progress(i + 1, rows.size());
  }
  flow.advance(14);
  return true;
}

void drawTotals(PdfPageFlow& flow, const LedgerDisplaySummary& s) {
  const QFont font = pdfFont(12, true);
  const double profit = s.profit();
  QList<std::pair<QString, QColor>> lines;
  // The purchase line appears under the same condition as the purchase box in layoutPdf, so the
  // two parts of the report agree.
  if (s.hasPurchasesKeptOut()) {
    lines.append({QStringLiteral("Purchase: ") + amountText(s.notAddedAmount), kOrange});
  }
  lines.append({QStringLiteral("Items: ") + amountText(s.inwardAmount), kBlue});
  lines.append({QStringLiteral("Sale: ") + amountText(s.outwardAmount), kGreen});
  lines.append({LedgerPdfText::profitLine(profit), LedgerPdfText::profitColour(profit)});
  const double lineHeight = flow.textHeight(QStringLiteral("X"), font, flow.width()) + 2;
  // Reserves room for the whole block before the first line is drawn, so that the totals are not
  // split between two pages.
  flow.ensureSpace(lines.size() * lineHeight);
  for (const auto& [text, colour] : lines) {
    flow.text(QRectF(flow.left(), flow.y(), flow.width(), lineHeight),
              Qt::AlignRight | Qt::AlignVCenter, text, font, colour);
    flow.advance(lineHeight);
  }
}

}  // namespace

// The parameters are taken by value because the coroutine suspends while the stamp loads: its own
// copies live in its frame, whereas references could outlast the caller's objects.
QCoro::Task<QByteArray> LedgerPdfService::buildPdf(LedgerPdfRequest request,
                                                   PdfEnvironment environment) const {
  const QImage stamp = co_await loadStamp(request.stampImagePath, environment);
  co_return layoutPdf(request, environment, stamp);
}

// Also takes its parameters by value; loadStampImage receives references to them, and they stay
// alive in this frame until the inner task is done.
QCoro::Task<QImage> LedgerPdfService::loadStamp(std::optional<QString> stampImagePath,
                                                PdfEnvironment environment) const {
  co_return co_await loadStampImage(stampImagePath, environment);
}

// Lays out the whole document in one go from a stamp that is already loaded; a null image gives a
// footer without one. When the cancelled callback returns true, the result is an empty array
// instead of a partial document.
QByteArray LedgerPdfService::layoutPdf(const LedgerPdfRequest& request,
                                       const PdfEnvironment& environment, const QImage& stamp,
                                       const PdfLayoutProgress& progress,
                                       const PdfLayoutCancelled& cancelled) const {
  // The totals are computed from the very rows that the table prints, so the boxes, the table and
  // the closing lines rest on the same data.
  const LedgerDisplaySummary summary =
      LedgerService::instance().calculateDisplaySummary(request.rows);
  const DocumentLook look{.stamp = stamp, .urduFamilies = environment.urduFamilies};

  PdfTarget target;
  {
    // Lives in a block of its own, so that it is gone before the buffer is closed and the bytes
    // are read.
    PdfPageFlow flow(target.writer, 32);
    drawHeading(flow, request, environment);
    drawFilterPanel(flow, LedgerPdfText::filterTags(request));
    const double profit = summary.profit();
    // The boxes follow the ledger screen's tiles: the "Purchase" box only when some purchase
    // stayed out of the inventory.
    QList<SummaryBox> boxes;
    if (summary.hasPurchasesKeptOut()) {
      boxes.append({amountText(summary.notAddedAmount), Arrow::down, kOrange,
                    QString::number(summary.notAddedEntries), QStringLiteral("Purchase"),
                    QStringLiteral("+") + quantityText(summary.notAddedQuantity)});
    }
    boxes.append({amountText(summary.inwardAmount), Arrow::down, kBlue,
                  QString::number(summary.inwardEntries), QStringLiteral("Items"),
                  QStringLiteral("+") + quantityText(summary.inwardQuantity)});
    // The empty count, label and quantity leave the profit box with just its arrow and value. A
    // profit of zero gets the upward arrow and the colour of a gain.
    boxes.append({LedgerPdfText::profitBoxValue(profit), profit < 0 ? Arrow::down : Arrow::up,
                  LedgerPdfText::profitColour(profit), QString(), QString(), QString()});
    // The minus is part of the text, marking stock that went out: an outward quantity of 12 shows
    // as "-12.0".
    boxes.append({amountText(summary.outwardAmount), Arrow::up, kGreen,
                  QString::number(summary.outwardEntries), QStringLiteral("Sale"),
                  QStringLiteral("-") + quantityText(summary.outwardQuantity)});
    drawSummaryBoxes(flow, boxes);
    // Leaving here also ends the flow's block, and the totals and footer are not drawn.
    if (!drawLedgerTable(flow, request.rows, look, progress, cancelled)) return {};
    drawTotals(flow, summary);
    flow.advance(40);
    drawFooter(flow, look.stamp, QStringLiteral("Thank you!"), pdfFont(20, true), kBlue);
  }
  target.buffer.close();
  return target.bytes;
}
