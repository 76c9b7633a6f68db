// Purchases from parties: saving the document, deleting it with what hangs on it, the refusal
// checks, the per-row cleanup, and the owner's review actions.
#include <algorithm>
#include <cmath>

#include "core/figure_ceiling.h"
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"
#include "services/stock_batch_service.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/app_state.h"
#include "state/app_state_gates_impl.h"
#include "state/removed_expense_line.h"
#include "state/validators.h"
#include "state/working_set_journal.h"

namespace {
// Needed ahead of the range checks: a value that is not a number compares false with everything,
// so a test for less than zero would let it through.
void requireFinite(double value, const QString& what) {
  if (!std::isfinite(value)) throw ArgumentError(what + QStringLiteral(" must be a finite number"));
}

// Leaves out the line id, which the caller has already matched, and syncedToInventory, so a row
// differing only in that flag counts as unchanged. Amounts are compared exactly, without a
// tolerance.
bool sameLine(const PurchaseLine& a, const PurchaseLine& b) {
  return a.product == b.product && a.category == b.category && a.quantity == b.quantity &&
         a.price == b.price && a.salePrice == b.salePrice && a.paidAmount == b.paidAmount &&
         a.addToInventory == b.addToInventory && a.isSaved == b.isSaved && a.deleted == b.deleted &&
         a.dateTime == b.dateTime;
}

// The rows a save of a held purchase adds or changes.
QStringList linesChangedSince(const Purchase& held, const Purchase& saved) {
  // Follows the saved document's row order. A held row that is missing from the saved document is
  // not reported; a row flagged as deleted is, because the flag is compared.
  QStringList changed;
  for (const PurchaseLine& line : saved.lines) {
    const auto before =
        std::find_if(held.lines.cbegin(), held.lines.cend(),
                     [&](const PurchaseLine& l) { return l.lineId == line.lineId; });
    if (before == held.lines.cend() || !sameLine(*before, line)) changed.append(line.lineId);
  }
  return changed;
}

// The purchase part of a batch's source id: up to the first "::", or all of it.
QString purchaseOfBatch(const StockBatch& batch) {
  // A source id of P1::L2 is cut at 2 and gives P1, while a bare P1 has no separator and is
  // returned whole.
  const qsizetype cut = batch.sourceId.indexOf(QStringLiteral("::"));
  return cut < 0 ? batch.sourceId : batch.sourceId.left(cut);
}
}  // namespace

// Returns -1 when the id is unknown, or when the purchase is deleted and liveOnly is set. The
// result is a position in ws_.purchases, so use it before that list is reordered or shortened.
qsizetype AppState::_purchaseIndexById(const QString& purchaseId, bool liveOnly) const {
  const auto found = ws_.purchaseById.constFind(purchaseId);
  if (found == ws_.purchaseById.cend()) return -1;
  if (liveOnly && ws_.purchases[*found].deleted) return -1;
  return *found;
}

// Guards the cleanup steps shared by editing and deleting, so any one of the three permissions is
// enough. Offline mode passes without asking.
void AppState::_requireAnyPurchasePermission() const {
  if (isOfflineMode_) return;
  if (!ports_.permissions || !ports_.permissions->isAuthenticated()) {
    throw StateError(QStringLiteral("Authentication required."));
  }
  for (const char* key : {"purchases.create", "purchases.update", "purchases.delete"}) {
    if (ports_.permissions->hasPermission(QString::fromLatin1(key))) return;
  }
  throw StateError(QStringLiteral("Permission denied: purchases.update"));
}

