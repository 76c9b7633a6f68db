#pragma once
// First-in-first-out planning of sold stock over a product's batches, and applying and giving
// back such plans. Works only on the lists the caller hands in; never touches the store.

#include <QList>
#include <QString>
#include <optional>

#include "core/record_access.h"
#include "models/stock_batch.h"
#include "models/stock_batch_allocation.h"

// The outcome of planning (or consuming) a quantity.
struct StockAllocationResult {
  bool success = false;
  // The plan, oldest batch first; empty on failure.
  QList<StockBatchAllocation> allocations;
  // The quantity not covered; 0 on success.
  double shortfall = 0;
  OptionalText error;

  double allocatedQuantity() const;
  // Cost of goods: each allocation's quantity times its unit cost.
  double totalCogs() const;
  QString toString() const;
};

class StockAllocationService {
 public:
  // The purpose texts named in validation errors.
  static inline const QString kApplicationPurpose = QStringLiteral("allocation application");
  static inline const QString kReversionPurpose = QStringLiteral("allocation reversion");

  static StockAllocationService& instance();

  // Plans `requestedQuantity` of the product from its live batches, oldest first. Changes
  // nothing; every refusal is a failure result.
  StockAllocationResult allocateFifo(const QList<StockBatch>& batches, const QString& productName,
                                     double requestedQuantity) const;

  // Lowers the batches named by the allocations. All or nothing: every allocation is checked
  // against its batch first, and on the first that cannot be applied a StateError is raised
  // with no batch changed.
  bool applyAllocationsToBatches(const QList<StockBatchAllocation>& allocations,
                                 QList<StockBatch>& batches) const;

  // Gives the allocations' stock back to their batches, never above a batch's total. Raises a
  // StateError for an allocation that fails validation, with no batch changed. Returns
  // the allocations whose batch is not in the list, so the caller can see stock it did not get
  // back; they are also logged.
  QList<StockBatchAllocation> revertAllocationsFromBatches(
      const QList<StockBatchAllocation>& allocations, QList<StockBatch>& batches) const;

  // Raises a StateError for an allocation that may not change a batch.
  void _validateAllocationForBatchMutation(const StockBatchAllocation& allocation,
                                           const QString& purpose) const;

 private:
  StockAllocationService() = default;
};
