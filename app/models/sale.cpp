/*
 * Works out the money figures of a sale from its lines and maps both records to the database. A
 * line computes its own amounts, and the sale adds them up, leaving deleted lines out of revenue
 * but not out of cost. Nothing is cached in the structs, so a figure follows the lines as they
 * stand at the call. The schemas' derived columns call most of these same methods, so changing a
 * formula changes those columns too.
 */
#include "models/sale.h"

#include <cmath>

namespace {

// A tax rate outside 0..100 (or not a finite number) is treated as no tax.
double normalisedTaxPercentage(double p) {
  // NaN needs its own test because it compares false with both bounds. The bounds themselves are
  // accepted, so 100 stays 100.
  if (std::isnan(p) || std::isinf(p) || p < 0 || p > 100) return 0;
  return p;
}

}  // namespace

// Puts the line's own rate on top of the net amount: quantity 2 at rate 50 with 10 percent gives
// 100 * 1.1 = 110. With a rate of 150 the tax drops out and the result is 100.
double SaleLine::totalWithTax() const {
  const double p = normalisedTaxPercentage(taxPercentage);
  return (quantity * rate) * (p / 100 + 1);
}

// Cost comes only from the allocated batches, so a line without allocations costs 0 whatever its
// quantity.
double SaleLine::totalCogs() const {
  double sum = 0;
  for (const StockBatchAllocation& a : stockBatchAllocations) sum += a.totalCost();
  return sum;
}

const db::Schema<SaleLine>& SaleLine::schema() {
  using L = SaleLine;
  // The position given by at() follows the column it belongs to. Positions run from 0 to 11 and
  // actorFields starts at 12, so a new column must not take one already in use.
  static const auto schema =
      db::Schema<L>(QStringLiteral("SaleLine"))
          .text(QStringLiteral("itemName"), &L::itemName)
          .at(0)
          .text(QStringLiteral("category"), &L::category)
          .at(1)
          .real(QStringLiteral("quantity"), &L::quantity, 0.0)
          .at(2)
          .real(QStringLiteral("rate"), &L::rate, 0.0)
          .at(3)
          .boolean(QStringLiteral("isSaved"), &L::isSaved)
          .at(4)
          .boolean(QStringLiteral("isLoan"), &L::isLoan)
          .at(5)
          .boolean(QStringLiteral("deleted"), &L::deleted)
          .at(6)
          .real(QStringLiteral("taxPercentage"), &L::taxPercentage, 0.0)
          .at(7)
          .boolean(QStringLiteral("nonInventory"), &L::nonInventory)
          .at(8)
          .dateTime(QStringLiteral("dateTime"), &L::dateTime)
          .at(9)
          .keyText(QStringLiteral("itemId"), &L::itemId)
          .at(10)
          .list(QStringLiteral("stockBatchAllocations"), &L::stockBatchAllocations,
                StockBatchAllocation::schema())
          .at(11)
          .actorFields(12)
          .derivedReal(QStringLiteral("total"), [](const L& l) { return l.total(); })
          .derivedReal(QStringLiteral("totalWithTax"), [](const L& l) { return l.totalWithTax(); })
          .derivedReal(QStringLiteral("totalCogs"), [](const L& l) { return l.totalCogs(); })
          .derivedBool(QStringLiteral("hasBatchAllocations"),
                       [](const L& l) { return l.hasBatchAllocations(); });
  return schema;
}

double Sale::total() const {
  double sum = 0;
  for (const SaleLine& line : lines) {
    if (!line.deleted) sum += line.total();
  }
  return sum;
}

// Tax is applied line by line from SaleLine::taxPercentage; the sale's own taxPercentage and
// taxAmount play no part here.
double Sale::totalWithTax() const {
  double sum = 0;
  for (const SaleLine& line : lines) {
    if (!line.deleted) sum += line.totalWithTax();
  }
  return sum;
}

double Sale::totalCogs() const {
  double sum = 0;
  // No test of `deleted` here, unlike in total(). With two lines of 100 that cost 60 each, one of
  // them deleted, total() is 100 and this is 120, so the gross profit is -20.
  for (const SaleLine& line : lines) sum += line.totalCogs();
  return sum;
}

// Margin on the untaxed total, in percent: a total of 200 with a cost of 150 gives 25. It goes
// negative when the cost exceeds the total.
double Sale::profitMarginPercent() const {
  const double t = total();
  // Guards the division: an empty sale, a total of zero or below, or NaN reports 0.
  if (std::isnan(t) || t <= 0) return 0;
  return (t - totalCogs()) / t * 100;
}

