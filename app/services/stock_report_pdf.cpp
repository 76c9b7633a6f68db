// The stock report document.
#include "core/config.h"
#include "services/inventory_ledger_service.h"
#include "services/ledger_pdf_parts.h"
#include "services/ledger_pdf_service.h"

using namespace LedgerPdfParts;

namespace {

// The heading lines use this colour; the date range, the item count and the footer use Qt::black.
const QColor kInk{0x11, 0x11, 0x11};

// Works down the page block by block: measure the height, draw at the current flow.y(), then
// advance by that height plus a gap. A block added here has to advance too, or the next one is
// drawn over it.
void drawStockHeading(PdfPageFlow& flow, const StockReportPdfRequest& r) {
  auto centred = [&flow](const QString& text, const QFont& font) {
    // Measured with the same font and width as the drawing below, so a long name that wraps to two
    // lines gets room for both.
    const double h = flow.textHeight(text, font, flow.width());
    flow.text(QRectF(flow.left(), flow.y(), flow.width(), h), Qt::AlignHCenter | Qt::TextWordWrap,
              text, font, kInk);
    flow.advance(h + 4);
  };
  // An empty app name takes no space, and the title moves up into its place.
  if (!r.appName.isEmpty()) centred(r.appName.toUpper(), pdfFont(22, true));
  centred(QStringLiteral("STOCK REPORT"), pdfFont(18, true));
  flow.advance(6);

  const QFont bold = pdfFont(10, true);
  const QFont normal = pdfFont(10);
  const QString range =
      QStringLiteral("DATE: ") + LedgerPdfText::stockReportRange(r.fromDate, r.toDate);
  // The range wraps inside the left 70% of the width, which leaves the right side free for the
  // item count. At a width of 500 it breaks at 350.
  const double h = flow.textHeight(range, bold, flow.width() * 0.7);
  flow.text(QRectF(flow.left(), flow.y(), flow.width() * 0.7, h), Qt::AlignLeft | Qt::TextWordWrap,
            range, bold, Qt::black);
  // Drawn at the same y as the range, since nothing has advanced in between; the one advance below
  // then covers both.
  flow.text(QRectF(flow.left(), flow.y(), flow.width(), h), Qt::AlignRight,
            LedgerPdfText::itemCount(r.rows.size()), normal, Qt::black);
  flow.advance(h + 4);
  // An unset filter, or one of blanks alone, prints no line. Trimming serves this test only: the
  // filter is printed as it was given.
  if (r.itemFilter && !r.itemFilter->trimmed().isEmpty()) {
    const QFont small = pdfFont(9);
    const QString text = QStringLiteral("Item filter: ") + *r.itemFilter;
    const double fh = flow.textHeight(text, small, flow.width());
    flow.text(QRectF(flow.left(), flow.y(), flow.width(), fh), Qt::AlignLeft | Qt::TextWordWrap,
              text, small, QColor(0x61, 0x61, 0x61));
    flow.advance(fh + 4);
  }
  flow.advance(6);
}

// Builds a right-aligned figure cell. The colour depends on closingColour, which may give none,
// and the cell then keeps its default; only the closing balance cells ask for it.
PdfCell quantityCell(double value, bool bold, bool colourNegative) {
  PdfCell cell{.text = LedgerPdfText::stockQuantity(value),
               .bold = bold,
               .align = Qt::AlignRight,
               .figure = true};
  if (colourNegative) {
    if (const auto colour = LedgerPdfText::closingColour(value)) cell.colour = *colour;
  }
  return cell;
}

// False when cancelled before the last row.
bool drawStockTable(PdfPageFlow& flow, const QList<StockReportRow>& rows,
                    const StockReportSummary& summary, const DocumentLook& look,
                    const PdfLayoutProgress& progress, const PdfLayoutCancelled& cancelled) {
  QList<PdfCell> header;
  for (const char* label : {"SR\nNo", "DESCRIPTION", "UNIT", "OPENING\nBALANCE", "RECEIVED\nSTOCK",
                            "CONSUMPTION", "CLOSING\nBALANCE"}) {
    header.append(PdfCell{.text = QString::fromLatin1(label), .bold = true});
  }
  // The seven weights go with the seven header labels and the seven cells of the rows below, so a
  // new column has to be added in all of those places. The weights add up to 7.6, of which
  // DESCRIPTION holds 2.3, about 30%.
  PdfTable table(flow,
                 PdfTableStyle{.columnWeights = {0.45, 2.3, 0.7, 1.0, 1.0, 1.0, 1.15},
                               .borderColour = Qt::black,
                               .borderWidth = 0.7,
                               .headerFill = QColor(0xEE, 0xEE, 0xEE)},
                 header);
  for (qsizetype i = 0; i < rows.size(); ++i) {
    // Asked once before each row and not again after the last, so a cancellation that comes during
    // the last row still gives a finished table. Both callbacks may be unset.
    if (cancelled && cancelled()) return false;
    const StockReportRow& row = rows[i];
    table.addRow({PdfCell{.text = QString::number(row.serialNumber)},
                  look.nameCell(row.description), look.nameCell(row.unit),
                  quantityCell(row.opening, false, false), quantityCell(row.received, false, false),
                  quantityCell(row.consumption, false, false),
                  quantityCell(row.closing, true, true)});
    // Counts finished rows from 1: with three rows it reports 1, 2 and 3 of 3, the last before the
    // total row is drawn.
    if (progress) progress(i + 1, rows.size());
  }
  // The empty cells keep the totals under their own columns. The sums come from the summary, and
  // the row is drawn even when there are no rows above it.
  table.addRow({PdfCell{}, PdfCell{.text = QStringLiteral("TOTAL"), .bold = true}, PdfCell{},
                quantityCell(summary.totalOpening, true, false),
                quantityCell(summary.totalReceived, true, false),
                quantityCell(summary.totalConsumption, true, false),
                quantityCell(summary.totalClosing, true, true)},
               QColor(0xF5, 0xF5, 0xF5));
  return true;
}

}  // namespace

// The request and environment are taken by value so that the coroutine owns them while it waits
// for the stamp; references could outlive the caller's objects.
QCoro::Task<QByteArray> LedgerPdfService::buildStockReportPdf(StockReportPdfRequest request,
                                                              PdfEnvironment environment) const {
  const QImage stamp = co_await loadStamp(request.stampImagePath, environment);
  co_return layoutStockReportPdf(request, environment, stamp);
}

// Lays out the whole document synchronously and returns its bytes, or an empty array when
// cancelled, so a caller that passes a cancel callback has to check for empty.
QByteArray LedgerPdfService::layoutStockReportPdf(const StockReportPdfRequest& request,
                                                  const PdfEnvironment& environment,
                                                  const QImage& stamp,
                                                  const PdfLayoutProgress& progress,
                                                  const PdfLayoutCancelled& cancelled) const {
  const StockReportSummary summary =
      LedgerService::instance().calculateStockReportSummary(request.rows);
  const DocumentLook look{.stamp = stamp, .urduFamilies = environment.urduFamilies};

  PdfTarget target;
  {
    // The inner block ends the flow's lifetime before the buffer is closed and the bytes are read.
    PdfPageFlow flow(target.writer, 24);
    drawStockHeading(flow, request);
    if (!drawStockTable(flow, request.rows, summary, look, progress, cancelled)) return {};
    flow.advance(28);
    drawFooter(flow, look.stamp, QStringLiteral("Generated: ") + formatDate(environment.today),
               pdfFont(9), Qt::black);
  }
  target.buffer.close();
  return target.bytes;
}
