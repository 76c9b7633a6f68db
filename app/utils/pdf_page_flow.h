#pragma once
// A4 pages drawn top to bottom with QPainter on a QPdfWriter. Callers work in points; the flow
// converts to the writer's device units (its default 1200 dpi keeps glyph positions exact
// enough for text extraction to see whole words).

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QImage;
class QPainter;
class QPdfWriter;

QFont pdfFont(double pointSize, bool bold = false);

class PdfPageFlow {
 public:
  // Throws StateError when the painter cannot begin on the writer.
  PdfPageFlow(QPdfWriter& writer, double marginPoints);
  ~PdfPageFlow();

  double left() const { return margin_; }
  double width() const { return pageWidth_ - 2 * margin_; }
  double y() const { return y_; }
  void advance(double points) { y_ += points; }
  // Starts a new page unless `height` points still fit on this one.
  bool ensureSpace(double height);
  double spaceLeft() const;
  void newPage();
  int pageCount() const { return pages_; }

  double textHeight(const QString& text, const QFont& font, double width) const;
  // Word wrap, or wrap anywhere when one word alone is wider than `width`, so nothing is cut.
  int wrapFlags(const QString& text, const QFont& font, double width) const;
  double textWidth(const QString& text, const QFont& font) const;
  // The largest point size up to `pointSize` at which each word of `text` fits in `width`, so
  // the text wraps only between words; `smallest` when even that is too wide.
  double fittingPointSize(const QString& text, double pointSize, bool bold, double width,
                          double smallest) const;

  void fillRect(const QRectF& rect, const QColor& colour);
  void roundedRect(const QRectF& rect, double radius, const QColor& fill, const QColor& border,
                   double borderWidth);
  void line(QPointF from, QPointF to, const QColor& colour, double width);
  void text(const QRectF& rect, int flags, const QString& text, const QFont& font,
            const QColor& colour);
  // An Urdu name as one line in `font`, set smaller when wider than the rect, with its baseline
  // where one line of `rowFont` centred in the rect has its own, so it stands on the line of the
  // row's other cells. It stays text where the writer can give its glyphs back as characters;
  // where it cannot, the glyphs are drawn as outlines over the same characters in `rowFont`,
  // unseen, so that a reader still finds and copies the name.
  void urduLine(const QRectF& rect, Qt::Alignment align, const QString& text, const QFont& font,
                const QFont& rowFont, const QColor& colour);
  // The height a box needs for urduLine to draw the name whole: its letters reach as far above
  // and below the baseline as the face draws them (a Nastaliq "ک" far above a Latin line), and
  // the baseline stands where urduLine sets it.
  double urduInkHeight(const QString& text, const QFont& font, const QFont& rowFont,
                       double width) const;
  void polygon(const QList<QPointF>& points, const QColor& colour);
  // The image scaled to fit inside the rect, centred.
  void imageFit(const QRectF& rect, const QImage& image);
  // The image scaled to cover the rect, centred and clipped to it.
  void imageCover(const QRectF& rect, const QImage& image);

 private:
  QRectF device(const QRectF& rect) const;
  QPointF device(QPointF point) const;
  // The name's characters in `rowFont`, drawn transparent across the `width` device units that
  // the drawn line takes from `origin` on its baseline.
  void unseenText(const QString& text, const QFont& rowFont, QPointF origin, double width);

  QPdfWriter& writer_;
  std::unique_ptr<QPainter> painter_;
  double scale_ = 1;  // device units per point
  double margin_;
  double pageWidth_;
  double pageHeight_;
  double y_;
  int pages_ = 1;
};

// A table with relative column widths whose rows never split and whose header repeats on every
// page. A row is as tall as its tallest cell.
struct PdfCell {
  enum class Kind { text, urdu, badge };
  Kind kind = Kind::text;
  QString text;
  // An Urdu text is one line in the first installed of these families (smaller only when wider
  // than the cell), as tall and on the same baseline as one line of the row's own font.
  QStringList urduFamilies;
  QColor colour = Qt::black;
  bool bold = false;
  double fontSize = 9;
  Qt::Alignment align = Qt::AlignLeft;
  // A figure stays on one line: it is set smaller until it fits its column.
  bool figure = false;
};

struct PdfTableStyle {
  QList<double> columnWeights;
  QColor borderColour;
  double borderWidth = 0.8;
  QColor headerFill;
  double padding = 4;
};

// Column titles wrap only between words: a title with a word wider than its column is set
// smaller until every word fits.
class PdfTable {
 public:
  PdfTable(PdfPageFlow& flow, PdfTableStyle style, QList<PdfCell> header);
  void addRow(const QList<PdfCell>& cells, const std::optional<QColor>& fill = std::nullopt);

 private:
  double rowHeight(const QList<PdfCell>& cells) const;
  // The row's cells with each figure's size fitted to its column, measured once for the row's
  // height and its drawing alike.
  QList<PdfCell> withFittedFigures(QList<PdfCell> cells) const;
  void drawRow(const QList<PdfCell>& cells, double height, const std::optional<QColor>& fill);
  void drawHeader();

  PdfPageFlow& flow_;
  PdfTableStyle style_;
  QList<PdfCell> header_;
  QList<double> widths_;
  double headerHeight_ = 0;
};

QColor mixWithWhite(const QColor& colour, double factor);