// Prepares the save and hands it to the mutation engine; _applyPurchaseSave does the writing. The
// checks on unsent parties and items and the review marking are skipped while a command is being
// applied.
void AppState::addPurchase(Purchase purchase) {
  if (!isEngineApplying()) {
    _refuseNamingUnsentParty(purchase.partyId);
    QStringList products;
    for (const PurchaseLine& line : purchase.lines) products.append(line.product);
    _refuseNamingUnsentItems(products);
  }
  // Looks at live purchases only. Saving over a deleted one therefore sends no list of changed
  // rows, just like a new purchase.
  const qsizetype heldAt = _purchaseIndexById(purchase.purchaseId, true);
  std::optional<QStringList> changedLines;
  if (heldAt >= 0) changedLines = linesChangedSince(ws_.purchases.at(heldAt), purchase);
  if (heldAt >= 0 && !isEngineApplying()) {
    const Purchase& held = ws_.purchases.at(heldAt);
    // A true answer sends the edit to review. If the held purchase already has status 2, its
    // review block is carried over, so a second edit does not stamp a new user and time here;
    // otherwise the edit is stamped now.
    if (_requireEmployeeOwnershipOrOwner(held, QStringLiteral("purchase"))) {
      if (held.reviewStatus == 2) {
        applyReviewBlock(purchase, held);
      } else {
        purchase.reviewStatus = 2;
        purchase.pendingByUserId = _sessionTokenUserId();
        purchase.pendingByDeviceName = held.createdByDeviceName;
        purchase.pendingAt = now();
      }
    }
  }
  // The step captures its own copy of the purchase, and the payload is built from the same values.
  // Changes to the review fields must therefore be made above this call to reach both.
  _submitBusinessMutation([this, purchase] { _applyPurchaseSave(purchase); },
                          BusinessMutationPayloads::purchaseSave(purchase, changedLines),
                          {QStringLiteral("purchase:") + purchase.purchaseId,
                           QStringLiteral("party:") + purchase.partyId},
                          QStringLiteral("purchase.save"));
}

// Checks and totals the document first, so a refused one has changed nothing, then writes party,
// purchase and balance as one unit. Deleted rows have to pass the figure checks too.
void AppState::_applyPurchaseSave(Purchase purchase) {
  for (PurchaseLine& line : purchase.lines) {
    requireFinite(line.quantity, QStringLiteral("Quantity"));
    requireFinite(line.price, QStringLiteral("Price"));
    requireFinite(line.paidAmount, QStringLiteral("Paid amount"));
    if (line.quantity < 0) {
      throw ArgumentError(QStringLiteral("Quantity must be greater than or equal to 0"));
    }
    if (line.price < 0)
      throw ArgumentError(QStringLiteral("Price must be greater than or equal to 0"));
    // A negative payment is raised to zero, whereas a negative quantity or price is refused.
    if (line.paidAmount < 0) line.paidAmount = 0;
  }
  // Comes after the row checks, so the total is made from finite figures.
  if (const auto refusal =
          FigureCeiling::refusal(QStringLiteral("Purchase total"), purchase.total())) {
    throw ArgumentError(*refusal);
  }
  // The document's paid amount is always recomputed from its live rows, and whatever the caller
  // put there is overwritten. Rows paying 100 and 30 plus a deleted row paying 50 give 130.
  double paid = 0;
  for (const PurchaseLine& line : purchase.lines) {
    if (!line.deleted) paid += line.paidAmount;
  }
  purchase.paidAmount = paid < 0 ? 0 : paid;
  const DateTime changedAt = now();
  purchase.updatedAt = changedAt;
  // Saving under a deleted purchase's id makes that purchase live again.
  purchase.deleted = false;
  const QString partyId = purchase.partyId.trimmed();
  if (partyId.isEmpty()) {
    throw ArgumentError(QStringLiteral("PartyId missing. Please select a valid party."));
  }
  // Deleted purchases count here, so saving over one needs the update permission and keeps its
  // stored identity.
  const qsizetype existing = _purchaseIndexById(purchase.purchaseId, false);
  _requirePermission(existing < 0 ? QStringLiteral("purchases.create")
                                  : QStringLiteral("purchases.update"));

  _allOrNothing([&] {
    qsizetype partyAt = -1;
    qsizetype deletedPartyAt = -1;
    // A live party wins wherever it stands in the list. The first deleted one is remembered only
    // for its slot, in case no live one turns up.
    for (qsizetype i = 0; i < ws_.parties.size(); ++i) {
      if (ws_.parties.at(i).partyId != partyId) continue;
      if (!ws_.parties.at(i).deleted) {
        partyAt = i;
        break;
      }
      if (deletedPartyAt < 0) deletedPartyAt = i;
    }
    if (partyAt < 0) {
      // The purchase names a party that is not live here, so one is made from the name on the
      // document to keep the purchase from pointing at nothing.
      Party party{.partyId = partyId,
                  .ownerUid = _ownerUidOrEmpty(),
                  .name = purchase.partyName.isEmpty() ? QStringLiteral("Unknown Party")
                                                       : purchase.partyName,
                  .phone = QString(),
                  .createdAt = changedAt,
                  .updatedAt = changedAt,
                  .deleted = false};
      storage().upsertParty(party);
      // A new live party takes the place of a deleted one with the same id, as its stored row does.
      if (deletedPartyAt >= 0) {
        // Taking over the old slot avoids two rows with the same party id and leaves the other
        // positions as they were.
        ws_.parties[deletedPartyAt] = party;
        partyAt = deletedPartyAt;
      } else {
        ws_.appendParty(party);
        partyAt = ws_.parties.size() - 1;
      }
      // The new party starts at zero; the purchase itself is brought in by _updatePartyBalance
      // further down. The persisted copy is set to match what was just stored.
      ws_.partyBalances.insert(partyId, 0);
      storage().savePartyBalances(ws_.partyBalances);
      persistedPartyBalances_ = ws_.partyBalances;
    }
    // The party's own record decides the name and id, so a different spelling on the document is
    // replaced, and the id loses any surrounding spaces.
    purchase.partyName = ws_.parties.at(partyAt).name;
    purchase.partyId = ws_.parties.at(partyAt).partyId;

    if (existing < 0) {
      purchase.ownerUid = _ownerUidOrEmpty();
    } else {
      // An existing purchase keeps its stored ids and owner, whatever the caller passed in.
      const Purchase& held = ws_.purchases.at(existing);
      purchase.purchaseId = held.purchaseId;
      purchase.id = held.id;
      purchase.ownerUid = held.ownerUid;
    }
    storage().upsertPurchase(purchase);
    if (journal_) {
      // Runs before putPurchase, while the old row is still in place. A new purchase has no
      // earlier row to keep.
      const auto held = ws_.purchaseById.constFind(purchase.purchaseId);
      if (held != ws_.purchaseById.cend()) journal_->keepPurchase(ws_, *held);
    }
    ws_.putPurchase(purchase);
    // Has to follow putPurchase, so that the working set already holds the saved figures.
    _updatePartyBalance(purchase.partyId);
    _notifyPartyListChanged();
    _notifyPurchasesChanged();
    _requestCloudSync();
  });
}

