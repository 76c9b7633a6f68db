#include "services/stock_allocation_service.h"

#include <QDebug>
#include <QHash>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/errors.h"
#include "core/number_text.h"
#include "core/rtl_text.h"

namespace {

// The match key of a product name: trimmed and lower-cased.
QString productKey(const QString& name) { return name.trimmed().toLower(); }

bool isAscii(QStringView text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Whether a batch's product name, trimmed and lower-cased, equals `key` (itself trimmed and
// lower-cased). Pure ASCII names are compared without building the lower-cased copy, since
// lower-casing ASCII only maps A-Z; anything else takes the full lower-casing.
bool matchesProductKey(const QString& name, const QString& key) {
  const QStringView trimmed = QStringView(name).trimmed();
  if (isAscii(trimmed)) {
    if (trimmed.size() != key.size()) return false;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
      char16_t c = trimmed[i].unicode();
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
      if (c != key[i].unicode()) return false;
    }
    return true;
  }
  return trimmed.toString().toLower() == key;
}

QString quotedName(const QString& name) {
  return QLatin1Char('"') + isolatedName(name) + QLatin1Char('"');
}

StockAllocationResult failure(double shortfall, const QString& error) {
  return StockAllocationResult{
      .success = false, .allocations = {}, .shortfall = shortfall, .error = error};
}

// Finds the batches named by a set of allocations in one pass over the list. Ids are compared
// trimmed on both sides, so a batch whose stored id carries blanks is still found; among
// batches with the same id the first live one wins, else the first one.
class BatchLookup {
 public:
  BatchLookup(const QList<StockBatchAllocation>& allocations, const QList<StockBatch>& batches) {
    for (const StockBatchAllocation& a : allocations) {
      const QString id = a.batchId.trimmed();
      if (id.isEmpty() || slots_.contains(id)) continue;
      slots_.insert(id, wanted_.size());
      byHash_.insert(qHash(QStringView(id)), wanted_.size());
      const char16_t first = id.front().unicode();
      if (first < kAsciiCount) wantedFirst_[first] = true;
      wanted_.append(id);
      chosen_.append(-1);
    }
    if (wanted_.isEmpty()) return;
    // Views and hashes of views: the pass over a large list copies no text.
    for (qsizetype i = 0; i < batches.size(); ++i) {
      const QStringView id = QStringView(batches[i].batchId).trimmed();
      // Most ids are ruled out by their first character, before hashing the whole text.
      if (id.isEmpty()) continue;
      const char16_t first = id.front().unicode();
      if (first < kAsciiCount && !wantedFirst_[first]) continue;
      for (auto it = byHash_.constFind(qHash(id)); it != byHash_.cend() && it.key() == qHash(id);
           ++it) {
        if (wanted_[it.value()] != id) continue;
        qsizetype& chosen = chosen_[it.value()];
        const bool takenByLive = chosen >= 0 && !batches[chosen].deleted;
        if (chosen < 0 || (!takenByLive && !batches[i].deleted)) chosen = i;
      }
    }
  }
  // The index of the batch for a trimmed id, or -1.
  qsizetype indexOf(const QString& trimmedId) const {
    const int slot = slots_.value(trimmedId, -1);
    return slot < 0 ? -1 : chosen_[slot];
  }

 private:
  QList<QString> wanted_;
  QList<qsizetype> chosen_;
  QHash<QString, int> slots_;
  QMultiHash<size_t, int> byHash_;
  static constexpr char16_t kAsciiCount = 128;
  std::array<bool, kAsciiCount> wantedFirst_{};
};

}  // namespace

double StockAllocationResult::allocatedQuantity() const {
  double sum = 0;
  for (const StockBatchAllocation& a : allocations) sum += a.quantity;
  return sum;
}

double StockAllocationResult::totalCogs() const {
  double sum = 0;
  for (const StockBatchAllocation& a : allocations) sum += a.quantity * a.costPrice;
  return sum;
}

