// Sales saved on a code-login device: stored without taking stock, their quantities held back
// from the stock the sale card offers until the cloud applies them; and the sales and customers
// such a device made that the shop never recorded.
#include <QDebug>

#include "services/cloud/session_view.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/item_key.h"

void AppState::_saveQrPendingSale(Sale sale) {
  sale.ownerUid = _ownerUidOrEmpty();
  sale.updatedAt = now();
  sale.deleted = false;
  sale.stockApplied = false;
  sale.cloudStockApplied = false;
  const qsizetype heldAt = _saleIndexById(sale.saleId);
  _requirePermission(heldAt < 0 ? QStringLiteral("sales.create") : QStringLiteral("sales.update"));
  _requireSaleFigures(sale);
  const QString customerId = sale.customerId.value_or(QString()).trimmed();
  _requireSaleCustomer(customerId);
  if (heldAt >= 0) {
    const Sale& held = ws_.sales.at(heldAt);
    if (held.stockApplied || held.cloudStockApplied) {
      throw StateError(QStringLiteral("This sale is already final and cannot be edited."));
    }
    const QString heldCustomer = held.customerId.value_or(QString()).trimmed();
    if (!heldCustomer.isEmpty() && heldCustomer != customerId) {
      throw StateError(QStringLiteral("Sale customer scope cannot be changed."));
    }
    const QString actor = _actingUserId().value_or(QString());
    const QString creator = held.createdByUserId.value_or(QString()).trimmed();
    if (!actor.isEmpty() && !creator.isEmpty() && actor != creator) {
      throw StateError(QStringLiteral("Sale belongs to another user."));
    }
    sale.id = held.id;
    sale.ownerUid = held.ownerUid;
    sale.createdAt = held.createdAt;
  }
  for (CustomerPayment& payment : sale.payments) payment.customerId = customerId;
  for (SaleLine& line : sale.lines) line.stockBatchAllocations.clear();
  _deriveSaleTaxFields(sale, getTaxRegistrationNumber());

  _saleWrite([&] {
    _putHeldSale(sale);
    sale.pendingBalance = _computeCustomerBalance(customerId);
    storage().upsertSale(sale);
    ws_.putSale(sale);
    // No stock changed: the items counter stays.
    _notifyPartyListChanged();
    _notifySalesChanged();
    _requestCloudSync();
  });
}

QHash<QString, QList<QPair<QString, double>>> AppState::_buildReservedLines() const {
  QHash<QString, QList<QPair<QString, double>>> reserved;
  const QHash<QString, SaleStanding>& unrecorded = unrecordedSales();
  for (const Sale& sale : ws_.sales) {
    if (sale.deleted || sale.stockApplied || sale.cloudStockApplied) continue;
    // Only a sale the cloud may still apply holds stock back.
    if (UnrecordedSales::standingOf(sale, unrecorded) != SaleStanding::recorded) continue;
    for (const SaleLine& line : sale.lines) {
      if (line.deleted || !line.isSaved || !(line.quantity > 0)) continue;
      const QString key = itemKeyOf(line.itemName);
      if (!key.isEmpty()) reserved[key].append({sale.saleId, line.quantity});
    }
  }
  return reserved;
}

double AppState::reservedQuantityForPendingSales(const QString& itemName) {
  return reservedQuantityForPendingSales(itemName, QString());
}

double AppState::reservedQuantityForPendingSales(const QString& itemName,
                                                 const QString& excludedSaleId) {
  const QString key = itemKeyOf(itemName);
  if (key.isEmpty()) return 0;
  const auto& reserved = reservedLinesCache_.value();
  const auto found = reserved.constFind(key);
  if (found == reserved.cend()) return 0;
  // Summed afresh in sale order, so leaving a sale out gives exactly what the others hold.
  const QString excluded = excludedSaleId.trimmed();
  double sum = 0;
  for (const auto& [saleId, quantity] : *found) {
    if (excluded.isEmpty() || saleId != excluded) sum += quantity;
  }
  return sum;
}

UnsentOutboxDigest::Reading AppState::_unsentOutboxReading() const {
  const QString owner = _ownerUidOrEmpty();
  // The bound user is the one this session's rows are stamped with.
  UnsentOutboxDigest::Reading reading{
      .ownerUid = owner, .boundUserId = userId_.value_or(owner), .offline = isOfflineMode_};
  if (owner.isEmpty() || isOfflineMode_) return reading;
  LocalStorageService& store = storage();
  if (store.currentOwnerUid().value_or(QString()) != owner) return reading;
  // Read in the index: the bound user's own open rows, however many, are passed over.
  reading.othersOpenRowIds = store.openBusinessMutationIdsOfOthers(reading.boundUserId);
  reading.refusedRowIds = store.businessMutationIds(BusinessMutationStatus::conflicted);
  reading.read = true;
  return reading;
}