// Either asks for review or submits the delete, depending on the ownership check. An id with no
// live purchase still goes out as a command, and the apply step returns quietly if it is unknown.
void AppState::softDeletePurchase(const QString& purchaseId) {
  const qsizetype heldAt = _purchaseIndexById(purchaseId, true);
  if (heldAt >= 0 && !isEngineApplying() &&
      _requireEmployeeOwnershipOrOwner(ws_.purchases.at(heldAt), QStringLiteral("purchase"))) {
    _submitEntityPendingDelete<Purchase>(
        QStringLiteral("purchase.review"),
        [this, purchaseId]() -> Purchase* {
          // Found again by id on each call, because a pointer or position kept from earlier could
          // go stale once the list changes. Deleted purchases are included.
          const qsizetype at = _purchaseIndexById(purchaseId, false);
          return at < 0 ? nullptr : &ws_.purchases[at];
        },
        &AppState::_notifyPartyListChanged,
        [this](Purchase& purchase) { storage().upsertPurchase(purchase); },
        QStringLiteral("purchase:") + purchaseId,
        QJsonObject{{QStringLiteral("purchaseId"), purchaseId}});
    return;
  }
  _submitBusinessMutation([this, purchaseId] { _applyPurchaseDelete(purchaseId); },
                          BusinessMutationPayloads::purchaseDelete(purchaseId),
                          {QStringLiteral("purchase:") + purchaseId},
                          QStringLiteral("purchase.delete"));
}