// True when each line that draws on stock has at least one allocation. It does not check that the
// allocated quantities add up to the quantity sold.
bool Sale::hasCompleteBatchData() const {
  // Without this the loop would find nothing missing and call an empty sale complete.
  if (lines.isEmpty()) return false;
  for (const SaleLine& line : lines) {
    // Written as `!(quantity <= 0)` so that a not-a-number quantity still needs
    // batches.
    const bool needsBatches = !line.deleted && !line.nonInventory && !(line.quantity <= 0);
    if (needsBatches && line.stockBatchAllocations.isEmpty()) return false;
  }
  return true;
}

// Lists the live lines that have allocations, for example "Rice(1 batch), Oil(2 batches)", or "-"
// when there are none. The number counts allocations, not distinct batches.
QString Sale::batchSummary() const {
  QStringList entries;
  for (const SaleLine& line : lines) {
    if (line.deleted || line.stockBatchAllocations.isEmpty()) continue;
    const qsizetype n = line.stockBatchAllocations.size();
    entries << line.itemName + QStringLiteral("(") + QString::number(n) + QStringLiteral(" batch") +
                   (n > 1 ? QStringLiteral("es") : QString()) + QStringLiteral(")");
  }
  return entries.isEmpty() ? QStringLiteral("-") : entries.join(QStringLiteral(", "));
}

const db::Schema<Sale>& Sale::schema() {
  using S = Sale;
  // The initialiser calls SaleLine::schema() and CustomerPayment::schema(), so neither may call
  // back into this function while it is being built.
  static const auto schema =
      db::Schema<S>(QStringLiteral("Sale"))
          .localId(&S::id)
          .keyText(QStringLiteral("saleId"), &S::saleId)
          .keyText(QStringLiteral("ownerUid"), &S::ownerUid)
          .integer(QStringLiteral("receiptNo"), &S::receiptNo)
          .dateTime(QStringLiteral("date"), &S::date)
          .real(QStringLiteral("taxPercentage"), &S::taxPercentage, 0.0)
          .real(QStringLiteral("taxAmount"), &S::taxAmount, 0.0)
          .text(QStringLiteral("taxRegistrationNumber"), &S::taxRegistrationNumber)
          .text(QStringLiteral("customerName"), &S::customerName)
          .keyText(QStringLiteral("customerId"), &S::customerId)
          .text(QStringLiteral("phone"), &S::phone)
          .list(QStringLiteral("lines"), &S::lines, SaleLine::schema())
          .list(QStringLiteral("payments"), &S::payments, CustomerPayment::schema())
          .boolean(QStringLiteral("stockApplied"), &S::stockApplied)
          .boolean(QStringLiteral("cloudStockApplied"), &S::cloudStockApplied)
          .real(QStringLiteral("pendingBalance"), &S::pendingBalance, 0.0)
          .dateTime(QStringLiteral("createdAt"), &S::createdAt)
          .dateTime(QStringLiteral("updatedAt"), &S::updatedAt)
          .boolean(QStringLiteral("deleted"), &S::deleted)
          .dateTime(QStringLiteral("deletedAt"), &S::deletedAt)
          .actorFields()
          .reviewFields()
          // The batch summary is computed on read (batchSummary()) and no query reads it, so its
          // column stays empty; the property keeps its number.
          .derivedOptionalText(QStringLiteral("batchSummary"),
                               [](const S&) -> std::optional<QString> { return std::nullopt; })
          .derivedReal(QStringLiteral("grossProfit"), [](const S& s) { return s.grossProfit(); })
          .derivedBool(QStringLiteral("hasCompleteBatchData"),
                       [](const S& s) { return s.hasCompleteBatchData(); })
          .derivedReal(QStringLiteral("profitMarginPercent"),
                       [](const S& s) { return s.profitMarginPercent(); })
          .derivedReal(QStringLiteral("total"), [](const S& s) { return s.total(); })
          .derivedReal(QStringLiteral("totalCogs"), [](const S& s) { return s.totalCogs(); })
          .derivedReal(QStringLiteral("totalWithTax"), [](const S& s) { return s.totalWithTax(); })
          .key(QStringLiteral("saleId"))
          // Only the indexes a query reads: every store query of sales is by key or scoped to
          // the owner (the by-customer and live-sale lookups are answered from memory).
          .index({QStringLiteral("ownerUid")})
          .storedFormSince(3);
  return schema;
}
