/*
 * Prints a PDF by loading it from memory, asking for the printer and pages, then drawing each page
 * as an image. A document that cannot be loaded ends the call before the dialog appears; an error
 * while printing ends it midway.
 */
#include "widget_report_printer.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>

ReportPrinter::Outcome WidgetReportPrinter::print(const QByteArray& pdf,
                                                  const QString& documentName) {
  QByteArray bytes = pdf;
  // The document reads from this buffer while rendering, so buffer and bytes are declared before
  // it and outlive it.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QPdfDocument document;
  document.load(&buffer);
  if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0) {
    return Outcome::failed;
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(documentName);
  printer.setFromTo(1, document.pageCount());
  QPrintDialog dialog(&printer, QApplication::activeWindow());
  dialog.setMinMax(1, document.pageCount());
  dialog.setOption(QAbstractPrintDialog::PrintPageRange);
  if (dialog.exec() != QDialog::Accepted) return Outcome::cancelled;

  int first = 1;
  int last = document.pageCount();
  if (printer.printRange() == QPrinter::PageRange) {
    first = std::max(1, printer.fromPage());
    last = std::min(document.pageCount(), printer.toPage());
  }
  QPainter painter;
  if (!painter.begin(&printer)) return Outcome::failed;
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  for (int number = first; number <= last; ++number) {
    // Beginning the painter already opened the first sheet, so a new page is asked for only before
    // the later ones.
    if (number > first && !printer.newPage()) return Outcome::failed;
    const QSizeF points = document.pagePointSize(number - 1);
    // The smaller ratio keeps the whole page on the sheet: 600 by 800 points on 4800 by 4800
    // pixels gives min(8, 6) = 6, so 3600 by 4800.
    const double scale = std::min(page.width() / points.width(), page.height() / points.height());
    const QSize pixels = (points * scale).toSize();
    const QImage image = document.render(number - 1, pixels);
    if (image.isNull()) return Outcome::failed;
    painter.drawImage(QPoint(0, 0), image);
  }
  return painter.end() ? Outcome::printed : Outcome::failed;
}
