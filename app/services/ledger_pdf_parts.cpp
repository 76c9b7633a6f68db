/*
 * Provides the name cells, stamp loading, footer and output buffer from which a report is put
 * together. The stamp is fetched asynchronously beforehand and drawn later as a plain image; a
 * null QImage means no stamp.
 */
#include "services/ledger_pdf_parts.h"

#include <algorithm>

#include "services/stamp_image_loader.h"
#include "utils/urdu_line.h"

namespace LedgerPdfParts {

PdfCell DocumentLook::nameCell(const QString& text) const {
  if (containsUrdu(text)) {
    return PdfCell{.kind = PdfCell::Kind::urdu,
                   .text = text,
                   .urduFamilies = urduFamilies,
                   .fontSize = kTableTextSize};
  }
  return PdfCell{.text = text, .fontSize = kTableTextSize};
}

QCoro::Task<QImage> loadStampImage(const std::optional<QString>& path,
                                   const PdfEnvironment& environment) {
  QImage image;
  if (!path) co_return image;
  // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  const StampSourceLimits limits{.allowedOrigin = environment.stampOrigin,
                                 .timeout = environment.stampTimeout};
  const QByteArray bytes = co_await loadStampBytes(*path, limits);
  // Bytes that cannot be decoded leave the image null, so the footer is drawn without a stamp.
  if (!bytes.isEmpty()) image.loadFromData(bytes);
  co_return image;
}

void drawFooter(PdfPageFlow& flow, const QImage& stamp, const QString& text, const QFont& font,
                const QColor& colour) {
  constexpr double kStampSide = 72;
  const double textHeight = flow.textHeight(text, font, flow.width());
  const double height = stamp.isNull() ? textHeight : std::max(kStampSide, textHeight);
  // Must come before y is read, as it may start a new page and so change the position.
  flow.ensureSpace(height);
  const double top = flow.y();
  if (!stamp.isNull()) {
    flow.imageCover(QRectF(flow.left(), top, kStampSide, kStampSide), stamp);
  }
  flow.text(QRectF(flow.left(), top, flow.width(), height), Qt::AlignRight | Qt::AlignVCenter, text,
            font, colour);
  flow.advance(height);
}

PdfTarget::PdfTarget() {
  // Opened before painting starts, since the writer sends its output through this buffer into
  // bytes.
  buffer.open(QIODevice::WriteOnly);
  writer.setCreator(QStringLiteral("Quorvane"));
}

}  // namespace LedgerPdfParts