QString StockAllocationResult::toString() const {
  if (success) {
    return QStringLiteral("StockAllocationResult(success: true, allocated: ") +
           numberText(allocatedQuantity()) + QStringLiteral(", cogs: ") + numberText(totalCogs()) +
           QLatin1Char(')');
  }
  return QStringLiteral("StockAllocationResult(success: false, shortfall: ") +
         numberText(shortfall) + QStringLiteral(", error: ") +
         error.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

StockAllocationService& StockAllocationService::instance() {
  static StockAllocationService service;
  return service;
}

StockAllocationResult StockAllocationService::allocateFifo(const QList<StockBatch>& batches,
                                                           const QString& productName,
                                                           double requestedQuantity) const {
  // The two refusals that do not depend on the batches are shared.
  static const StockAllocationResult kNotPositive =
      failure(0, QStringLiteral("Requested quantity must be greater than zero"));
  static const StockAllocationResult kNoName =
      failure(0, QStringLiteral("Product name cannot be empty"));
  // Written so that a quantity that is not a number is refused too.
  if (!(requestedQuantity > 0)) return kNotPositive;
  const QString key = productKey(productName);
  if (key.isEmpty()) return kNoName;

  // Candidates in list order; the list position breaks ties of age, so they are taken in the
  // order a stable sort by `createdAt` would give.
  std::vector<const StockBatch*> candidates;
  for (const StockBatch& b : batches) {
    if (!b.deleted && b.remainingQuantity > kStockQuantityTolerance &&
        matchesProductKey(b.productName, key)) {
      candidates.push_back(&b);
    }
  }
  if (candidates.empty()) {
    return failure(requestedQuantity,
                   QStringLiteral("No stock available for ") + quotedName(productName));
  }
  // A heap hands out the oldest candidate next, so only the batches a line draws on are
  // ordered rather than every batch of the product.
  const auto newer = [](const StockBatch* a, const StockBatch* b) {
    return a->createdAt != b->createdAt ? a->createdAt > b->createdAt : a > b;
  };
  std::make_heap(candidates.begin(), candidates.end(), newer);

  QList<StockBatchAllocation> allocations;
  double needed = requestedQuantity;
  while (needed > 0 && !candidates.empty()) {
    std::pop_heap(candidates.begin(), candidates.end(), newer);
    const StockBatch* b = candidates.back();
    candidates.pop_back();
    const double take = std::min(needed, b->remainingQuantity);
    allocations.append(StockBatchAllocation{.movementId = QString(),
                                            .batchId = b->batchId,
                                            .quantity = take,
                                            .costPrice = b->costPrice});
    needed -= take;
  }
  // A remainder within the tolerance counts as covered.
  if (needed <= kStockQuantityTolerance) {
    return StockAllocationResult{.success = true,
                                 .allocations = std::move(allocations),
                                 .shortfall = 0,
                                 .error = std::nullopt};
  }
  return failure(needed, QStringLiteral("Insufficient stock for ") + quotedName(productName) +
                             QStringLiteral(". Available: ") +
                             QString::number(requestedQuantity - needed, 'f', 2) +
                             QStringLiteral(", Requested: ") +
                             QString::number(requestedQuantity, 'f', 2));
}

void StockAllocationService::_validateAllocationForBatchMutation(
    const StockBatchAllocation& allocation, const QString& purpose) const {
  if (!(allocation.quantity > 0)) {
    throw StateError(QStringLiteral("StockBatchAllocation has invalid quantity for ") + purpose +
                     QStringLiteral(": ") + numberText(allocation.quantity));
  }
  if (allocation.batchId.trimmed().isEmpty()) {
    throw StateError(QStringLiteral("StockBatchAllocation is missing batchId for ") + purpose +
                     QStringLiteral(": qty=") + numberText(allocation.quantity) +
                     QStringLiteral(", cost=") + numberText(allocation.costPrice));
  }
}

bool StockAllocationService::applyAllocationsToBatches(
    const QList<StockBatchAllocation>& allocations, QList<StockBatch>& batches) const {
  const BatchLookup lookup(allocations, batches);
  // Every allocation is checked against what its batch would hold at that point (two
  // allocations may draw on one batch) before any batch changes, so a refusal leaves them all
  // as they were and the caller never loses stock it cannot give back.
  QHash<qsizetype, double> lowered;
  QList<qsizetype> order;
  for (const StockBatchAllocation& a : allocations) {
    _validateAllocationForBatchMutation(a, kApplicationPurpose);
    const QString id = a.batchId.trimmed();
    const qsizetype index = lookup.indexOf(id);
    if (index < 0) {
      throw StateError(QStringLiteral("Batch ") + id + QStringLiteral(" not found for allocation"));
    }
    const StockBatch& batch = batches[index];
    const double remaining = lowered.value(index, batch.remainingQuantity);
    if (a.quantity > remaining + kStockQuantityTolerance) {
      throw StateError(QStringLiteral("Failed to consume ") + numberText(a.quantity) +
                       QStringLiteral(" from batch ") + batch.batchId +
                       QStringLiteral(" (remaining: ") + numberText(remaining) + QLatin1Char(')'));
    }
    double after = remaining - a.quantity;
    if (std::fabs(after) <= kStockQuantityTolerance) after = 0;
    if (!lowered.contains(index)) order.append(index);
    lowered.insert(index, after);
  }
  for (qsizetype index : order) {
    batches[index].remainingQuantity = lowered.value(index);
    batches[index].updatedAt = DateTime::now();
  }
  return true;
}

QList<StockBatchAllocation> StockAllocationService::revertAllocationsFromBatches(
    const QList<StockBatchAllocation>& allocations, QList<StockBatch>& batches) const {
  // All are checked before any batch changes, as when applying, so a refusal leaves every
  // batch as it was.
  for (const StockBatchAllocation& a : allocations) {
    _validateAllocationForBatchMutation(a, kReversionPurpose);
  }
  const BatchLookup lookup(allocations, batches);
  QList<StockBatchAllocation> notReverted;
  for (const StockBatchAllocation& a : allocations) {
    const qsizetype index = lookup.indexOf(a.batchId.trimmed());
    if (index < 0) {
      qWarning().noquote() << "StockAllocationService: batch" << a.batchId.trimmed()
                           << "not found; could not give back" << numberText(a.quantity);
      notReverted.append(a);
      continue;
    }
    StockBatch& batch = batches[index];
    const double restored = batch.remainingQuantity + a.quantity;
    if (restored > batch.totalQuantity) {
      // Rounding leaves a returned batch a hair above its total; only a real excess is news.
      if (restored - batch.totalQuantity > kStockQuantityTolerance) {
        qWarning().noquote() << "StockAllocationService: giving back" << numberText(a.quantity)
                             << "to batch" << batch.batchId << "would leave" << numberText(restored)
                             << "of" << numberText(batch.totalQuantity) << "; capped at the total";
      }
      batch.remainingQuantity = batch.totalQuantity;
    } else {
      batch.remainingQuantity = restored;
    }
    batch.updatedAt = DateTime::now();
  }
  return notReverted;
}
