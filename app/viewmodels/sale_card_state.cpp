/*
 * Creates the state of one sale card and keeps its rows in step with the stored sale.
 * unloadedForSale copies the sale and its heading values, and loadOnFirstUse later reads the rows;
 * forSale does both at once. loadRowsFromSale overwrites the rows, date and loan mark, while
 * syncUnsavedFlag compares the rows with `sale` to see whether anything is left to save.
 */
#include "viewmodels/sale_card_state.h"

#include "core/id.h"
#include "viewmodels/sale_rows_from_sale.h"

SaleCardState SaleCardState::forSale(const Sale& sale, bool expanded, double defaultTaxPercentage,
                                     const QString& defaultCategory) {
  SaleCardState state = unloadedForSale(sale, expanded, defaultTaxPercentage, defaultCategory);
  state.loadOnFirstUse();
  return state;
}

SaleCardState SaleCardState::unloadedForSale(const Sale& sale, bool expanded,
                                             double defaultTaxPercentage,
                                             const QString& defaultCategory) {
  // The held sales are assigned below; their defaults need no new key or clock reading.
  const RecordDefaultsScope noDefaults(true);
  SaleCardState state;
  state.sale = sale;
  state.expanded = expanded;
  state.defaultTaxPercentage = defaultTaxPercentage;
  state.defaultCategory = defaultCategory;
  // isSaved reads state.sale, so the sale has to be assigned before this.
  state.editing = !state.isSaved();
  state.date = sale.date;
  state.isLoan = loadsAsLoan(sale);
  state.rowsLoaded = false;
  return state;
}

void SaleCardState::loadOnFirstUse() {
  if (rowsLoaded) return;
  loadRowsFromSale(false);
  // Must follow the load, which clears the flag without comparing anything.
  syncUnsavedFlag();
}

int SaleCardState::filledRowCount() const {
  if (!rowsLoaded) return filledRowCountOf(sale);
  int filled = 0;
  for (const SaleRowValues& row : rows) {
    if (!row.isBlank()) ++filled;
  }
  return filled;
}

SaleRowValues SaleCardState::blankRow() const {
  return SaleRowValues{QString(), defaultCategory, QString(), QString(), defaultTaxPercentage};
}

bool SaleCardState::isSaved() const {
  for (const SaleLine& line : sale.lines) {
    if (!line.deleted) return true;
  }
  return false;
}

bool SaleCardState::locked(bool canCreate, bool canUpdate) const {
  if (!editing) return true;
  return isSaved() ? !canUpdate : !canCreate;
}

void SaleCardState::loadRowsFromSale(bool onlyIfChanged) {
  std::optional<QString> fingerprint;
  if (onlyIfChanged) {
    if (!loadedFingerprint) loadedFingerprint = saleFingerprint(loadedSale);
    fingerprint = saleFingerprint(sale);
    if (*fingerprint == *loadedFingerprint) return;
  }
  // The leading :: picks the free function; without it the member of the same name would hide it.
  LoadedSaleRows loaded = ::loadRowsFromSale(sale, blankRow());
  date = loaded.date;
  isLoan = loaded.isLoan;
  rows = std::move(loaded.rows);
  loadedSale = sale;
  // After an unconditional load this stores no fingerprint, so one from an earlier sale is never
  // compared; the next conditional load takes it from loadedSale.
  loadedFingerprint = std::move(fingerprint);
  hasUnsavedChanges = false;
  rowsLoaded = true;
}

bool SaleCardState::syncUnsavedFlag() {
  bool anyFilled = false;
  for (const SaleRowValues& row : rows) {
    if (!row.isBlank()) anyFilled = true;
  }
  // A card whose rows are all blank never counts as unsaved.
  const bool unsaved = anyFilled && !rowsMatchPersisted(sale, rows, isLoan);
  const bool wasUnsaved = hasUnsavedChanges;
  hasUnsavedChanges = unsaved;
  return wasUnsaved && !unsaved;
}

void SaleCardState::removeRowLocally(qsizetype index) {
  if (index < 0 || index >= rows.size()) return;
  rows.removeAt(index);
  if (rows.isEmpty()) addBlankRow();
}
