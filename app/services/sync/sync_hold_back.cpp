// The rows a push leaves out: those another user's changes wrote that never reached the cloud.
#include <tuple>

#include "services/cloud/session_view.h"
#include "services/local_storage_service.h"
#include "services/sync/business_row_kinds.h"
#include "services/sync/session_actor.h"
#include "services/sync/sync_service.h"

void SyncService::holdBackChangesUnsentByOthers(BusinessRows& rows, const QString& ownerUid) {
  store_.setScope(ownerUid);
  const QHash<QString, QSet<qint64>> held =
      store_.rowsOfChangesUnsentByOthers(sessionActorUid(hooks_.session, ownerUid));
  if (held.isEmpty()) return;
  std::apply(
      [&](auto... list) {
        const auto dropHeld = [&](auto& kind) {
          using Row = typename std::decay_t<decltype(kind)>::value_type;
          const auto found = held.constFind(Row::schema().name());
          if (found == held.cend()) return;
          kind.removeIf([&](const Row& row) { return found->contains(row.id); });
        };
        (dropHeld(rows.*list), ...);
      },
      kMergedRowLists);
}
