#pragma once
// The inventory movement ledger, its display rows and totals, and the stock report of a period,
// all computed again from the held documents that the caller hands in. Nothing is stored.

#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include "core/date_time.h"
#include "models/expense.h"
#include "models/inventory_ledger_display_row.h"
#include "models/inventory_movement.h"
#include "models/item.h"
#include "models/item_edit_history.h"
#include "models/ledger_view_mode.h"
#include "models/purchase.h"
#include "models/sale.h"
#include "models/stock_batch.h"
#include "models/stock_report_row.h"
#include "services/purchase_stock_source.h"

class LedgerService {
 public:
  // Holds no state; one instance serves every caller and thread.
  static const LedgerService& instance();

  // Every stock movement, newest first (equal dates keep the order of the sources), with the
  // running balance of its item where it moves stock. With `purchaseStock` at purchaseBatches
  // the purchases are not read: the batches they filled give their stock-in, with no money.
  QList<InventoryMovement> generateLedger(
      const QList<FactoryExpense>& expenses, const QList<ItemEditHistory>& itemEditHistory,
      const QList<Item>& items, const QList<Purchase>& purchases, const QList<Sale>& sales,
      const QList<StockBatch>& stockBatches,
      PurchaseStockSource purchaseStock = PurchaseStockSource::purchaseLines) const;

  // The movements that pass every given criterion, in the given order. Dates are compared by
  // local calendar day.
  QList<InventoryMovement> filterMovements(const std::optional<DateTime>& fromDate,
                                           const std::optional<QString>& itemFilter,
                                           const QList<InventoryMovement>& movements,
                                           const std::optional<QString>& partyFilter,
                                           const std::optional<DateTime>& toDate,
                                           std::optional<MovementType> typeFilter) const;

  // The positions of the movements filterMovements keeps, in order.
  std::vector<qsizetype> filterPositions(const std::optional<DateTime>& fromDate,
                                         const std::optional<QString>& itemFilter,
                                         const QList<InventoryMovement>& movements,
                                         const std::optional<QString>& partyFilter,
                                         const std::optional<DateTime>& toDate,
                                         std::optional<MovementType> typeFilter) const;

  // Rows by last date, newest first.
  QList<LedgerDisplayRow> buildDisplayRows(const QList<InventoryMovement>& movements,
                                           LedgerViewMode mode) const;
  LedgerDisplaySummary calculateDisplaySummary(const QList<LedgerDisplayRow>& rows) const;

  // The detail rows of the movements at `positions` (all of them when null), the same rows as
  // buildDisplayRows of those movements in detail mode, planned without building them.
  // `links`, when given, are the movements' own (linkExpenses); `positions` then ascend.
  LedgerDetailPlan planDetailRows(const QList<InventoryMovement>& movements,
                                  const std::vector<qsizetype>* positions,
                                  const LedgerExpenseLinks* links = nullptr) const;
  LedgerExpenseLinks linkExpenses(const QList<InventoryMovement>& movements) const;
  // Row `row` of the plan, referring to its movement in `movements`.
  LedgerDisplayRow detailRow(const QList<InventoryMovement>& movements,
                             const LedgerDetailPlan& plan, qsizetype row) const;
  // calculateDisplaySummary of the plan's rows, without building them.
  LedgerDisplaySummary calculateDetailSummary(const QList<InventoryMovement>& movements,
                                              const LedgerDetailPlan& plan) const;

  // Without `fromDate` the period is the local calendar day of `reportDate` (or all time when
  // that is absent too); with it, the days from `fromDate` through `reportDate`. Purchases are
  // read as in generateLedger. Throws ArgumentError when `fromDate`'s day is after `reportDate`'s.
  QList<StockReportRow> buildStockReportRows(
      const QList<ItemEditHistory>& itemEditHistory, const std::optional<QString>& itemFilter,
      const QList<Item>& items, const QList<Purchase>& purchases, const QList<Sale>& sales,
      const QList<StockBatch>& stockBatches, const std::optional<DateTime>& reportDate,
      const std::optional<DateTime>& fromDate = {},
      PurchaseStockSource purchaseStock = PurchaseStockSource::purchaseLines) const;
  StockReportSummary calculateStockReportSummary(const QList<StockReportRow>& rows) const;

 private:
  LedgerService() = default;
};