// Retires the purchase, its stock batches, its item price entries and its linked expense lines as
// one unit. The order matters: batches first, then quantities, then the item cleanup that reads
// those quantities.
void AppState::_applyPurchaseDelete(const QString& purchaseId) {
  _requirePermission(QStringLiteral("purchases.delete"));
  const qsizetype position = _purchaseIndexById(purchaseId, false);
  if (position < 0) return;
  // Asked before anything changes, so a refusal leaves the purchase and its stock untouched.
  if (const auto refusal = checkCanDeletePurchase(purchaseId)) throw ArgumentError(*refusal);

  _allOrNothing([&] {
    const DateTime changedAt = now();
    if (journal_) journal_->keepPurchase(ws_, position);
    Purchase& purchase = ws_.purchases[position];
    purchase.deleted = true;
    purchase.deletedAt = changedAt;
    purchase.updatedAt = changedAt;
    storage().upsertPurchase(purchase);
    // A copy of the rows, so the loops below do not depend on the reference into the working set.
    const QList<PurchaseLine> lines = purchase.lines;
    QStringList products;
    for (const PurchaseLine& line : lines) products.append(line.product);

    // A purchase's batches are those of its rows' products (deleted rows too), each under
    // the product its row named when it brought the stock in.
    const QSet<qsizetype> retired =
        _changeBatchesAt(_batchPositionsOf(products), [&](QList<StockBatch>& batches) {
          StockBatchService::instance().deleteBatchesForPurchase(batches, purchaseId);
        });
    if (!retired.isEmpty()) {
      _storeBatches(retired);
      _clearBatchCachesForProducts(products);
    }
    // Must come before the loop below. Despite its name, subtractOrRemoveItemFromPurchase takes
    // nothing off the quantity; it reads the figure set here to decide whether the item goes.
    _recalculateItemQuantitiesFromFifoLayers(products);
    for (const PurchaseLine& line : lines) {
      if (line.deleted || line.product.trimmed().isEmpty() || !(line.quantity > 0)) continue;
      subtractOrRemoveItemFromPurchase(line.product, purchaseId, line.lineId, line.quantity);
    }
    // A separate pass, because a row with zero quantity is skipped above but may still have
    // expense lines linked to it.
    for (const PurchaseLine& line : lines) {
      if (line.deleted || line.product.trimmed().isEmpty()) continue;
      deleteExpenseLinesForPurchaseRow(purchaseId, line.lineId);
    }
    _recordStockMovementReversals(StockReversalReason::purchaseDeleted, purchaseId,
                                  StockMovementSourceType::purchase);
    _notifyItemsChanged();
    _notifyExpenseChanged();
    _notifyPartyListChanged();
    _notifyPurchasesChanged();
    _requestCloudSync();
  });
}

// Gives the first refusal found, or nothing when the purchase may go. An unknown purchase, or one
// without live named rows, is not refused.
std::optional<QString> AppState::checkCanDeletePurchase(const QString& purchaseId) const {
  const qsizetype position = _purchaseIndexById(purchaseId, false);
  if (position < 0) return std::nullopt;
  QList<PurchaseLine> rows;
  QStringList products;
  for (const PurchaseLine& line : ws_.purchases.at(position).lines) {
    if (line.deleted || line.product.trimmed().isEmpty()) continue;
    rows.append(line);
    products.append(line.product);
  }
  if (rows.isEmpty()) return std::nullopt;
  // A row's batches hold its product, and only sales of that product take from them.
  const StockBatchService& service = StockBatchService::instance();
  const QList<StockBatch> batches = _batchesAt(_batchPositionsOf(products));
  // Built once from the sales of all the products and shared by the rows, rather than walking the
  // sales again for each row.
  const BatchConsumptionMap consumption = service.buildBatchConsumptionMap(_salesNaming(products));
  for (const PurchaseLine& line : rows) {
    if (auto refusal = service.canDeletePurchaseRow(consumption, batches, line.lineId, line.product,
                                                    purchaseId)) {
      return refusal;
    }
  }
  return std::nullopt;
}

// The same question for a single row, with the batches and sales narrowed to its one product. A
// blank item name or purchase id gives no refusal.
std::optional<QString> AppState::checkCanDeletePurchaseRow(const QString& lineId,
                                                           const QString& itemName,
                                                           const QString& purchaseId) const {
  if (itemName.trimmed().isEmpty() || purchaseId.trimmed().isEmpty()) return std::nullopt;
  const StockBatchService& service = StockBatchService::instance();
  return service.canDeletePurchaseRow(service.buildBatchConsumptionMap(_salesNaming({itemName})),
                                      _batchesAt(_batchPositionsOf({itemName})), lineId, itemName,
                                      purchaseId);
}

