#pragma once
// The ledger page's rows. Summary rows are few and come built; detail rows can run to hundreds of
// thousands, of which a screen shows a dozen, so they are kept as a plan over the ledger and each
// row is built the first time it is read. Copies share one set of rows.

#include <QList>
#include <memory>
#include <unordered_map>

#include "models/inventory_ledger_display_row.h"
#include "models/inventory_movement.h"

class LedgerRows {
 public:
  LedgerRows() = default;
  explicit LedgerRows(QList<LedgerDisplayRow> built);
  LedgerRows(QList<InventoryMovement> movements, LedgerDetailPlan plan);

  qsizetype size() const;
  bool isEmpty() const { return size() == 0; }
  // Built on first read; the reference stays valid while any copy of these rows lives.
  const LedgerDisplayRow& at(qsizetype row) const;
  const LedgerDisplayRow& operator[](qsizetype row) const { return at(row); }
  // The movement a row shows (none for a merged summary row), read without building the row.
  const InventoryMovement* movementAt(qsizetype row) const;
  // Every row, built.
  QList<LedgerDisplayRow> toList() const;

 private:
  struct Rows {
    bool planned = false;
    QList<LedgerDisplayRow> built;
    QList<InventoryMovement> movements;
    LedgerDetailPlan plan;
    std::unordered_map<qsizetype, LedgerDisplayRow> read;  // planned rows built so far
  };
  std::shared_ptr<Rows> rows_;
};
