/*
 * Draws text, shapes, images and tables on A4 pages through one painter on a QPdfWriter. The flow
 * keeps a cursor in points; its drawing calls take explicit positions and leave the cursor alone,
 * so a caller asks for space, draws, then advances. Positions are multiplied by scale_ on the way
 * to the painter, and font measurements are divided by it on the way back. The table builds on
 * this: it fits font sizes, measures a row, breaks the page when needed, draws the row and
 * advances the flow.
 */
#include "utils/pdf_page_flow.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>
#include <algorithm>

#include "core/errors.h"
#include "utils/pdf_glyph_text.h"
#include "utils/urdu_line.h"

namespace {

// A4 in points, at 72 to the inch: 210 mm / 25.4 × 72 = 595.28.
constexpr double kA4Width = 595.28;
constexpr double kA4Height = 841.89;
constexpr double kBadgePadX = 5;
constexpr double kBadgePadY = 2;
// Below this a column title would no longer read on paper; it wraps inside a word instead.
constexpr double kSmallestTitleSize = 5;
// The smallest size a figure is set at to stay on one line.
constexpr double kSmallestFigureSize = 3;

}  // namespace

QFont pdfFont(double pointSize, bool bold) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

// Scales each channel's distance from white by the factor: at 0.12 a channel of 0 becomes 0.88 and
// a channel of 1 stays 1. The result is opaque whatever the alpha given.
QColor mixWithWhite(const QColor& colour, double factor) {
  auto mix = [factor](double c) { return 1 - (1 - c) * factor; };
  return QColor::fromRgbF(mix(colour.redF()), mix(colour.greenF()), mix(colour.blueF()), 1.0);
}

// The writer is held by reference and must outlive the flow, whose destructor still ends the
// painter on it.
PdfPageFlow::PdfPageFlow(QPdfWriter& writer, double marginPoints)
    : writer_(writer),
      painter_(std::make_unique<QPainter>()),
      margin_(marginPoints),
      pageWidth_(kA4Width),
      pageHeight_(kA4Height) {
  // Set before the painter begins, so that the first page already has this size. The page margins
  // are zero because the flow applies its own margin to the cursor and width.
  writer_.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                    QMarginsF(0, 0, 0, 0), QPageLayout::Point));
  if (!painter_->begin(&writer_)) {
    throw StateError(QStringLiteral("Could not create the PDF document."));
  }
  // At 1200 dpi one point is 16.67 device units.
  scale_ = writer_.resolution() / 72.0;
  y_ = margin_;
}

PdfPageFlow::~PdfPageFlow() {
  if (painter_->isActive()) painter_->end();
}

// Returns true only when it started a page, which tells PdfTable to repeat its header. With a
// margin of 40 the limit is 801.89, so 30 points at y 780 move to a new page. At the top of a page
// it always returns false: a block taller than a page would fit no better on the next one, and
// breaking would only leave a blank page.
bool PdfPageFlow::ensureSpace(double height) {
  if (y_ + height <= pageHeight_ - margin_ || y_ <= margin_) return false;
  newPage();
  return true;
}

double PdfPageFlow::spaceLeft() const { return pageHeight_ - margin_ - y_; }

void PdfPageFlow::newPage() {
  writer_.newPage();
  ++pages_;
  y_ = margin_;
}

QRectF PdfPageFlow::device(const QRectF& rect) const {
  return QRectF(rect.x() * scale_, rect.y() * scale_, rect.width() * scale_,
                rect.height() * scale_);
}

QPointF PdfPageFlow::device(QPointF point) const { return point * scale_; }

// Measuring and drawing must use the same flags, or a cell's text would wrap into more lines than
// its row was sized for.
int PdfPageFlow::wrapFlags(const QString& text, const QFont& font, double width) const {
  // Metrics taken against the writer are in its device units, hence the scaled width below.
  const QFontMetricsF metrics(font, &writer_);
  static const QRegularExpression kSpace(QStringLiteral("\\s+"));
  for (const QString& word : text.split(kSpace, Qt::SkipEmptyParts)) {
    if (metrics.horizontalAdvance(word) > width * scale_) return Qt::TextWrapAnywhere;
  }
  return Qt::TextWordWrap;
}

