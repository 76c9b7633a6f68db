#include "services/sync/outbox_status.h"

#include "services/local_storage_service.h"

void OutboxStatus::refresh(LocalStorageService& store) {
  qint64 pending = 0;
  qint64 conflicted = 0;
  if (store.currentOwnerUid()) {
    pending = store.countBusinessMutations(BusinessMutationStatus::pending);
    conflicted = store.countBusinessMutations(BusinessMutationStatus::conflicted);
  }
  if (pending == pending_ && conflicted == conflicted_) return;
  pending_ = pending;
  conflicted_ = conflicted;
  Q_EMIT changed();
}

void OutboxStatus::setRefusedRowCount(qint64 count) {
  if (count == refusedRows_) return;
  refusedRows_ = count;
  Q_EMIT changed();
}

void OutboxStatus::noteRefusal(const QString& text) {
  lastRefusal_ = text;
  Q_EMIT refused(text);
}