// Cleans up the item after a purchase row goes: drops that row's price entry and deletes the item
// if it is out of stock and was never sold. The quantity passed in only has to be above zero for
// the work to run; it is not subtracted.
void AppState::subtractOrRemoveItemFromPurchase(const QString& itemName, const QString& purchaseId,
                                                const QString& lineId, double quantity) {
  _requireAnyPurchasePermission();
  const QString name = Validators::sanitizeString(itemName);
  if (name.isEmpty()) return;
  if (!(quantity > 0)) return;
  const qsizetype position = _findItemIndex(name);
  if (position < 0) return;

  _allOrNothing([&] {
    const DateTime changedAt = now();
    if (journal_) journal_->keepItem(ws_, position);
    Item& item = ws_.items[position];
    item.updatedAt = changedAt;
    if (!purchaseId.isEmpty()) {
      // The item's price moves only when the call returns one above zero; otherwise the present
      // price stays.
      const double price = item.removePriceEntry(purchaseId, lineId);
      if (price > 0) item.price = price;
    }
    // The small margin absorbs rounding left by fractional quantities: 0.0004 counts as empty and
    // becomes 0, and so does a negative figure, while 0.5 is left alone.
    if (item.quantity <= 0.001) {
      item.quantity = 0;
      const QString key = name.toLower();
      bool soldSomewhere = false;
      for (const Sale& sale : _salesNaming({name})) {
        if (sale.deleted) continue;
        for (const SaleLine& line : sale.lines) {
          // Only live, saved rows of live sales count. One match is enough to keep the item at
          // zero stock instead of deleting it.
          if (!line.deleted && line.isSaved && line.itemName.trimmed().toLower() == key) {
            soldSomewhere = true;
            break;
          }
        }
        if (soldSomewhere) break;
      }
      if (!soldSomewhere) {
        item.deleted = true;
        item.deletedAt = changedAt;
      }
    }
    storage().upsertItem(ws_.items[position]);
    if (!purchaseId.isEmpty()) {
      // Reverses the movements of this one row, whereas _applyPurchaseDelete records its reversal
      // for the purchase as a whole.
      _recordStockMovementReversals(StockReversalReason::purchaseLineRemoved, purchaseId,
                                    StockMovementSourceType::purchase, lineId);
    }
    _notifyItemsChanged();
    _requestCloudSync();
  });
}

// Marks the expense lines linked to both this purchase and this row as deleted, and returns where
// each one was. The list is empty when nothing matched.
QList<RemovedExpenseLine> AppState::deleteExpenseLinesForPurchaseRow(const QString& purchaseId,
                                                                     const QString& lineId) {
  _requireAnyPurchasePermission();
  QList<RemovedExpenseLine> removed;
  _allOrNothing([&] {
    const DateTime changedAt = now();
    for (qsizetype e = 0; e < ws_.factoryExpenses.size(); ++e) {
      const FactoryExpense& view = ws_.factoryExpenses.at(e);
      if (view.deleted) continue;
      bool changed = false;
      for (qsizetype i = 0; i < view.lines.size(); ++i) {
        const ExpenseLine& line = view.lines.at(i);
        if (line.deleted || line.linkedPurchaseId != purchaseId ||
            line.linkedPurchaseLineId != lineId) {
          continue;
        }
        ws_.factoryExpenses[e].lines[i].deleted = true;
        // The index stays meaningful because lines are flagged and not taken out of the list.
        removed.append({view.factoryExpenseId, i, purchaseId, lineId});
        changed = true;
      }
      // Expenses without a matching line keep their update time and are not stored again.
      if (!changed) continue;
      FactoryExpense& expense = ws_.factoryExpenses[e];
      expense.updatedAt = changedAt;
      storage().upsertFactoryExpense(expense);
    }
    // Leaves only the inner step, without notices or a sync request; the method still returns its
    // empty list.
    if (removed.isEmpty()) return;
    _notifyExpenseChanged();
    _requestCloudSync();
  });
  return removed;
}