// Tries sizes downwards in steps of a quarter point and measures each word alone. If a word is 110
// units wide at 9 pt and the room is 100, the sizes 9 to 8.25 are too wide and 8 is returned,
// taking width as proportional to size. Text without words fits at the first size tried.
double PdfPageFlow::fittingPointSize(const QString& text, double pointSize, bool bold, double width,
                                     double smallest) const {
  static const QRegularExpression kSpace(QStringLiteral("\\s+"));
  const QStringList words = text.split(kSpace, Qt::SkipEmptyParts);
  // A little room to spare: the painter's layout can round a glyph run a hair wider.
  const double room = width * scale_ * 0.98;
  for (double size = pointSize; size > smallest; size -= 0.25) {
    const QFontMetricsF metrics(pdfFont(size, bold), &writer_);
    const bool fits = std::all_of(words.cbegin(), words.cend(), [&](const QString& word) {
      return metrics.horizontalAdvance(word) <= room;
    });
    if (fits) return size;
  }
  return smallest;
}

// The rectangle is given a huge height so that only the width limits the layout. The result is
// never less than one line of the font, even for empty text.
double PdfPageFlow::textHeight(const QString& text, const QFont& font, double width) const {
  const QFontMetricsF metrics(font, &writer_);
  const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width * scale_, 1e9),
                                             wrapFlags(text, font, width) | Qt::AlignLeft, text);
  return std::max(bounds.height(), metrics.height()) / scale_;
}

double PdfPageFlow::textWidth(const QString& text, const QFont& font) const {
  const QFontMetricsF metrics(font, &writer_);
  double widest = 0;
  // horizontalAdvance measures a string as a single line, so each line is measured by itself and
  // the widest counts.
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  return widest / scale_;
}

void PdfPageFlow::fillRect(const QRectF& rect, const QColor& colour) {
  painter_->fillRect(device(rect), colour);
}

void PdfPageFlow::roundedRect(const QRectF& rect, double radius, const QColor& fill,
                              const QColor& border, double borderWidth) {
  painter_->save();
  painter_->setRenderHint(QPainter::Antialiasing);
  painter_->setBrush(fill);
  painter_->setPen(borderWidth > 0 ? QPen(border, borderWidth * scale_) : QPen(Qt::NoPen));
  painter_->drawRoundedRect(device(rect), radius * scale_, radius * scale_);
  painter_->restore();
}

void PdfPageFlow::line(QPointF from, QPointF to, const QColor& colour, double width) {
  painter_->save();
  painter_->setPen(QPen(colour, width * scale_));
  painter_->drawLine(device(from), device(to));
  painter_->restore();
}

void PdfPageFlow::text(const QRectF& rect, int flags, const QString& text, const QFont& font,
                       const QColor& colour) {
  painter_->save();
  painter_->setFont(font);
  painter_->setPen(colour);
  painter_->drawText(device(rect), flags, text);
  painter_->restore();
}

