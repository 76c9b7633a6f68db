// The stock report: opening, received, consumption and closing per item over a period.
#include <QHash>
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "services/inventory_ledger_service.h"
#include "services/ledger_source_rules.h"

using namespace LedgerSourceRules;

namespace {

// Running totals of one item. Consumption is kept as a positive number, and closing equals opening
// plus received minus consumption: 10, 5 and 4 give 11.
struct StockAccumulator {
  QString description;
  QString unit;
  double opening = 0;
  double received = 0;
  double consumption = 0;
  double closing = 0;

  // Each figure is tested by itself, so an item that opened at 5 and sold all 5 still shows
  // although it closes at 0. Absolute values are needed because opening and closing can be
  // negative.
  bool hasVisibleQuantity() const {
    return std::abs(opening) > 0.001 || std::abs(received) > 0.001 ||
           std::abs(consumption) > 0.001 || std::abs(closing) > 0.001;
  }
};

// [start, end) in local time; an absent bound is open.
struct ReportPeriod {
  std::optional<DateTime> start;
  std::optional<DateTime> end;
};

DateTime localMidnight(const QDate& day) {
  return DateTime::local(day.year(), day.month(), day.day());
}

// Bounds come from calendar days, not from adding 24 h, so a day of a clock change stays whole;
// the end is the next midnight, exclusive, so the microseconds of the last second count.
ReportPeriod reportPeriod(const std::optional<DateTime>& reportDate,
                          const std::optional<DateTime>& fromDate) {
  // A report date alone covers that single day, and a from date moves the start back: 1 March to
  // 10 March runs from midnight on the 1st to midnight on the 11th. With a from date only, the end
  // stays open; with neither, everything falls inside the period and opening stays 0.
  ReportPeriod period;
  if (reportDate) {
    const QDate reportDay = reportDate->toLocal().date();
    period.start = localMidnight(reportDay);
    period.end = localMidnight(reportDay.addDays(1));
  }
  if (fromDate) {
    const QDate fromDay = fromDate->toLocal().date();
    // Calendar days are compared, so a from time later on the same day as the report date is
    // accepted.
    if (reportDate && fromDay > reportDate->toLocal().date()) {
      throw ArgumentError(QStringLiteral("To date cannot be earlier than From date."));
    }
    period.start = localMidnight(fromDay);
  }
  return period;
}

// Sorts signed quantities into the totals of their item by date. Only sums are kept, so movements
// may be booked in any date order; the first booking of an item settles its description.
class StockBook {
 public:
  explicit StockBook(ReportPeriod period) : period_(std::move(period)) {}

  // `category` is absent for sources that carry none (item edits).
  void book(const QString& name, const std::optional<QString>& category, double quantity,
            const DateTime& date) {
    const QString key = nameKey(name);
    if (key.isEmpty()) return;
    // The entry is made before the date is checked, so a movement after the period can leave an
    // entry with all zeros, which hasVisibleQuantity later hides.
    StockAccumulator& acc = accumulatorFor(key, name, category);
    // Earlier movements only shift the starting level: +10 before the start and -4 within the
    // period give opening 10, consumption 4 and closing 6.
    if (period_.start && date < *period_.start) {
      acc.opening += quantity;
      acc.closing += quantity;
      return;
    }
    if (period_.end && !(date < *period_.end)) return;
    if (quantity >= 0) {
      acc.received += quantity;
    } else {
      acc.consumption += -quantity;
    }
    acc.closing += quantity;
  }

  const QList<StockAccumulator>& accumulators() const { return accumulators_; }

 private:
  StockAccumulator& accumulatorFor(const QString& key, const QString& name,
                                   const std::optional<QString>& category) {
    const QString unit = category ? category->trimmed() : QString();
    const auto found = indexOfKey_.constFind(key);
    if (found == indexOfKey_.constEnd()) {
      // The index is taken before the append, when the current size is the position the new entry
      // will get.
      indexOfKey_.insert(key, accumulators_.size());
      accumulators_.append(StockAccumulator{.description = name.trimmed(), .unit = unit});
      return accumulators_.last();
    }
    StockAccumulator& acc = accumulators_[*found];
    // The first category that is not blank becomes the unit; later ones do not replace it.
    if (acc.unit.isEmpty() && !unit.isEmpty()) acc.unit = unit;
    return acc;
  }

  ReportPeriod period_;
  // Holds positions rather than pointers, since appending to the list may move its entries.
  // Entries are never removed or reordered, so a position stays right.
  QHash<QString, qsizetype> indexOfKey_;
  QList<StockAccumulator> accumulators_;
};

}  // namespace