// For reviewers: revives the stock batches the purchase needs, then has restoreEntityPending deal
// with the review state, both in one unit.
void AppState::restorePurchase(const QString& purchaseId) {
  _requireReviewer();
  const qsizetype position = _purchaseIndexById(purchaseId, false);
  if (position < 0) return;
  _allOrNothing([&] {
    // Each live row in the inventory that has no live batch gets back its most recently
    // deleted one; batches of deleted rows or rows out of the inventory stay deleted.
    const DateTime changedAt = now();
    const QString bare = purchaseId;
    QList<StockBatch> revived;
    QStringList names;
    for (const PurchaseLine& line : ws_.purchases.at(position).lines) {
      if (line.deleted || !line.syncedToInventory) continue;
      const QString rowSource =
          StockBatchService::buildPurchaseRowSourceId(purchaseId, line.lineId);
      const QString productKey = line.product.trimmed().toLower();
      bool hasLive = false;
      qsizetype latestDeleted = -1;
      for (qsizetype b = 0; b < ws_.stockBatches.size(); ++b) {
        const StockBatch& batch = ws_.stockBatches.at(b);
        // A batch belongs to the row either by its row source id or, when it carries just the
        // purchase id, by its product name ignoring case and outer spaces.
        const bool ofRow =
            batch.sourceId == rowSource ||
            (batch.sourceId == bare && batch.productName.trimmed().toLower() == productKey);
        if (!ofRow || purchaseOfBatch(batch) != purchaseId) continue;
        // A live batch means the row already has its stock, and reviving another would count it
        // twice. This also covers two rows sharing a product under the bare id: the second finds
        // the batch the first revived.
        if (!batch.deleted) {
          hasLive = true;
          break;
        }
        const DateTime at = batch.deletedAt.value_or(batch.updatedAt);
        // Keeps the latest deletion, using the update time when no deletion time is set. Of
        // batches deleted at 10:00 and 12:00 the second is taken; at equal times the earlier in
        // the list stays.
        if (latestDeleted < 0 ||
            ws_.stockBatches.at(latestDeleted)
                    .deletedAt.value_or(ws_.stockBatches.at(latestDeleted).updatedAt) < at) {
          latestDeleted = b;
        }
      }
      if (hasLive || latestDeleted < 0) continue;
      if (journal_) journal_->keepBatch(ws_, latestDeleted);
      StockBatch& batch = ws_.stockBatches[latestDeleted];
      batch.deleted = false;
      batch.deletedAt.reset();
      batch.updatedAt = changedAt;
      revived.append(batch);
      names.append(batch.productName);
    }
    if (!revived.isEmpty()) {
      storage().upsertStockBatches(revived);
      // Runs once the batches are live again, and uses the names on the batches, which may differ
      // from those on the rows.
      _recalculateItemQuantitiesFromFifoLayers(names);
    }
    restoreEntityPending<Purchase>(
        QStringLiteral("purchase.review"), purchaseId, QStringLiteral("purchase:") + purchaseId,
        [this, position]() -> Purchase* { return &ws_.purchases[position]; },
        &AppState::_notifyPartyListChanged,
        [this](Purchase& purchase) { storage().upsertPurchase(purchase); });
  });
}

// Rebuilds the purchase from the snapshot taken before the edit, and moves the stock from the
// edited state to that one. The snapshot is decoded first, so an unusable one raises before
// anything changes.
void AppState::revertPurchaseEdit(const QString& purchaseId) {
  _requireReviewer();
  const qsizetype position = _purchaseIndexById(purchaseId, false);
  if (position < 0) return;
  const QJsonObject snapshot = _decodeSnapshotOrThrow(
      ws_.purchases.at(position).preEditSnapshotJson, QStringLiteral("purchase"));
  Purchase reverted = CloudService::_purchaseFromMap(snapshot);
  // Stamped with the present time, as the snapshot carries the older time from before the edit.
  reverted.updatedAt = now();
  // A copy and not a reference: the stock step compares the edited rows with the reverted ones, so
  // they must survive changes to the working set.
  const Purchase edited = ws_.purchases.at(position);
  // The document and the stock it implies change together or not at all.
  _allOrNothing([&] {
    _applyRevertedPurchaseStock(edited, reverted);
    restoreEntityPending<Purchase>(
        QStringLiteral("purchase.review"), purchaseId, QStringLiteral("purchase:") + purchaseId,
        [this, purchaseId]() -> Purchase* {
          const qsizetype at = _purchaseIndexById(purchaseId, false);
          return at < 0 ? nullptr : &ws_.purchases[at];
        },
        &AppState::_notifyPartyListChanged,
        [this](Purchase& purchase) { storage().upsertPurchase(purchase); });
  });
}
