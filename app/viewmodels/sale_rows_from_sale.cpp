/*
 * Moves a stored sale into editable rows and tells whether the two still agree. Deleted lines are
 * skipped throughout, so they neither load, count, match nor alter the fingerprint. The loan
 * choice of a card comes from the first live line alone, both when loading and when comparing. The
 * two light readers repeat the loader's rules without building its list, so a change to the loader
 * must be made in them too.
 */
#include "viewmodels/sale_rows_from_sale.h"

#include <QStringList>
#include <algorithm>

#include "core/number_text.h"

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The live lines, in stored order, without copying them: a card list reads thousands of sales.
QList<const SaleLine*> liveLines(const Sale& sale) {
  // The pointers lead into the sale's own list, so they hold only while that sale lives and its
  // lines stay unchanged.
  QList<const SaleLine*> lines;
  lines.reserve(sale.lines.size());
  for (const SaleLine& line : sale.lines) {
    if (!line.deleted) lines.append(&line);
  }
  return lines;
}

SaleRowValues rowOfLine(const SaleLine& line) {
  return SaleRowValues{line.itemName, line.category, quantityTextForLoadedLine(line.quantity),
                       rateTextForLoadedLine(line.rate), line.taxPercentage};
}
}  // namespace

QString saleFingerprint(const Sale& sale) {
  // The sale's own fields come first, then seven parts for each live line in stored order, so
  // reordering differing lines changes the text as well.
  QStringList parts{sale.saleId, QString::number(sale.receiptNo),
                    QString::number(sale.date.microsecondsSinceEpoch()),
                    numberText(sale.taxPercentage), numberText(sale.taxAmount)};
  for (const SaleLine* live : liveLines(sale)) {
    const SaleLine& line = *live;
    parts << line.itemName << line.category << numberText(line.quantity) << numberText(line.rate)
          << boolText(line.isLoan) << numberText(line.taxPercentage) << boolText(line.nonInventory);
  }
  return parts.join(QLatin1Char('|'));
}

LoadedSaleRows loadRowsFromSale(const Sale& sale, const SaleRowValues& blankRow) {
  LoadedSaleRows loaded;
  loaded.date = sale.date;
  const QList<const SaleLine*> lines = liveLines(sale);
  loaded.isLoan = !lines.isEmpty() && lines.first()->isLoan;
  // Room for at least one row, since a sale without live lines still gets the blank one.
  loaded.rows.reserve(std::max<qsizetype>(lines.size(), 1));
  for (const SaleLine* line : lines) loaded.rows.append(rowOfLine(*line));
  if (loaded.rows.isEmpty()) loaded.rows.append(blankRow);
  return loaded;
}

bool loadsAsLoan(const Sale& sale) {
  for (const SaleLine& line : sale.lines) {
    // Returns at the first live line, whatever the later ones say, just as the loader reads it.
    if (!line.deleted) return line.isLoan;
  }
  return false;
}

int filledRowCountOf(const Sale& sale) {
  // A sale without live lines loads the blank row alone. A named line is never blank; only a
  // nameless one needs its row made to tell.
  int filled = 0;
  for (const SaleLine& line : sale.lines) {
    if (line.deleted) continue;
    if (!line.itemName.trimmed().isEmpty() || !rowOfLine(line).isBlank()) ++filled;
  }
  return filled;
}

bool rowsMatchPersisted(const Sale& sale, const QList<SaleRowValues>& rows, bool isLoan) {
  const QList<const SaleLine*> stored = liveLines(sale);
  QList<const SaleRowValues*> current;
  current.reserve(rows.size());
  for (const SaleRowValues& row : rows) {
    // Blank rows are dropped before pairing, so an empty row left between two filled ones does not
    // shift the positions compared below.
    if (!row.isBlank()) current.append(&row);
  }
  if (stored.size() != current.size()) return false;
  // With nothing on either side the loan choice is not compared, as there is no stored line to
  // hold one.
  if (stored.isEmpty()) return true;
  if (stored.first()->isLoan != isLoan) return false;
  for (qsizetype i = 0; i < stored.size(); ++i) {
    const SaleLine& line = *stored[i];
    const SaleRowValues& row = *current[i];
    // Quantity and rate are compared as numbers, not texts, so retyping "2" as "2.0" still
    // matches. The comparison is exact, which relies on loaded rows carrying the stored numbers in
    // full.
    if (row.trimmedName() != line.itemName || row.category != line.category ||
        row.quantity() != line.quantity || row.rate() != line.rate) {
      return false;
    }
  }
  return true;
}