// Works in device units throughout: lays the name out once to learn its natural width, again in a
// smaller font if that is too wide, then places it by its baseline.
void PdfPageFlow::urduLine(const QRectF& rect, Qt::Alignment align, const QString& text,
                           const QFont& font, const QFont& rowFont, const QColor& colour) {
  const QRectF box = device(rect);
  QTextLayout layout(QString(), QFont(font, &writer_), &writer_);
  layOutUrduLine(layout, text, QFont(font, &writer_));
  if (layout.lineCount() == 0) return;
  double width = layout.lineAt(0).naturalTextWidth();
  if (width > box.width() && width > 0) {
    QFont smaller = font;
    smaller.setPointSizeF(font.pointSizeF() * box.width() / width * 0.98);
    layOutUrduLine(layout, text, QFont(smaller, &writer_));
    width = layout.lineAt(0).naturalTextWidth();
  }
  // The baseline of one line of the row's font centred in the box, as the other cells draw.
  const QFontMetricsF row(rowFont, &writer_);
  // With an ascent of 12 and a descent of 4, a centred line starts 8 above the middle, so its
  // baseline is 4 below it.
  const double baseline = box.center().y() + (row.ascent() - row.descent()) / 2;
  const double left = align & Qt::AlignRight     ? box.right() - width
                      : align & Qt::AlignHCenter ? box.center().x() - width / 2
                                                 : box.left();
  // The layout is drawn from its top-left corner, so the line's ascent is taken off to bring its
  // baseline to the one computed above.
  const QPointF origin(left, baseline - layout.lineAt(0).ascent());
  const QList<QGlyphRun> runs = layout.glyphRuns();
  painter_->save();
  painter_->setPen(colour);
  // One glyph that cannot be mapped back sends the whole line to outlines. Outlines carry no
  // characters, so the unseen text is laid at the same baseline and width to be found in their
  // place.
  if (writerMapsEveryGlyph(runs)) {
    layout.draw(painter_.get(), origin);
  } else {
    painter_->setRenderHint(QPainter::Antialiasing);
    painter_->fillPath(glyphOutlines(runs).translated(origin), colour);
    unseenText(text, rowFont, QPointF(left, baseline), width);
  }
  painter_->restore();
}

// Measures the outlines' real extent rather than the font's metrics, then sizes a box centred on
// the same middle as urduLine's. If the ink reaches 20 above and 6 below a baseline that is 4
// below the middle, it reaches 16 above and 10 below the middle, so the height is 2 × 16 = 32.
// Text with no line or no ink needs 0.
double PdfPageFlow::urduInkHeight(const QString& text, const QFont& font, const QFont& rowFont,
                                  double width) const {
  QTextLayout layout(QString(), QFont(font, &writer_), &writer_);
  layOutUrduLine(layout, text, QFont(font, &writer_));
  if (layout.lineCount() == 0) return 0;
  // urduLine sets a name wider than its box smaller; its letters shrink with it.
  const double natural = layout.lineAt(0).naturalTextWidth();
  const double room = width * scale_;
  // Must follow the same rule as urduLine's smaller font, or the height would be for letters of
  // another size.
  const double shrink = natural > room && natural > 0 ? room / natural * 0.98 : 1;
  const QRectF ink = glyphOutlines(layout.glyphRuns()).boundingRect();
  if (ink.isEmpty()) return 0;
  const double baseline = layout.lineAt(0).ascent();
  const double above = (baseline - ink.top()) * shrink;
  const double below = (ink.bottom() - baseline) * shrink;
  // The baseline stands this far below the box's middle.
  const QFontMetricsF row(rowFont, &writer_);
  const double shift = (row.ascent() - row.descent()) / 2;
  return std::max(2 * (above - shift), 2 * (below + shift)) / scale_;
}

// The origin is on the baseline in device units, not points.
void PdfPageFlow::unseenText(const QString& text, const QFont& rowFont, QPointF origin,
                             double width) {
  QTextLayout layout(QString(), QFont(rowFont, &writer_), &writer_);
  layOutUrduLine(layout, unjoinedLetters(text), QFont(rowFont, &writer_));
  if (layout.lineCount() == 0) return;
  const double natural = layout.lineAt(0).naturalTextWidth();
  if (natural <= 0) return;
  painter_->save();
  painter_->setPen(QColor(0, 0, 0, 0));
  painter_->translate(origin);
  // Stretches the text sideways so that a reader's selection covers the drawn name: 80 units
  // natural under a name of 120 are scaled by 1.5. The zero check above keeps this division valid.
  painter_->scale(width / natural, 1);
  layout.draw(painter_.get(), QPointF(0, -layout.lineAt(0).ascent()));
  painter_->restore();
}

void PdfPageFlow::polygon(const QList<QPointF>& points, const QColor& colour) {
  QPolygonF shape;
  for (const QPointF& p : points) shape.append(device(p));
  painter_->save();
  painter_->setRenderHint(QPainter::Antialiasing);
  painter_->setPen(Qt::NoPen);
  painter_->setBrush(colour);
  painter_->drawPolygon(shape);
  painter_->restore();
}

