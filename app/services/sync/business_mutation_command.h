#pragma once
// A business write handed to the mutation engine: what it is, what it touches, whose data it
// writes, and the synchronous step that performs it on the local store and the working set.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "services/mutation_actor_context.h"

// What the local-apply step learns about the command it runs in. Both are empty for a write
// with no owner scope, which is recorded nowhere and stamped by nobody.
struct BusinessMutationContext {
  std::optional<QString> commandUuid;
  std::optional<MutationActorContext> actor;
};

struct BusinessMutationCommand {
  // The mutation kind, such as "sale.save"; the business state owns the list of kinds.
  QString commandType;
  QJsonObject payload;
  // Entity keys the command touches, each a kind, a colon and an id ("sale:" + id).
  QStringList touchedEntities;
  // Always empty today; kept so the stored row and the cloud call have their slot.
  QJsonObject baseRevisions;
  // The owner scope the command writes in; empty falls back to the sync owner.
  std::optional<QString> ownerUid;
  // Runs synchronously inside the command's store transaction. An exception it raises rolls the
  // step's store writes back and reaches the submitter unchanged.
  std::function<void(const BusinessMutationContext&)> applyLocal;
};