// Books every source into one StockBook, then filters, sorts and numbers the result. Each source
// has conditions that keep the same stock from being counted through another, so a change to one
// must be checked against the rest.
QList<StockReportRow> LedgerService::buildStockReportRows(
    const QList<ItemEditHistory>& itemEditHistory, const std::optional<QString>& itemFilter,
    const QList<Item>& items, const QList<Purchase>& purchases, const QList<Sale>& sales,
    const QList<StockBatch>& stockBatches, const std::optional<DateTime>& reportDate,
    const std::optional<DateTime>& fromDate, PurchaseStockSource purchaseStock) const {
  const QSet<QString> batchTracked = batchTrackedProducts(stockBatches);
  StockBook book(reportPeriod(reportDate, fromDate));

  // Purchased stock comes either from the purchase lines or from the purchase batches, never from
  // both, or it would be counted twice.
  if (purchaseStock == PurchaseStockSource::purchaseLines) {
    for (const Purchase& purchase : purchases) {
      if (purchase.deleted) continue;
      for (const PurchaseLine& line : purchase.lines) {
        if (!line.isSaved || line.deleted || !line.syncedToInventory) continue;
        if (!isBookableQuantity(line.quantity, "purchase line", line.lineId)) continue;
        book.book(line.product, line.category, line.quantity, line.dateTime);
      }
    }
  } else {
    for (const StockBatch& batch : stockBatches) {
      if (batch.deleted || batch.sourceType != StockSourceType::purchase) continue;
      if (!isBookableQuantity(batch.totalQuantity, "stock batch", batch.batchId)) continue;
      // The total is booked, not what remains, because sales are subtracted separately below: a
      // batch of 10 with 4 sold gives 10 received and 4 consumed.
      book.book(batch.productName, batch.category, batch.totalQuantity, batch.createdAt);
    }
  }
  for (const Sale& sale : sales) {
    if (sale.deleted) continue;
    for (qsizetype i = 0; i < sale.lines.size(); ++i) {
      const SaleLine& line = sale.lines[i];
      if (!line.isSaved || line.deleted) continue;
      if (!isBookableQuantity(line.quantity, "sale line", sale.saleId, i)) continue;
      // The minus sign is what makes the book treat a sale as consumption.
      book.book(line.itemName, line.category, -line.quantity, line.dateTime);
    }
  }
  for (const StockBatch& batch : stockBatches) {
    if (batch.deleted || !isStockEntryBatch(batch)) continue;
    if (!isBookableQuantity(batch.totalQuantity, "stock batch", batch.batchId)) continue;
    book.book(batch.productName, batch.category, batch.totalQuantity, batch.createdAt);
  }
  // Only decreases of batch-tracked items: their increases already came in as batches, and an
  // item without batches is counted at its current quantity below.
  for (const ItemEditHistory& edit : itemEditHistory) {
    // An edit from 10 to 7 gives -3, which becomes a consumption of 3, or lowers the opening if it
    // came before the period.
    const double change = edit.newQuantity - edit.previousQuantity;
    if (change == 0 || !isFiniteChange(change, "item edit", edit.editId)) continue;
    if (change > 0) continue;
    if (!batchTracked.contains(nameKey(edit.itemName))) continue;
    book.book(edit.itemName, std::nullopt, change, edit.editedAt);
  }
  for (const Item& item : items) {
    // Items that name a source purchase are left out, since their stock enters through the
    // purchase source chosen above.
    if (item.deleted || !item.sourcePurchaseId.isEmpty()) continue;
    if (batchTracked.contains(nameKey(item.name))) continue;
    if (!isBookableQuantity(item.quantity, "item", item.itemId)) continue;
    book.book(item.name, item.category, item.quantity, item.createdAt);
  }

  const QString filter = itemFilter ? itemFilter->trimmed().toLower() : QString();
  QList<StockAccumulator> shown;
  // Filtering comes after booking and matches any part of the description regardless of case, so
  // "ric" finds "Rice". A blank filter shows everything.
  for (const StockAccumulator& acc : book.accumulators()) {
    if (!acc.hasVisibleQuantity()) continue;
    if (!filter.isEmpty() && !acc.description.toLower().contains(filter)) continue;
    shown.append(acc);
  }
  // Descriptions that compare equal keep the order in which they were first booked.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const StockAccumulator& a, const StockAccumulator& b) {
                     return a.description.toLower() < b.description.toLower();
                   });
  QList<StockReportRow> rows;
  rows.reserve(shown.size());
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const StockAccumulator& acc = shown[i];
    // Numbers are given after filtering and sorting, so they run from 1 without gaps.
    rows.append(StockReportRow{.serialNumber = static_cast<int>(i + 1),
                               .description = acc.description,
                               .unit = acc.unit,
                               .opening = acc.opening,
                               .received = acc.received,
                               .consumption = acc.consumption,
                               .closing = acc.closing});
  }
  return rows;
}

// Sums just the rows passed in, so the totals of a filtered report cover only the items shown.
StockReportSummary LedgerService::calculateStockReportSummary(
    const QList<StockReportRow>& rows) const {
  StockReportSummary summary;
  for (const StockReportRow& row : rows) {
    summary.totalOpening += row.opening;
    summary.totalReceived += row.received;
    summary.totalConsumption += row.consumption;
    summary.totalClosing += row.closing;
  }
  return summary;
}
