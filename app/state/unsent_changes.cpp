#include "state/unsent_changes.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <utility>

#include "services/local_storage_service.h"
#include "services/sync/owed_rows.h"
#include "services/sync/sync_service.h"
#include "state/app_state.h"
#include "state/unrecorded_sales.h"

namespace UnsentChanges {

namespace {

// The owner's rows that are open or were refused, of every user, in replay order.
QList<BusinessMutationOutbox> unsentRowsOf(const QString& ownerUid) {
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(ownerUid);
  QList<BusinessMutationOutbox> rows = store.loadOpenBusinessMutations();
  rows.append(refusedRowsListed(ownerUid));
  std::sort(rows.begin(), rows.end(),
            [](const BusinessMutationOutbox& a, const BusinessMutationOutbox& b) {
              return BusinessMutationOutbox::fifoCompare(a, b) < 0;
            });
  return rows;
}

// Rows the person at the device may drop: another user's, and the bound user's the cloud refused
// (no session will send those again). The bound user's open rows are still on their way.
QList<BusinessMutationOutbox> discardableRows(const QList<BusinessMutationOutbox>& unsent,
                                              const QString& user) {
  QList<BusinessMutationOutbox> rows = unsent;
  rows.removeIf([&](const BusinessMutationOutbox& row) {
    return row.actorUid == user && row.status != BusinessMutationStatus::conflicted;
  });
  return rows;
}

}  // namespace

std::pair<QString, QString> boundOwnerAndUser() {
  const AppState& state = AppState::instance();
  const QString owner = state.ownerUid().value_or(QString()).trimmed();
  if (owner.isEmpty() || state.isOfflineMode()) return {};
  return {owner, state.userId().value_or(owner)};
}

QList<BusinessMutationOutbox> refusedRowsListed(const QString& ownerUid) {
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(ownerUid);
  QList<BusinessMutationOutbox> rows = store.loadConflictedBusinessMutations();
  // A row never sent was refused by this device itself (older versions kept such rows): it
  // never could reach the cloud and holds nothing to tell.
  rows.removeIf([](const BusinessMutationOutbox& row) { return !row.lastAttemptAt; });
  return rows;
}

QList<BusinessMutationOutbox> leftByOthers() {
  const auto bound = boundOwnerAndUser();
  const QString& owner = bound.first;
  const QString& user = bound.second;
  if (owner.isEmpty()) return {};
  QList<BusinessMutationOutbox> rows = unsentRowsOf(owner);
  rows.removeIf([&](const BusinessMutationOutbox& row) { return row.actorUid == user; });
  return rows;
}

qsizetype countLeftByOthers() {
  const auto bound = boundOwnerAndUser();
  const QString& owner = bound.first;
  const QString& user = bound.second;
  if (owner.isEmpty()) return 0;
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(owner);
  // Open rows are counted by the outbox's index; refused rows are few and kept as unsentRowsOf
  // keeps them.
  qsizetype count = store.countOpenBusinessMutationsOfOthers(user);
  for (const BusinessMutationOutbox& refused : refusedRowsListed(owner)) {
    if (refused.actorUid != user) ++count;
  }
  return count;
}

qsizetype countOf(const QString& ownerUid, const QString& userId) {
  const QString owner = ownerUid.trimmed();
  if (owner.isEmpty() || userId.isEmpty()) return 0;
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(owner);
  qsizetype count = store.countOpenBusinessMutationsOf(userId);
  for (const BusinessMutationOutbox& refused : refusedRowsListed(owner)) {
    if (refused.actorUid == userId) ++count;
  }
  return count;
}

QList<BusinessMutationOutbox> of(const QString& ownerUid, const QString& userId) {
  const QString owner = ownerUid.trimmed();
  if (owner.isEmpty() || userId.isEmpty()) return {};
  QList<BusinessMutationOutbox> rows = unsentRowsOf(owner);
  rows.removeIf([&](const BusinessMutationOutbox& row) { return row.actorUid != userId; });
  return rows;
}

UnsentChangeRecords recordsOf(const QString& ownerUid, const QList<BusinessMutationOutbox>& rows) {
  UnsentChangeRecords records;
  const QString owner = ownerUid.trimmed();
  if (owner.isEmpty()) return records;
  const auto any = [&rows](const QString& prefix) {
    return std::any_of(rows.cbegin(), rows.cend(), [&](const BusinessMutationOutbox& row) {
      return row.commandType.startsWith(prefix);
    });
  };
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(owner);
  if (any(QStringLiteral("inventory.item."))) {
    for (const Item& item : store.loadItems()) records.items.insert(item.itemId, item);
    records.itemEdits = store.loadItemEditHistory();
  }
  if (any(QStringLiteral("customer_payment."))) {
    QStringList ids;
    for (const BusinessMutationOutbox& row : rows) {
      ids << QJsonDocument::fromJson(row.payloadJson.toUtf8())
                 .object()
                 .value(QLatin1String("paymentId"))
                 .toString();
    }
    for (const CustomerPayment& payment : store.loadCustomerPaymentsByKey(ids)) {
      records.customerPayments.insert(payment.paymentId, payment);
    }
    for (const Customer& customer : store.loadCustomers()) {
      records.customerNames.insert(customer.customerId, customer.name);
    }
  }
  if (any(QStringLiteral("purchase."))) {
    for (const Purchase& purchase : store.loadPurchases()) {
      records.purchases.insert(purchase.purchaseId, purchase);
    }
  }
  return records;
}

namespace {

// Drops the row `commandUuid` when it is among `discardable`, one of the owner's `unsent` rows.
DiscardOutcome discardAmong(const QString& owner, const QList<BusinessMutationOutbox>& unsent,
                            const QList<BusinessMutationOutbox>& discardable,
                            const QString& commandUuid) {
  const auto found = std::find_if(
      discardable.cbegin(), discardable.cend(),
      [&](const BusinessMutationOutbox& row) { return row.commandUuid == commandUuid; });
  if (found == discardable.cend()) return DiscardOutcome::gone;
  // Sent without an answer: the shop may hold it, and what it holds is never undone here. A sync
  // asks the shop and settles it either way.
  if (found->isOpen() && found->lastAttemptAt) return DiscardOutcome::mayHaveReachedTheShop;
  QString saleId = UnrecordedSales::saleIdOf(*found);
  // A sale that another unsent row still stands for stays until that row goes too.
  for (const BusinessMutationOutbox& row : unsent) {
    if (row.commandUuid != commandUuid && UnrecordedSales::saleIdOf(row) == saleId) saleId.clear();
  }
  // What is lost stays readable in the log.
  qInfo().noquote() << "Discarding an unsent change made by" << found->actorUid << "on"
                    << found->createdAt.toCloudText() << ":" << found->commandType
                    << found->payloadJson;
  LocalStorageService& store = LocalStorageService::instance();
  LocalStorageService::MutationDiscard result;
  // One transaction: a put-back never stands without the rows it owes and the pull it asks for.
  store.runInTransaction([&] {
    result = store.discardBusinessMutation(commandUuid, saleId);
    if (!result.discarded) return;
    // The rows it wrote go to the cloud as they now stand, whatever their times: a row put back
    // loses to a newer copy the cloud holds, and the device then takes that copy.
    OwedRows::add(store, owner, result.written);
    // The cloud's copies of what the change held were passed over by the pulls since it was made.
    if (result.madeAt) SyncService::pullAgainFrom(store, owner, result.madeAt->addSeconds(-120));
  });
  if (result.stockUsedSince) {
    qInfo().noquote() << "Kept: stock it brought in was used since";
    return DiscardOutcome::stockUsedSince;
  }
  if (result.recordedInAnOlderShape) {
    qInfo().noquote() << "Kept: recorded before the store's tables changed";
    return DiscardOutcome::recordedByAnOlderVersion;
  }
  if (!result.discarded) return DiscardOutcome::gone;
  // The working set follows only when it holds this owner's business.
  if (boundOwnerAndUser().first != owner) return DiscardOutcome::discarded;
  AppState& state = AppState::instance();
  state.refreshLocalState();
  state.noteOutboxChanged();
  return DiscardOutcome::discarded;
}

}  // namespace

DiscardOutcome discard(const QString& commandUuid) {
  const auto bound = boundOwnerAndUser();
  const QString& owner = bound.first;
  const QString& user = bound.second;
  if (owner.isEmpty()) return DiscardOutcome::gone;
  const QList<BusinessMutationOutbox> unsent = unsentRowsOf(owner);
  return discardAmong(owner, unsent, discardableRows(unsent, user), commandUuid);
}

DiscardOutcome discardLeftBy(const QString& ownerUid, const QString& userId,
                             const QString& commandUuid) {
  const QString owner = ownerUid.trimmed();
  if (owner.isEmpty() || userId.isEmpty()) return DiscardOutcome::gone;
  const QList<BusinessMutationOutbox> unsent = unsentRowsOf(owner);
  QList<BusinessMutationOutbox> left = unsent;
  left.removeIf([&](const BusinessMutationOutbox& row) { return row.actorUid != userId; });
  return discardAmong(owner, unsent, left, commandUuid);
}

int discardSale(const QString& saleId) {
  const auto bound = boundOwnerAndUser();
  const QString& owner = bound.first;
  const QString& user = bound.second;
  if (owner.isEmpty() || saleId.isEmpty()) return 0;
  int dropped = 0;
  for (const BusinessMutationOutbox& row : discardableRows(unsentRowsOf(owner), user)) {
    if (UnrecordedSales::saleIdOf(row) == saleId &&
        discard(row.commandUuid) == DiscardOutcome::discarded) {
      ++dropped;
    }
  }
  return dropped;
}

}  // namespace UnsentChanges
