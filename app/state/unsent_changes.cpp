#include "state/unsent_changes.h"

#include <algorithm>

#include "services/local_storage_service.h"
#include "state/app_state.h"

namespace UnsentChanges {

namespace {

// The owner's rows that are open or were refused, of every user, in replay order.
QList<BusinessMutationOutbox> unsentRowsOf(const QString& ownerUid) {
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(ownerUid);
  QList<BusinessMutationOutbox> rows = store.loadOpenBusinessMutations();
  rows += store.loadConflictedBusinessMutations();
  std::sort(rows.begin(), rows.end(),
            [](const BusinessMutationOutbox& a, const BusinessMutationOutbox& b) {
              return BusinessMutationOutbox::fifoCompare(a, b) < 0;
            });
  return rows;
}

}  // namespace

QList<BusinessMutationOutbox> leftByOthers() {
  const AppState& state = AppState::instance();
  const QString owner = state.ownerUid().value_or(QString()).trimmed();
  if (owner.isEmpty() || state.isOfflineMode()) return {};
  // The bound user is the one this session's rows are stamped with.
  const QString user = state.userId().value_or(owner);
  QList<BusinessMutationOutbox> rows = unsentRowsOf(owner);
  rows.removeIf([&](const BusinessMutationOutbox& row) { return row.actorUid == user; });
  return rows;
}

QList<BusinessMutationOutbox> of(const QString& ownerUid, const QString& userId) {
  const QString owner = ownerUid.trimmed();
  if (owner.isEmpty() || userId.isEmpty()) return {};
  QList<BusinessMutationOutbox> rows = unsentRowsOf(owner);
  rows.removeIf([&](const BusinessMutationOutbox& row) { return row.actorUid != userId; });
  return rows;
}

}  // namespace UnsentChanges