void PdfPageFlow::imageFit(const QRectF& rect, const QImage& image) {
  if (image.isNull()) return;
  // A 200 × 100 image in a 50 × 50 rect becomes 50 × 25, leaving equal bands above and below.
  const QSizeF size = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
  const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                      size.width(), size.height());
  painter_->drawImage(device(target), image);
}

void PdfPageFlow::imageCover(const QRectF& rect, const QImage& image) {
  if (image.isNull()) return;
  // Here the same 200 × 100 image becomes 100 × 50 over a 50 × 50 rect, and the clip cuts 25 from
  // each side. The restore afterwards lifts the clip for later drawing.
  const QSizeF size = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
  const QRectF target(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                      size.width(), size.height());
  painter_->save();
  painter_->setClipRect(device(rect));
  painter_->drawImage(device(target), image);
  painter_->restore();
}

// Draws the header at once at the flow's current position, so the table must be created where it
// is to start. The flow is held by reference and must outlive the table.
PdfTable::PdfTable(PdfPageFlow& flow, PdfTableStyle style, QList<PdfCell> header)
    : flow_(flow), style_(std::move(style)), header_(std::move(header)) {
  double total = 0;
  for (double w : style_.columnWeights) total += w;
  // Weights are relative: 1, 2, 1 over 500 points give 125, 250 and 125. They must not add up to
  // zero.
  for (double w : style_.columnWeights) widths_.append(flow_.width() * w / total);
  for (qsizetype i = 0; i < header_.size() && i < widths_.size(); ++i) {
    PdfCell& title = header_[i];
    if (title.kind != PdfCell::Kind::text) continue;
    title.fontSize = flow_.fittingPointSize(title.text, title.fontSize, title.bold,
                                            widths_[i] - 2 * style_.padding, kSmallestTitleSize);
  }
  // Measured after the titles are fitted, because a smaller size changes the height; drawHeader
  // reuses this value on every page.
  headerHeight_ = rowHeight(header_);
  flow_.ensureSpace(headerHeight_);
  drawHeader();
}

// Works on its own copy, so the caller's cells keep their sizes.
QList<PdfCell> PdfTable::withFittedFigures(QList<PdfCell> cells) const {
  for (qsizetype i = 0; i < cells.size() && i < widths_.size(); ++i) {
    PdfCell& cell = cells[i];
    if (!cell.figure) continue;
    cell.fontSize = flow_.fittingPointSize(cell.text, cell.fontSize, cell.bold,
                                           widths_[i] - 2 * style_.padding, kSmallestFigureSize);
  }
  return cells;
}

// The widths used here must match those drawRow draws in, since the height decides where the text
// is centred and where the next row starts.
double PdfTable::rowHeight(const QList<PdfCell>& cells) const {
  const double pad = style_.padding;
  double tallest = 0;
  for (qsizetype i = 0; i < cells.size() && i < widths_.size(); ++i) {
    const PdfCell& cell = cells[i];
    const QFont font = pdfFont(cell.fontSize, cell.bold);
    double h = 0;
    switch (cell.kind) {
      case PdfCell::Kind::text:
        h = cell.text.isEmpty() ? 0 : flow_.textHeight(cell.text, font, widths_[i] - 2 * pad);
        break;
      case PdfCell::Kind::urdu:
        // One line, as tall as a one-line name in the row's font; a name whose letters reach
        // farther (a Nastaliq "ک") may use half the padding each side, and the row grows only
        // beyond that, so the letters never meet the cell's borders.
        if (!cell.text.isEmpty()) {
          // With a padding of 4, a line of 12 and ink of 32, h is max(12, 28) = 28 and the row 36,
          // which leaves 2 points, half the padding, on each side of the ink. Ink of 14 gives
          // max(12, 10) = 12, so the row stays at 20.
          h = std::max(
              flow_.textHeight(QStringLiteral("X"), font, widths_[i]),
              flow_.urduInkHeight(cell.text, urduLineFont(cell.urduFamilies, cell.fontSize), font,
                                  widths_[i] - 2 * pad) -
                  pad);
        }
        break;
      case PdfCell::Kind::badge:
        // Measured inside both the cell's padding and the badge's own, as the text wraps in that
        // narrower width.
        h = flow_.textHeight(cell.text, font, widths_[i] - 2 * pad - 2 * kBadgePadX) +
            2 * kBadgePadY;
        break;
    }
    tallest = std::max(tallest, h);
  }
  return tallest + 2 * pad;
}

