#include "viewmodels/sale_rows_from_sale.h"

#include <QStringList>

#include "core/number_text.h"

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QList<SaleLine> liveLines(const Sale& sale) {
  QList<SaleLine> lines;
  for (const SaleLine& line : sale.lines) {
    if (!line.deleted) lines.append(line);
  }
  return lines;
}
}  // namespace

QString saleFingerprint(const Sale& sale) {
  QStringList parts{sale.saleId, QString::number(sale.receiptNo),
                    QString::number(sale.date.microsecondsSinceEpoch()),
                    numberText(sale.taxPercentage), numberText(sale.taxAmount)};
  for (const SaleLine& line : liveLines(sale)) {
    parts << line.itemName << line.category << numberText(line.quantity) << numberText(line.rate)
          << boolText(line.isLoan) << numberText(line.taxPercentage) << boolText(line.nonInventory);
  }
  return parts.join(QLatin1Char('|'));
}

LoadedSaleRows loadRowsFromSale(const Sale& sale, const SaleRowValues& blankRow) {
  LoadedSaleRows loaded;
  loaded.date = sale.date;
  const QList<SaleLine> lines = liveLines(sale);
  loaded.isLoan = !lines.isEmpty() && lines.first().isLoan;
  for (const SaleLine& line : lines) {
    loaded.rows.append(SaleRowValues{line.itemName, line.category, formatQuantity(line.quantity),
                                     rateTextForLoadedLine(line.rate), line.taxPercentage});
  }
  if (loaded.rows.isEmpty()) loaded.rows.append(blankRow);
  loaded.fingerprint = saleFingerprint(sale);
  return loaded;
}

bool rowsMatchPersisted(const Sale& sale, const QList<SaleRowValues>& rows, bool isLoan) {
  const QList<SaleLine> stored = liveLines(sale);
  QList<SaleRowValues> current;
  for (const SaleRowValues& row : rows) {
    if (!row.isBlank()) current.append(row);
  }
  if (stored.size() != current.size()) return false;
  if (stored.isEmpty()) return true;
  if (stored.first().isLoan != isLoan) return false;
  for (qsizetype i = 0; i < stored.size(); ++i) {
    const SaleLine& line = stored[i];
    const SaleRowValues& row = current[i];
    if (row.trimmedName() != line.itemName || row.category != line.category ||
        row.quantity() != line.quantity || row.rate() != line.rate) {
      return false;
    }
  }
  return true;
}
