/*
 * Reads the outbox counts from the store and signals the screens only when a shown number differs.
 */
#include "services/sync/outbox_status.h"

#include "services/local_storage_service.h"

void OutboxStatus::refresh(LocalStorageService& store) { show(count(store)); }

OutboxCounts OutboxStatus::count(LocalStorageService& store) {
  // Without a scope owner the store's rows are not counted.
  if (!store.currentOwnerUid()) return {};
  return {.pending = store.countBusinessMutations(BusinessMutationStatus::pending),
          .conflicted = store.countBusinessMutations(BusinessMutationStatus::conflicted)};
}

void OutboxStatus::show(const OutboxCounts& counts) {
  if (counts.pending == pending_ && counts.conflicted == conflicted_) return;
  // Both fields are set before the signal, so a listener never reads a half-updated pair.
  pending_ = counts.pending;
  conflicted_ = counts.conflicted;
  Q_EMIT changed();
}

void OutboxStatus::setRefusedRowCount(qint64 count) {
  if (count == refusedRows_) return;
  refusedRows_ = count;
  Q_EMIT changed();
}

// No comparison here: the same sentence twice signals twice.
void OutboxStatus::noteRefusal(const QString& text) {
  lastRefusal_ = text;
  Q_EMIT refused(text);
}