void PdfTable::drawHeader() { drawRow(header_, headerHeight_, style_.headerFill); }

// The figures are fitted before the row is measured, and the same cells are then drawn, so height
// and drawing agree. The space check comes before any drawing, which is what keeps a row from
// splitting.
void PdfTable::addRow(const QList<PdfCell>& given, const std::optional<QColor>& fill) {
  const QList<PdfCell> cells = withFittedFigures(given);
  const double height = rowHeight(cells);
  if (flow_.ensureSpace(height)) {
    flow_.ensureSpace(headerHeight_ + height);
    drawHeader();
  }
  drawRow(cells, height, fill);
}

// Runs over the columns rather than the cells: a row with too few cells still gets its full grid,
// and cells beyond the last column are not drawn.
void PdfTable::drawRow(const QList<PdfCell>& cells, double height,
                       const std::optional<QColor>& fill) {
  const double pad = style_.padding;
  const double top = flow_.y();
  double x = flow_.left();
  // The background goes first so that text and borders lie on top of it.
  if (fill) flow_.fillRect(QRectF(x, top, flow_.width(), height), *fill);
  for (qsizetype i = 0; i < widths_.size(); ++i) {
    const QRectF cellRect(x, top, widths_[i], height);
    const QRectF inner = cellRect.adjusted(pad, pad, -pad, -pad);
    if (i < cells.size()) {
      const PdfCell& cell = cells[i];
      const QFont font = pdfFont(cell.fontSize, cell.bold);
      switch (cell.kind) {
        case PdfCell::Kind::text:
          // A figure was already sized to its column, so it is drawn as a single line; other text
          // takes the flags it was measured with.
          flow_.text(inner,
                     static_cast<int>(cell.align | Qt::AlignVCenter) |
                         (cell.figure ? static_cast<int>(Qt::TextSingleLine)
                                      : flow_.wrapFlags(cell.text, font, inner.width())),
                     cell.text, font, cell.colour);
          break;
        case PdfCell::Kind::urdu:
          flow_.urduLine(inner, cell.align, cell.text,
                         urduLineFont(cell.urduFamilies, cell.fontSize), font, cell.colour);
          break;
        case PdfCell::Kind::badge: {
          // The pill is as wide as its text plus side padding, but no wider than the cell; longer
          // text wraps and makes the pill taller.
          const double w =
              std::min(inner.width(), flow_.textWidth(cell.text, font) + 2 * kBadgePadX);
          const double h = flow_.textHeight(cell.text, font, w - 2 * kBadgePadX) + 2 * kBadgePadY;
          const QRectF pill(inner.x(), inner.center().y() - h / 2, w, h);
          flow_.roundedRect(pill, 4, mixWithWhite(cell.colour, 0.12), cell.colour, 0.6);
          flow_.text(pill, Qt::AlignCenter | Qt::TextWordWrap, cell.text, font, cell.colour);
          break;
        }
      }
    }
    // Cell borders.
    flow_.line(cellRect.topLeft(), cellRect.topRight(), style_.borderColour, style_.borderWidth);
    flow_.line(cellRect.bottomLeft(), cellRect.bottomRight(), style_.borderColour,
               style_.borderWidth);
    flow_.line(cellRect.topLeft(), cellRect.bottomLeft(), style_.borderColour, style_.borderWidth);
    flow_.line(cellRect.topRight(), cellRect.bottomRight(), style_.borderColour,
               style_.borderWidth);
    x += widths_[i];
  }
  // Moves the cursor past the row, header included, so the next row begins on this one's bottom
  // border.
  flow_.advance(height);
}
