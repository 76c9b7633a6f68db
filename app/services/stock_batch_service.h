#pragma once
// Every stock-batch decision of the business state: consuming sold or removed stock, the batch
// of a manual increase, finding and retiring the batches of a product, purchase or purchase
// row, and what sales have taken from each batch. Works in memory on the lists handed in.

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "models/sale.h"
#include "models/stock_batch.h"
#include "services/stock_allocation_service.h"

// From a batchId as the allocations store it (untrimmed) to the quantity saved sale lines took.
using BatchConsumptionMap = QHash<QString, double>;

class StockBatchService {
 public:
  static StockBatchService& instance();

  // The allocation service, through which the business state also reverts plans.
  StockAllocationService& allocationService() const { return allocationService_; }

  // Plans the quantity first-in-first-out and lowers the batches. On any failure every batch is
  // left exactly as it was.
  StockAllocationResult consumeStock(QList<StockBatch>& batches, const QString& productName,
                                     double quantity) const;

  // The batch of a manual stock increase, not stored; none for a blank name or a quantity that
  // is not positive. It is costed at `costPrice` as given.
  std::optional<StockBatch> createBatchFromManualAdd(const QString& category,
                                                     const QString& ownerUid,
                                                     const QString& productName, double costPrice,
                                                     double quantity) const;

  // Each retires the live batches it finds and returns them (as retired) in list order.
  QList<StockBatch> deleteBatchesForProduct(QList<StockBatch>& batches,
                                            const QString& productName) const;
  QList<StockBatch> deleteBatchesForPurchase(QList<StockBatch>& batches,
                                             const QString& purchaseId) const;
  QList<StockBatch> deleteBatchesForPurchaseRow(QList<StockBatch>& batches, const QString& lineId,
                                                const QString& productName,
                                                const QString& purchaseId) const;

  // The live batches of one purchase row: by its row source id, else (batches made before lines
  // had ids) by the bare purchase id and the product name.
  QList<StockBatch> getBatchesForPurchaseRow(const QList<StockBatch>& batches,
                                             const QString& lineId, const QString& productName,
                                             const QString& purchaseId) const;

  // None when the row may be deleted, else the refusal message.
  std::optional<QString> canDeletePurchaseRow(const BatchConsumptionMap& consumption,
                                              const QList<StockBatch>& batches,
                                              const QString& lineId, const QString& productName,
                                              const QString& purchaseId) const;

  BatchConsumptionMap buildBatchConsumptionMap(const QList<Sale>& sales) const;

  static bool matchesPurchaseBatch(const StockBatch& batch, const QString& purchaseId);
  static QString buildPurchaseRowSourceId(const QString& purchaseId, const QString& lineId);

 private:
  StockBatchService();

  // Indexes into `batches` of getBatchesForPurchaseRow's result.
  QList<qsizetype> purchaseRowBatchIndexes(const QList<StockBatch>& batches, const QString& lineId,
                                           const QString& productName,
                                           const QString& purchaseId) const;

  StockAllocationService& allocationService_;
};
