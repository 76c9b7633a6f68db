/*
 * Serves ledger rows from one of two sources behind the same calls: a finished list, or a plan
 * whose rows are built on demand through LedgerService. The storage sits behind a shared pointer,
 * so a planned row read through one copy is already built for the others. A default-constructed
 * object has no storage: size() and toList() accept that, while at() and movementAt() need storage
 * and an index below size().
 */
#include "viewmodels/ledger_rows.h"

#include <utility>

#include "services/inventory_ledger_service.h"

LedgerRows::LedgerRows(QList<LedgerDisplayRow> built)
    : rows_(std::make_shared<Rows>(Rows{.built = std::move(built)})) {}

LedgerRows::LedgerRows(QList<InventoryMovement> movements, LedgerDetailPlan plan)
    : rows_(std::make_shared<Rows>(
          Rows{.planned = true, .movements = std::move(movements), .plan = std::move(plan)})) {}

qsizetype LedgerRows::size() const {
  if (!rows_) return 0;
  return rows_->planned ? rows_->plan.rowCount() : rows_->built.size();
}

const LedgerDisplayRow& LedgerRows::at(qsizetype row) const {
  if (!rows_->planned) return std::as_const(rows_->built)[row];
  auto found = rows_->read.find(row);
  if (found == rows_->read.end()) {
    LedgerDisplayRow built =
        LedgerService::instance().detailRow(rows_->movements, rows_->plan, row);
    // Map elements stay put when the table grows, so references handed out earlier survive later
    // reads.
    found = rows_->read.emplace(row, std::move(built)).first;
  }
  return found->second;
}

const InventoryMovement* LedgerRows::movementAt(qsizetype row) const {
  if (!rows_->planned) {
    const LedgerDisplayRow& built = std::as_const(rows_->built)[row];
    return built.movement ? &*built.movement : nullptr;
  }
  // Read through a const list: a write access would copy the ledger it shares.
  return &std::as_const(rows_->movements)[rows_->plan.positions[size_t(row)]];
}

QList<LedgerDisplayRow> LedgerRows::toList() const {
  if (!rows_) return {};
  if (!rows_->planned) return rows_->built;
  QList<LedgerDisplayRow> all;
  all.reserve(size());
  for (qsizetype row = 0; row < size(); ++row) {
    const auto found = rows_->read.find(row);
    // Rows already read are reused, but those built here are not stored, so listing everything
    // does not fill the shared map.
    all.append(found != rows_->read.end()
                   ? found->second
                   : LedgerService::instance().detailRow(rows_->movements, rows_->plan, row));
  }
  return all;
}