QList<BusinessMutationOutbox> AppState::_unsentOutboxRows(
    const UnsentOutboxDigest::Reading& reading) const {
  // None are read when unbound, offline or with another owner's rows in scope.
  if (!reading.read) return {};
  LocalStorageService& store = storage();
  // The bound user's own open rows are on their way and say nothing of any record; a device
  // that was long offline holds many, so they are passed over in the index.
  QList<BusinessMutationOutbox> rows = store.loadOpenBusinessMutationsOfOthers(reading.boundUserId);
  rows += store.loadConflictedBusinessMutations();
  return rows;
}

const UnsentOutboxDigest& AppState::_currentUnsentDigest() const {
  const QString owner = _ownerUidOrEmpty();
  const UnsentOutboxDigest::Reading& held = unsentDigest_.readAt;
  if (unsentDigest_.complete && !unsentDigestToCheck_ && held.ownerUid == owner &&
      held.boundUserId == userId_.value_or(owner) && held.offline == isOfflineMode_) {
    return unsentDigest_;
  }
  unsentDigestToCheck_ = false;
  UnsentOutboxDigest digest;
  try {
    digest.readAt = _unsentOutboxReading();
    if (unsentDigest_.complete && unsentDigest_.readAt == digest.readAt) return unsentDigest_;
    const QList<BusinessMutationOutbox> rows = _unsentOutboxRows(digest.readAt);
    const QString& user = digest.readAt.boundUserId;
    digest.sales = UnrecordedSales::fromOutbox(rows, user);
    digest.customers = UnrecordedCustomers::fromOutbox(rows, user);
    digest.records = UnsentRecords::fromOutbox(rows, user);
    for (const BusinessMutationOutbox& row : rows) {
      if (!row.isOpen() || row.actorUid == user) continue;
      const RowIdsByTable added = LocalStorageService::rowsAddedBy(row);
      for (auto it = added.cbegin(); it != added.cend(); ++it) {
        digest.addedByOthers[it.key()].unite(it.value());
      }
    }
    digest.complete = true;
  } catch (const std::exception& error) {
    // A store that cannot be read leaves every record as it is; the next change reads again.
    qWarning() << "reading the outbox for unrecorded records failed:" << error.what();
    digest = UnsentOutboxDigest{};
  }
  unsentDigest_ = std::move(digest);
  return unsentDigest_;
}

QHash<QString, SaleStanding> AppState::_buildUnrecordedSales() const {
  return _currentUnsentDigest().sales;
}

QHash<QString, SaleStanding> AppState::_buildUnrecordedCustomers() const {
  return _currentUnsentDigest().customers;
}

UnsentRecords AppState::_buildUnsentRecords() const { return _currentUnsentDigest().records; }

const UnsentRecords& AppState::unsentRecords() const { return unsentRecordsCache_.value(); }

SaleStanding AppState::saleStanding(const Sale& sale) const {
  return UnrecordedSales::standingOf(sale, unrecordedSales());
}

SaleStanding AppState::customerStanding(const Customer& customer) const {
  return UnrecordedCustomers::standingOf(customer, unrecordedCustomersCache_.value());
}

const QHash<QString, SaleStanding>& AppState::unrecordedSales() const {
  return unrecordedSalesCache_.value();
}

bool AppState::isSaleFinalForThisSession(const QString& saleId) const {
  if (!ports_.session || !ports_.session->isQRUser()) return false;
  const qsizetype at = _saleIndexById(saleId);
  if (at < 0) return false;
  const Sale& held = ws_.sales.at(at);
  return held.stockApplied || held.cloudStockApplied;
}

void AppState::noteOutboxChanged() {
  // The bound user's own command stored a row of theirs: nothing any list reads changed.
  if (submittingOwnCommand_) return;
  // Otherwise the digest is read again when the rows it reads changed; each list then
  // follows it, and the screens are told of those whose content moved. A list whose counter
  // moved since it was built is built from the new digest when next read.
  unsentDigestToCheck_ = true;
  const UnsentOutboxDigest& now = _currentUnsentDigest();
  if (unrecordedSalesCache_.value() != now.sales) {
    unrecordedSalesCache_.invalidate();
    _notifySalesChanged();
  }
  if (unrecordedCustomersCache_.value() != now.customers) {
    unrecordedCustomersCache_.invalidate();
    _notifyCustomersChanged();
  }
  if (unsentRecordsCache_.value() != now.records) {
    unsentRecordsCache_.invalidate();
    _notifyPurchasesChanged();
    _notifyPartyListChanged();
  }
}
