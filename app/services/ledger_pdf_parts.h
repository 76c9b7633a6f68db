#pragma once
// Pieces the two report documents share: the stamp and the Urdu font of one document, colours,
// and the footer.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include "services/ledger_pdf_service.h"
#include "utils/pdf_page_flow.h"

namespace LedgerPdfParts {

inline const QColor kOrange{0xEF, 0x6C, 0x00};
inline const QColor kBlue{0x1E, 0x90, 0xFF};
inline const QColor kGreen{0x38, 0x8E, 0x3C};
inline const QColor kProfit{0x00, 0x79, 0x6B};
inline const QColor kLoss{0xE6, 0x4A, 0x19};
inline const QColor kNegativeClosing{0xC2, 0x41, 0x0C};

// The size of the tables' text, an Urdu name's included.
inline constexpr double kTableTextSize = 9;

// What every page of one document draws the same: the stamp, decoded once so that the writer
// embeds it once, and the families that Urdu text is drawn in.
struct DocumentLook {
  QImage stamp;
  QStringList urduFamilies;

  // A table cell of a name at the tables' text size: an Urdu line when it holds Urdu.
  PdfCell nameCell(const QString& text) const;
};

QCoro::Task<QImage> loadStampImage(const std::optional<QString>& path,
                                   const PdfEnvironment& environment);

// A stamp (72 x 72, cover) at the left and `text` at the right; without a stamp, the text alone
// at the right. Moves whole to the next page when it does not fit.
void drawFooter(PdfPageFlow& flow, const QImage& stamp, const QString& text, const QFont& font,
                const QColor& colour);

// The writer on a buffer; the caller ends the painter before reading the bytes.
struct PdfTarget {
  QByteArray bytes;
  QBuffer buffer{&bytes};
  QPdfWriter writer{&buffer};
  PdfTarget();
};

}  // namespace LedgerPdfParts
