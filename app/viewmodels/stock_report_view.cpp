/*
 * Works out what the stock report shows: the default start date, a table layout and width for the
 * space at hand, the quantity texts and the filtered rows. The functions keep no state between
 * calls. The stage from stockReportTableStage is what stockReportTableLayout takes, while
 * stockReportTableWidth has breakpoints of its own: 650 is laid out as mobile, yet its table is
 * already a little narrower than the space.
 */
#include "viewmodels/stock_report_view.h"

#include <algorithm>
#include <cmath>

#include "viewmodels/ledger_filters.h"

DateTime stockReportDefaultFromDate(const QList<Purchase>& purchases, const QList<Sale>& sales,
                                    const DateTime& today, const QList<StockBatch>& stockBatches,
                                    PurchaseStockSource purchaseStock) {
  std::optional<QDate> earliest;
  const auto consider = [&earliest](const DateTime& when) {
    // Days are compared in local time, so a moment late in the evening counts for the day the user
    // saw.
    const QDate day = when.toLocal().date();
    if (!earliest || day < *earliest) earliest = day;
  };
  if (purchaseStock == PurchaseStockSource::purchaseLines) {
    for (const Purchase& purchase : purchases) {
      if (purchase.deleted) continue;
      for (const PurchaseLine& line : purchase.lines) {
        if (line.isSaved && !line.deleted && line.syncedToInventory && line.quantity > 0) {
          consider(line.dateTime);
        }
      }
    }
  } else {
    // Batches of other source types are passed over, so stock that was not purchased cannot move
    // the start date.
    for (const StockBatch& batch : stockBatches) {
      if (!batch.deleted && batch.sourceType == StockSourceType::purchase &&
          batch.totalQuantity > 0) {
        consider(batch.createdAt);
      }
    }
  }
  for (const Sale& sale : sales) {
    if (sale.deleted) continue;
    for (const SaleLine& line : sale.lines) {
      if (line.isSaved && !line.deleted && line.quantity > 0) consider(line.dateTime);
    }
  }
  if (!earliest) return dateOnly(today);
  return DateTime::local(earliest->year(), earliest->month(), earliest->day());
}

StockReportTableStage stockReportTableStage(double width) {
  if (width >= 1024) return StockReportTableStage::pc;
  if (width >= 700) return StockReportTableStage::tablet;
  return StockReportTableStage::mobile;
}

StockReportTableLayout stockReportTableLayout(StockReportTableStage stage) {
  switch (stage) {
    case StockReportTableStage::pc:
      return {stage,
              13,
              13,
              20,
              24,
              56,
              48,
              56,
              280,
              QStringLiteral("Sr No"),
              QStringLiteral("Opening Balance"),
              QStringLiteral("Received Stock"),
              QStringLiteral("Consumption/Sale"),
              QStringLiteral("Closing Balance")};
    case StockReportTableStage::tablet:
      return {stage,
              12,
              12,
              16,
              16,
              48,
              42,
              50,
              210,
              QStringLiteral("Sr"),
              QStringLiteral("Opening"),
              QStringLiteral("Received"),
              QStringLiteral("Consumption"),
              QStringLiteral("Closing")};
    case StockReportTableStage::mobile:
      // Mobile leaves the switch for the return below it, so a layout comes back on every path.
      break;
  }
  return {StockReportTableStage::mobile,
          10.5,
          11,
          10,
          8,
          40,
          36,
          44,
          118,
          QStringLiteral("Sr"),
          QStringLiteral("Open"),
          QStringLiteral("Recv"),
          QStringLiteral("Cons"),
          QStringLiteral("Close")};
}

double stockReportTableWidth(double width) {
  if (width <= 0) return 0;
  double factor = 0.82;
  if (width <= 600) {
    factor = 1;
  } else if (width <= 1024) {
    // Falls from 1 to 0.94 without a jump at either end: 812 is half-way, so the factor is 0.97
    // and the table 787.64 wide.
    factor = 1 - 0.06 * (width - 600) / 424;
  } else if (width <= 1600) {
    // Carries on from 0.94 down to 0.82: 1312 gives 0.88.
    factor = 0.94 - 0.12 * (width - 1024) / 576;
  }
  // The cap takes hold from about 1769, where 82 % passes 1450.
  return std::clamp(width * factor, 0.0, 1450.0);
}

QString formatReportQty(double value) {
  // Rounding residue such as -0.0002 would otherwise print as "-0.0".
  if (std::fabs(value) < 0.0005) return QStringLiteral("0.0");
  return QString::number(value, 'f', 1);
}

bool closingIsShort(double value) { return value < -0.0005; }

int stockTilesPerRow(int width) { return width >= 720 ? 4 : 2; }

QString stockUnitText(const QString& unit) { return unit.isEmpty() ? QStringLiteral("-") : unit; }

QList<StockReportRow> filterStockRows(const QList<StockReportRow>& rows, const QString& filter) {
  const QString key = filter.trimmed().toLower();
  // A blank filter returns the rows with the serial numbers they came with.
  if (key.isEmpty()) return rows;
  QList<StockReportRow> kept;
  for (const StockReportRow& row : rows) {
    if (!row.description.toLower().contains(key)) continue;
    kept.append(row);
    // The size after the append is the 1-based number; it is written to the copy in kept, so the
    // caller's rows keep theirs.
    kept.last().serialNumber = static_cast<int>(kept.size());
  }
  return kept;
}
