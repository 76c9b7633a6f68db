// Saving and deleting sales with their first-in-first-out stock, the undo-journal write they
// run in, and the small operations only they use.
#include <algorithm>
#include <cmath>

#include "core/figure_ceiling.h"
#include "core/rtl_text.h"
#include "services/cloud/session_view.h"
#include "services/local_storage_service.h"
#include "services/stock_allocation_service.h"
#include "services/stock_batch_service.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/app_state.h"
#include "state/app_state_gates_impl.h"
#include "state/item_key.h"
#include "state/review_errors.h"
#include "state/sale_line_source.h"
#include "state/sale_stock_holding.h"
#include "state/working_set_journal.h"

namespace {
// The positions an index by item key holds under the names' keys, ascending and each once.
QList<qsizetype> positionsUnderItemKeys(const QHash<QString, QList<qsizetype>>& index,
                                        const QStringList& names) {
  // Two spellings of one name can share a key, so a key is looked up once. An unknown key gives an
  // empty list and adds nothing.
  QSet<QString> keys;
  QList<qsizetype> positions;
  for (const QString& name : names) {
    const QString key = itemKeyOf(name);
    if (keys.contains(key)) continue;
    keys.insert(key);
    positions.append(index.value(key));
  }
  // One record can stand under several keys, such as a sale with two of the named items. Lists 4,
  // 1 and 1, 7 join to 4, 1, 1, 7 and leave as 1, 4, 7. The sort has to come first because
  // std::unique drops only neighbouring repeats.
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

// The test shared by the unsent-item check, the allocation and the movement records, so that they
// agree on which lines can take stock. A NaN quantity fails it too.
bool isSavedStockLine(const SaleLine& line) {
  return !line.deleted && line.isSaved && line.quantity > 0;
}

// The purchase part of a batch's source id: up to the first "::", or all of it.
QString purchaseOfBatch(const StockBatch& batch) {
  // "P12::3" gives "P12"; an id without the separator makes indexOf return -1 and is used whole.
  const qsizetype cut = batch.sourceId.indexOf(QStringLiteral("::"));
  return cut < 0 ? batch.sourceId : batch.sourceId.left(cut);
}

// Refuses NaN as well as both infinities; the field name opens the message.
void requireFinite(double value, const QString& field) {
  if (!std::isfinite(value)) {
    throw ArgumentError(field + QStringLiteral(" must be a finite number"));
  }
}
}  // namespace

// ---- The write and its journal

void AppState::_saleWrite(const std::function<void()>& work) {
  // A write inside another write joins the outer one and its journal, so both are undone together
  // when the outer one fails.
  if (writeDepth_ > 0) {
    work();
    return;
  }
  // Rebuilt before anything changes, so that the journal can undo the totals key by key.
  _currentCustomerTotals();
  _journaledWrite(std::make_unique<WorkingSetJournal>(ws_), work, [this] {
    // The totals were moved for every sale and payment this write changed, so they still hold
    // once the write's counters have moved (each by exactly one).
    if (!ws_.customerTotals.isCurrent(_customerTotalsVersions())) return;
    // The versions the counters will have after the write: those waiting in pendingCounters_ count
    // one higher. With 7, 3 and 5 and the first two raised, the list is 8, 4, 5. The order must
    // match _customerTotalsVersions, or the next read takes the totals for stale and rebuilds
    // them.
    QList<qint64> after;
    for (const VersionCounter* counter : {&salesVersion, &partyListVersion, &customersVersion}) {
      const bool raised = pendingCounters_.contains(const_cast<VersionCounter*>(counter));
      after.append(counter->value() + (raised ? 1 : 0));
    }
    ws_.customerTotals.markCurrent(after);
  });
}

// The counters whose values date the running totals. _saleWrite builds the same list in the same
// order.
QList<qint64> AppState::_customerTotalsVersions() const {
  return {salesVersion.value(), partyListVersion.value(), customersVersion.value()};
}

// Rebuilds from all sales, payments and customers when a version differs, otherwise hands out the
// totals as they stand.
const CustomerRunningTotals& AppState::_currentCustomerTotals() {
  const QList<qint64> versions = _customerTotalsVersions();
  if (!ws_.customerTotals.isCurrent(versions)) {
    ws_.customerTotals.rebuild(ws_.sales, ws_.customerPayments, ws_.customers, versions);
  }
  return ws_.customerTotals;
}

void AppState::_adjustCustomerTotals(const QString& customerKey, const CustomerSums& delta,
                                     double sign) {
  // Totals that are out of date are rebuilt whole on the next read; moving them is pointless.
  if (!ws_.customerTotals.isCurrent(_customerTotalsVersions())) return;
  // The journal keeps the customer's old sums before they move; kept afterwards, it would restore
  // the changed ones.
  if (journal_) journal_->keepCustomerTotals(ws_, customerKey);
  ws_.customerTotals.add(customerKey, delta, sign);
}

// Replaces or adds a sale and moves the running totals with it. The held copy's contribution
// leaves its own customer and the new copy's goes to the new customer: a sale counting 500 that
// moves from A to B takes 500 from A and adds 500 to B. The held copy must still be the old one
// here, so callers change a copy and never the sale in the working set.
void AppState::_putHeldSale(const Sale& sale) {
  const qsizetype position = _saleIndexById(sale.saleId);
  if (position >= 0) {
    if (journal_) journal_->keepSale(ws_, position);
    const Sale& held = ws_.sales.at(position);
    _adjustCustomerTotals(customerKeyFor(held.customerId), saleBalanceContribution(held), -1);
  }
  _adjustCustomerTotals(customerKeyFor(sale.customerId), saleBalanceContribution(sale), 1);
  ws_.putSale(sale);
}

// Gives a position in ws_.sales, or -1. The sale found may be a deleted one, which
// _applySaleDelete checks for itself.
qsizetype AppState::_saleIndexById(const QString& saleId) const {
  const auto found = ws_.saleById.constFind(saleId);
  return found == ws_.saleById.cend() ? -1 : *found;
}

qsizetype AppState::_liveItemIndexByKey(const QString& itemKey) const {
  if (itemKey.isEmpty()) return -1;
  const auto found = ws_.itemsByKey.constFind(itemKey);
  if (found == ws_.itemsByKey.cend()) return -1;
  // Several items can share a key, deleted ones among them; the first live one wins.
  for (qsizetype position : *found) {
    if (!ws_.items.at(position).deleted) return position;
  }
  return -1;
}

// ---- Stock

bool AppState::_isAllocatable(const StockBatch& batch) const {
  // A batch is held back only while its purchase has review status 1. One whose source id leads to
  // no purchase in the working set can be sold from.
  const auto purchase = ws_.purchaseById.constFind(purchaseOfBatch(batch));
  return purchase == ws_.purchaseById.cend() || ws_.purchases.at(*purchase).reviewStatus != 1;
}

QList<StockBatch> AppState::_allocatableBatches() const {
  QList<StockBatch> allocatable;
  for (const StockBatch& batch : ws_.stockBatches) {
    if (_isAllocatable(batch)) allocatable.append(batch);
  }
  return allocatable;
}

// Returns positions and not copies, so that _consumeAt can write the changed batches back to their
// places.
QList<qsizetype> AppState::_allocatableBatchPositions(const QString& itemKey) const {
  QList<qsizetype> positions;
  const auto found = ws_.batchesByKey.constFind(itemKey);
  if (found == ws_.batchesByKey.cend()) return positions;
  for (qsizetype position : *found) {
    if (_isAllocatable(ws_.stockBatches.at(position))) positions.append(position);
  }
  return positions;
}

// Takes the quantity for one line. The changed positions are added to changedBatches, which the
// caller stores once for the whole sale. The working set is updated at once, so a second line of
// the same item sees what the first has left.
StockAllocationResult AppState::_consumeFromBatches(const QString& itemName, double quantity,
                                                    QSet<qsizetype>& changedBatches) {
  // The stock service sees only this item's batches: a sale costs what its items hold, not
  // what the book holds.
  return _consumeAt(_allocatableBatchPositions(itemKeyOf(itemName)), itemName, quantity,
                    changedBatches);
}

StockAllocationResult AppState::_consumeAt(const QList<qsizetype>& positions,
                                           const QString& itemName, double quantity,
                                           QSet<qsizetype>& changedBatches) {
  // Filled from inside the step, which _changeBatchesAt runs before it returns.
  StockAllocationResult result;
  // A refused plan leaves every batch as it was, so nothing is taken back.
  changedBatches.unite(_changeBatchesAt(positions, [&](QList<StockBatch>& batches) {
    result = StockBatchService::instance().consumeStock(batches, itemName, quantity);
  }));
  return result;
}

// Runs the step on copies and writes back those that differ. Copies are matched to positions by
// index, so the step must keep the length and order of the list it is given.
QSet<qsizetype> AppState::_changeBatchesAt(const QList<qsizetype>& positions,
                                           const std::function<void(QList<StockBatch>&)>& step) {
  QList<StockBatch> batches = _batchesAt(positions);
  step(batches);
  QSet<qsizetype> changed;
  for (qsizetype i = 0; i < positions.size(); ++i) {
    // An untouched batch is neither journaled nor reported as changed, and so is not stored again.
    if (ws_.stockBatches.at(positions[i]) == batches[i]) continue;
    if (journal_) journal_->keepBatch(ws_, positions[i]);
    ws_.stockBatches[positions[i]] = batches[i];
    changed.insert(positions[i]);
  }
  return changed;
}

QList<qsizetype> AppState::_batchPositionsOf(const QStringList& productNames) const {
  // In list order, as the stock service would meet them in the whole list.
  return positionsUnderItemKeys(ws_.batchesByKey, productNames);
}

// The copies follow the order of the positions, which _changeBatchesAt relies on when it writes
// them back.
QList<StockBatch> AppState::_batchesAt(const QList<qsizetype>& positions) const {
  QList<StockBatch> batches;
  batches.reserve(positions.size());
  for (qsizetype position : positions) batches.append(ws_.stockBatches.at(position));
  return batches;
}

// A sale that names two of the products comes once, in list order.
QList<Sale> AppState::_salesNaming(const QStringList& productNames) const {
  const QList<qsizetype> positions = positionsUnderItemKeys(ws_.salesByItemKey, productNames);
  QList<Sale> sales;
  sales.reserve(positions.size());
  for (qsizetype position : positions) sales.append(ws_.sales.at(position));
  return sales;
}

// Gives allocated units back to their batches and returns the positions handled. Unlike
// _changeBatchesAt it compares nothing: each batch found counts as changed.
QSet<qsizetype> AppState::_returnAllocations(const QList<StockBatchAllocation>& allocations) {
  QSet<qsizetype> changed;
  if (allocations.isEmpty()) return changed;
  // Only the batches the allocations name are handed over.
  QList<qsizetype> positions;
  QSet<qsizetype> seen;
  for (const StockBatchAllocation& allocation : allocations) {
    // The id is tried as it stands, then trimmed. An allocation whose batch is found neither way
    // adds no position.
    auto found = ws_.batchById.constFind(allocation.batchId);
    if (found == ws_.batchById.cend())
      found = ws_.batchById.constFind(allocation.batchId.trimmed());
    // Two allocations from one batch must share one copy. With two copies, both would be written
    // to the same position and the later one would wipe out what the earlier one got back.
    if (found == ws_.batchById.cend() || seen.contains(*found)) continue;
    seen.insert(*found);
    positions.append(*found);
  }
  QList<StockBatch> named;
  named.reserve(positions.size());
  for (qsizetype position : positions) named.append(ws_.stockBatches.at(position));
  // The service gets the whole allocation list and changes the copies in place; the loop below
  // puts them into the working set.
  StockBatchService::instance().allocationService().revertAllocationsFromBatches(allocations,
                                                                                 named);
  for (qsizetype i = 0; i < positions.size(); ++i) {
    if (journal_) journal_->keepBatch(ws_, positions[i]);
    ws_.stockBatches[positions[i]] = named[i];
    changed.insert(positions[i]);
  }
  return changed;
}

// Reads the batches from the working set at the time of the call, so it belongs after the last
// change to them.
void AppState::_storeBatches(const QSet<qsizetype>& positions) {
  if (positions.isEmpty()) return;
  QList<StockBatch> changed;
  changed.reserve(positions.size());
  for (qsizetype position : positions) changed.append(ws_.stockBatches.at(position));
  storage().upsertStockBatches(changed);
}

// Recalculates the items' quantities after the journal has kept each item under these names,
// deleted ones included, so that a failed write gets the old quantities back.
void AppState::_recalculateQuantitiesKept(const QStringList& itemNames) {
  if (journal_) {
    for (const QString& name : itemNames) {
      const auto found = ws_.itemsByKey.constFind(itemKeyOf(name));
      if (found == ws_.itemsByKey.cend()) continue;
      for (qsizetype position : *found) journal_->keepItem(ws_, position);
    }
  }
  _recalculateItemQuantitiesFromFifoLayers(itemNames);
}

// Undoes a sale's stock: units back to the batches, movements reversed, quantities recalculated,
// caches dropped. The sale passed in is the caller's copy; only its flag changes here, and the
// caller still has to store it.
void AppState::_returnSaleStock(Sale& sale, StockReversalReason reason) {
  QList<StockBatchAllocation> allocations;
  QStringList names;
  for (const SaleLine& line : sale.lines) {
    allocations.append(line.stockBatchAllocations);
    names.append(line.itemName);
  }
  _storeBatches(_returnAllocations(allocations));
  // _applySaleDelete reads this flag to decide whether a sale has stock to give back.
  sale.stockApplied = false;
  _recordStockMovementReversals(reason, sale.saleId, StockMovementSourceType::sale);
  _recalculateQuantitiesKept(names);
  _clearBatchCachesForProducts(names);
}

// ---- Checks shared with the pending sale

void AppState::_requireSaleFigures(const Sale& sale) const {
  // Unsaved lines are not checked one by one. The payments and the total with tax are checked in
  // any case, so a sale of finite lines can still be refused for its sum.
  for (const SaleLine& line : sale.lines) {
    if (!line.isSaved) continue;
    requireFinite(line.quantity, QStringLiteral("Quantity"));
    requireFinite(line.rate, QStringLiteral("Rate"));
  }
  for (const CustomerPayment& payment : sale.payments) {
    requireFinite(payment.amount, QStringLiteral("Amount"));
  }
  if (const auto refusal =
          FigureCeiling::refusal(QStringLiteral("Sale total"), sale.totalWithTax())) {
    throw ArgumentError(*refusal);
  }
}

// Expects a trimmed id. "RETAIL" passes without a customer record; any other id must belong to a
// live customer.
void AppState::_requireSaleCustomer(const QString& customerId) const {
  if (customerId.isEmpty()) {
    throw ArgumentError(QStringLiteral("Sale.customerId is required (ID-first)"));
  }
  if (customerId == QStringLiteral("RETAIL")) return;
  if (_liveCustomerIndexById(customerId) < 0) {
    throw StateError(QStringLiteral("Customer not found for id: ") + customerId);
  }
}

std::optional<QString> AppState::_actingUserId() const {
  if (!ports_.session) return std::nullopt;
  // The code-login token's user goes before the signed-in one. A blank id counts as none, so the
  // result is either a usable id or nullopt.
  const QString token = ports_.session->qrTokenUserId().value_or(QString()).trimmed();
  if (!token.isEmpty()) return token;
  const QString signedIn = ports_.session->currentUserId().value_or(QString()).trimmed();
  if (!signedIn.isEmpty()) return signedIn;
  return std::nullopt;
}

// ---- Saving

void AppState::addSale(Sale sale, bool stampPriceMemory) {
  // Skipped while the engine applies a command, and for a sale without lines, which is a delete
  // and names nothing new.
  if (!isEngineApplying() && !sale.lines.isEmpty()) {
    _refuseNamingUnsentCustomer(sale.customerId);
    QStringList items;
    for (const SaleLine& line : sale.lines) {
      if (isSavedStockLine(line)) items.append(line.itemName);
    }
    _refuseNamingUnsentItems(items);
  }
  // The one decision of the write: a code-login session's save travels as an engine command;
  // every other save is written directly (its row reaches the cloud in the sales table push).
  if (ports_.session && ports_.session->isQRUser()) {
    _submitStaffSaleSave(std::move(sale));
    return;
  }
  _applySaleSave(std::move(sale), stampPriceMemory);
}

// Handles a code-login session's save in one of three ways: a sale without lines becomes a delete
// request, an unknown id a "create" command, and a held id an "update" command that must concern
// the user's own sale.
void AppState::_submitStaffSaleSave(Sale sale) {
  sale.ownerUid = _ownerUidOrEmpty();
  const qsizetype heldAt = _saleIndexById(sale.saleId);
  if (sale.lines.isEmpty()) {
    // Emptying an own sale asks the owner to delete it; it never deletes at once.
    if (heldAt < 0) {
      // There is no sale to delete, but the right to delete is still asked for before the call
      // ends without effect.
      _requirePermission(QStringLiteral("sales.delete"));
      return;
    }
    if (_requireEmployeeOwnershipOrOwner(ws_.sales.at(heldAt), QStringLiteral("sale"))) {
      submitSaleReview(sale.saleId, SaleReviewAction::pendingDelete);
    }
    return;
  }
  _requireSaleFigures(sale);
  // The command carries the time of this change, as the local write does: a payload with the
  // held sale's time would not count as newer than the copy the cloud holds.
  sale.updatedAt = now();
  QString operation = QStringLiteral("create");
  if (heldAt >= 0) {
    operation = QStringLiteral("update");
    const Sale& held = ws_.sales.at(heldAt);
    if (!isOwnRecord(held)) throw ReviewOwnershipException(QStringLiteral("sale"));
    // A held sale already at status 2 has its review fields settled by applyReviewBlock. Any other
    // held sale gets status 2 and a fresh user and time here.
    if (held.reviewStatus == 2) {
      applyReviewBlock(sale, held);
    } else {
      sale.reviewStatus = 2;
      sale.pendingByUserId = _sessionTokenUserId();
      sale.pendingByDeviceName = held.createdByDeviceName;
      sale.pendingAt = now();
    }
  }
  // The keys of the records this command touches: sale S7 of customer C2 gives "sale:S7" and
  // "customer:C2". A blank customer adds no key.
  QStringList touched{QStringLiteral("sale:") + sale.saleId};
  const QString customerId = sale.customerId.value_or(QString()).trimmed();
  if (!customerId.isEmpty()) touched.append(QStringLiteral("customer:") + customerId);
  // The command's local step keeps the sale as a pending one: it takes no stock here.
  _submitBusinessMutation([this, sale] { _saveQrPendingSale(sale); },
                          BusinessMutationPayloads::saleSave(sale, operation), touched,
                          QStringLiteral("sale.save"));
}

// The direct save. Rights, figures and customer are checked before the write opens, so a refusal
// there has nothing to undo. Inside the write the order matters: old stock back, new stock taken,
// movements recorded, quantities recalculated, then the sale itself.
void AppState::_applySaleSave(Sale sale, bool stampPriceMemory) {
  if (sale.lines.isEmpty()) {
    _applySaleDelete(sale.saleId);
    return;
  }
  sale.updatedAt = now();
  // Saving under the id of a deleted sale makes it live again.
  sale.deleted = false;
  const qsizetype heldAt = _saleIndexById(sale.saleId);
  _requirePermission(heldAt < 0 ? QStringLiteral("sales.create") : QStringLiteral("sales.update"));
  _requireSaleFigures(sale);
  const QString customerId = sale.customerId.value_or(QString()).trimmed();
  _requireSaleCustomer(customerId);
  const QString taxNumber = getTaxRegistrationNumber();

  // Running out of stock throws from inside this write, after batches may have changed. That is
  // why the steps keep old values in the journal before they change the working set.
  _saleWrite([&] {
    QList<SaleLine> previousLines;
    QSet<qsizetype> changedBatches;
    if (heldAt < 0) {
      sale.ownerUid = _ownerUidOrEmpty();
    } else {
      previousLines = _takeBackHeldSale(sale, ws_.sales.at(heldAt), changedBatches);
    }
    // The payments follow the sale, so an edit that changes the customer moves them along.
    for (CustomerPayment& payment : sale.payments) payment.customerId = customerId;
    // Old and new names are both needed. When an edit turns lines A and B into A and C, item B has
    // its units back and must be recalculated although the sale no longer names it.
    QStringList touchedNames;
    for (const SaleLine& line : sale.lines) touchedNames.append(line.itemName);
    for (const SaleLine& line : previousLines) touchedNames.append(line.itemName);

    // Runs after the old stock went back. If a sale of 5 emptied a batch and is edited to 3, the
    // batch first returns to 5 and then gives 3, leaving 2.
    sale.lines = _allocateSaleLines(sale.lines, changedBatches);
    // Needs the allocated lines: allocation fills in missing item ids and marks the lines that
    // draw no stock, and the stamping skips lines by both.
    if (stampPriceMemory) _stampCustomerItemPrices(sale);
    if (heldAt >= 0) {
      // The reversal is told only the sale's id and source type, which the new movements share, so
      // it must run before they are recorded.
      _recordStockMovementReversals(StockReversalReason::saleEdited, sale.saleId,
                                    StockMovementSourceType::sale);
    }
    // Also writes the movement ids into the sale's allocations, so it comes before the sale is
    // stored.
    _recordSaleStockMovements(sale);
    _recalculateQuantitiesKept(touchedNames);
    sale.stockApplied = true;
    _deriveSaleTaxFields(sale, taxNumber);

    // The sale enters the working set and the totals first, so that the balance computed next can
    // count it. The later put only refreshes the copy, because the totals have already moved.
    _putHeldSale(sale);
    sale.pendingBalance = _computeCustomerBalance(customerId);
    storage().upsertSale(sale);
    // The held copy gets the balance and what the store stamped.
    ws_.putSale(sale);
    _storeBatches(changedBatches);
    _clearBatchCachesForProducts(touchedNames);
    _notifyPartyListChanged();
    _notifySalesChanged();
    _notifyItemsChanged();
    _requestCloudSync();
  });
}

// Prepares an edit. The incoming sale takes over the ids and owner of the held one, whatever it
// carried itself, and the old stock goes back. The old lines are returned so that the caller can
// recalculate items the edit dropped.
QList<SaleLine> AppState::_takeBackHeldSale(Sale& sale, Sale held,
                                            QSet<qsizetype>& changedBatches) {
  sale.saleId = held.saleId;
  sale.id = held.id;
  sale.ownerUid = held.ownerUid;
  // The stored copy decides what was taken; the held copy stands in when the store has none.
  const std::optional<Sale> stored = storage().loadSaleBySaleId(sale.saleId);
  const Sale& previous = stored ? *stored : held;
  // What the stored copy took goes back first, so an edit never takes the same stock twice
  // and an unchanged re-save succeeds with no other stock left.
  if (saleHoldsBatchStock(previous)) {
    QList<StockBatchAllocation> taken;
    for (const SaleLine& line : previous.lines) taken.append(line.stockBatchAllocations);
    // A set, so a batch that gets units back here and gives some again to the new lines is stored
    // once.
    changedBatches += _returnAllocations(taken);
  }
  return previous.lines;
}

// Builds one line for each line given, in the same order. Earlier lines draw first, and any line
// that cannot be met stops the whole save.
QList<SaleLine> AppState::_allocateSaleLines(const QList<SaleLine>& saleLines,
                                             QSet<qsizetype>& changedBatches) {
  const bool independentSales = independentSalesNotifier.value();
  QList<SaleLine> lines;
  lines.reserve(saleLines.size());
  for (const SaleLine& line : saleLines) {
    SaleLine built = line;
    // A line that takes no stock here holds none: its old allocations, if any, were just
    // given back, and keeping them would give them back again on the next edit or delete.
    built.stockBatchAllocations.clear();
    if (!isSavedStockLine(line)) {
      lines.append(built);
      continue;
    }
    const qsizetype itemAt = _liveItemIndexByKey(itemKeyOf(line.itemName));
    // With independent sales on, a line whose item is not in the list is sold without stock. With
    // it off, the same line still asks the batches and fails when they cannot cover it. A line
    // already marked as non-inventory never draws.
    const bool drawsStock = !line.nonInventory && (!independentSales || itemAt >= 0);
    if (!drawsStock) {
      built.nonInventory = true;
      lines.append(built);
      continue;
    }
    const StockAllocationResult result =
        _consumeFromBatches(line.itemName, line.quantity, changedBatches);
    if (!result.success) {
      // Stock that earlier lines took is already out of the working set at this point; the journal
      // puts it back.
      throw ArgumentError(QStringLiteral("Insufficient stock for \"") +
                          isolatedName(line.itemName) + QStringLiteral("\": ") +
                          result.error.value_or(QString()));
    }
    // Only a missing id is filled in; an id the line already carries stays.
    if (built.itemId.isEmpty() && itemAt >= 0) built.itemId = ws_.items.at(itemAt).itemId;
    built.stockBatchAllocations = result.allocations;
    lines.append(built);
  }
  return lines;
}

// Writes one movement for each allocation, not for each line: 8 units taken as 5 and 3 from two
// batches give two movements, each with its own batch's cost price and both with the line's rate.
// Lines without stock have no allocations and leave none.
void AppState::_recordSaleStockMovements(Sale& sale) {
  const QString owner = _ownerUidOrEmpty();
  const DateTime madeAt = now();
  QList<StockMovement> movements;
  for (SaleLine& line : sale.lines) {
    if (!isSavedStockLine(line)) continue;
    for (StockBatchAllocation& allocation : line.stockBatchAllocations) {
      StockMovement movement{.movementId = newId(),
                             .ownerUid = owner,
                             .itemId = QString(),
                             .productName = line.itemName,
                             .category = line.category,
                             .type = StockMovementType::stockOut,
                             .sourceType = StockMovementSourceType::sale,
                             .sourceId = sale.saleId,
                             .sourceLineId = saleLineSourceId(sale.saleId, line),
                             .reversesMovementId = QString(),
                             .relatedBatchId = allocation.batchId,
                             .commandUuid = QString(),
                             .quantity = allocation.quantity,
                             .unitCost = allocation.costPrice,
                             .unitSalePrice = line.rate,
                             .note = QString(),
                             .occurredAt = line.dateTime,
                             .createdAt = madeAt,
                             .updatedAt = madeAt};
      // Ties the allocation to its movement, which is why the sale is passed as changeable.
      allocation.movementId = movement.movementId;
      movements.append(movement);
    }
  }
  if (!movements.isEmpty()) _recordStockMovements(movements);
}

// Remembers the rate of each stocked line as the customer's price for that item. Lines with a zero
// rate or no item id leave no price.
void AppState::_stampCustomerItemPrices(const Sale& sale) {
  const QString customerKey = customerKeyFor(sale.customerId);
  const QString owner = _ownerUidOrEmpty();
  const DateTime stampedAt = now();
  QList<CustomerItemPrice> prices;
  // Maps a price id to its place in the list, so that a later line can replace an earlier one's
  // price.
  QHash<QString, qsizetype> byId;
  for (const SaleLine& line : sale.lines) {
    if (line.deleted || !line.isSaved || !(line.quantity > 0) || line.nonInventory ||
        !(line.rate > 0) || line.itemId.isEmpty()) {
      continue;
    }
    CustomerItemPrice price{
        .priceId = LocalStorageService::customerItemPriceId(owner, customerKey, line.itemId),
        .ownerUid = owner,
        .customerKey = customerKey,
        .itemId = line.itemId,
        .itemKey = itemKeyOf(line.itemName),
        .itemName = line.itemName,
        .price = line.rate,
        .createdAt = stampedAt,
        .updatedAt = stampedAt,
        .deleted = false};
    // Two lines of one item leave one price: the later line's.
    const auto seen = byId.constFind(price.priceId);
    if (seen != byId.cend()) {
      prices[*seen] = price;
    } else {
      byId.insert(price.priceId, prices.size());
      prices.append(price);
    }
  }
  // With no price to keep, nothing is stored and nobody is notified.
  if (prices.isEmpty()) return;
  if (journal_) {
    for (const CustomerItemPrice& price : prices) {
      // Kept under the price's own id and under a joined key: customer key C2 and item I9 give
      // "C2|I9". This comes before the cache is changed below.
      journal_->keepPrice(ws_, price.priceId, customerKey + QLatin1Char('|') + price.itemId);
    }
  }
  storage().upsertCustomerItemPrices(prices);
  _cacheCustomerItemPrices(prices);
  _notifyCustomerItemPricesChanged();
}

// ---- Deleting

void AppState::deleteSale(const QString& saleId) {
  // A staff user's own sale only asks the owner; every other delete is an engine command.
  const QString trimmed = saleId.trimmed();
  const qsizetype heldAt = _saleIndexById(trimmed);
  // The ownership question is left out while the engine applies a command. An id that is not held
  // also skips it and goes on as a command.
  if (heldAt >= 0 && !isEngineApplying() &&
      _requireEmployeeOwnershipOrOwner(ws_.sales.at(heldAt), QStringLiteral("sale"))) {
    submitSaleReview(trimmed, SaleReviewAction::pendingDelete);
    return;
  }
  _submitBusinessMutation([this, saleId] { _applySaleDelete(saleId); },
                          BusinessMutationPayloads::saleDelete(saleId),
                          {QStringLiteral("sale:") + saleId}, QStringLiteral("sale.delete"));
}

// Marks a sale deleted and keeps its record. A blank or unknown id, or a sale already deleted,
// ends without effect, so a repeated delete returns no stock twice.
void AppState::_applySaleDelete(const QString& saleId) {
  _requirePermission(QStringLiteral("sales.delete"));
  const QString trimmed = saleId.trimmed();
  if (trimmed.isEmpty()) return;
  const qsizetype position = _saleIndexById(trimmed);
  if (position < 0 || ws_.sales.at(position).deleted) return;

  // Taken before any stock returns, as the figure the new stock value is measured against.
  const double valueBefore = _stockValue();
  _saleWrite([&] {
    // A copy: the held sale must keep its old contribution until _putHeldSale subtracts it.
    Sale sale = ws_.sales.at(position);
    if (sale.stockApplied) {
      _returnSaleStock(sale, StockReversalReason::saleDeleted);
      // The returned units are worth their items' prices again: a delete that would carry the
      // stock value past the ceiling is refused like any other change that raises it.
      _requireStockValueWithin(valueBefore);
    } else {
      QStringList names;
      for (const SaleLine& line : sale.lines) names.append(line.itemName);
      _recalculateQuantitiesKept(names);
    }
    const DateTime changedAt = now();
    sale.deleted = true;
    sale.deletedAt = changedAt;
    sale.updatedAt = changedAt;
    // The review marks go too, so a sale deleted while it waited for review no longer counts as
    // pending.
    sale.reviewStatus = 0;
    sale.pendingByUserId.reset();
    sale.pendingByDeviceName.reset();
    sale.pendingAt.reset();
    for (CustomerPayment& payment : sale.payments) {
      // A payment deleted earlier keeps its own deletion time.
      if (payment.deleted) continue;
      payment.deleted = true;
      payment.deletedAt = changedAt;
      payment.updatedAt = changedAt;
    }
    storage().upsertSale(sale);
    _putHeldSale(sale);
    _notifyPartyListChanged();
    _notifySalesChanged();
    _notifyItemsChanged();
    _requestCloudSync();
  });
}

void AppState::enableOfflineMode() {
  storage().init();
  initOfflineMode();
}
