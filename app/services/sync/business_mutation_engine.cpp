#include "services/sync/business_mutation_engine.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include "core/errors.h"
#include "core/id.h"
#include "db/database_error.h"
#include "services/cloud/session_view.h"
#include "services/local_storage_service.h"
#include "services/recorded_changes_text.h"
#include "services/sync/device_identity_view.h"
#include "services/sync/device_slot_state.h"
#include "services/sync/device_slot_view.h"
#include "services/sync/session_actor.h"
#include "services/sync/sync_trigger.h"

namespace {

const QString kSaleSave = QStringLiteral("sale.save");

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

QString compactJson(const QJsonDocument& document) {
  return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

// The stored payload: the command's entries with the engine's own entries set over any of the
// same name. The session token never goes into a stored row.
QJsonObject payloadEnvelope(const QJsonObject& payload, const QString& commandUuid,
                            const QString& actorUid, const DeviceIdentity& device) {
  QJsonObject envelope = payload;
  envelope.remove(QStringLiteral("qr_token"));
  envelope.insert(QStringLiteral("command_uuid"), commandUuid);
  envelope.insert(QStringLiteral("actor"),
                  QJsonObject{{QStringLiteral("user_id"), actorUid},
                              {QStringLiteral("device_id"), device.deviceId},
                              {QStringLiteral("device_name"), device.deviceName}});
  envelope.insert(QStringLiteral("device"),
                  QJsonObject{{QStringLiteral("id"), device.deviceId},
                              {QStringLiteral("name"), device.deviceName}});
  return envelope;
}

// Clears the running command on every way out of its step.
class RunningCommand {
 public:
  RunningCommand(std::optional<BusinessMutationContext>& slot, BusinessMutationContext context)
      : slot_(slot) {
    slot_ = std::move(context);
  }
  ~RunningCommand() { slot_.reset(); }
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;

 private:
  std::optional<BusinessMutationContext>& slot_;
};

}  // namespace

BusinessMutationEngine::BusinessMutationEngine(LocalStorageService& store, SessionView& session,
                                               DeviceSlotView& slot, DeviceIdentityView& identity,
                                               SyncTrigger& syncTrigger)
    : store_(store),
      session_(session),
      slot_(slot),
      identity_(identity),
      syncTrigger_(syncTrigger) {}

std::optional<QString> BusinessMutationEngine::currentCommandUuid() const {
  if (!running_) return std::nullopt;
  return running_->commandUuid;
}

void BusinessMutationEngine::runNested(
    const std::function<void(const BusinessMutationContext&)>& step) {
  if (!running_) {
    throw StateError(QStringLiteral("BusinessMutationEngine: runNested outside a command"));
  }
  // A copy: the step may not change what the command it joins runs under.
  const BusinessMutationContext context = *running_;
  step(context);
}

void BusinessMutationEngine::runStep(const BusinessMutationCommand& command,
                                     const BusinessMutationContext& context) {
  RunningCommand running(running_, context);
  if (context.actor) {
    MutationActorContext::Binding binding(*context.actor);
    command.applyLocal(context);
  } else {
    command.applyLocal(context);
  }
}

void BusinessMutationEngine::submit(const BusinessMutationCommand& command) {
  if (running_) {
    throw StateError(QStringLiteral(
        "BusinessMutationEngine: submit inside a running command; nested writes use runNested"));
  }
  if (!command.applyLocal) {
    throw ArgumentError(QStringLiteral("BusinessMutationEngine: a command needs a local step"));
  }
  const std::optional<QString> syncOwner = trimmedNonEmpty(session_.syncOwnerUid());
  std::optional<QString> scope = trimmedNonEmpty(command.ownerUid);
  if (!scope) scope = syncOwner;
  if (!scope) {
    runStep(command, BusinessMutationContext{});
    return;
  }

  const DeviceSlotState slotState = slot_.state();
  if (slotState.isReadOnly()) throw DeviceSlotRevokedException(slotState);

  store_.setScope(*scope);
  const QString actorUid = sessionActorUid(session_, *scope);
  if (!resolvedIdentity_) resolvedIdentity_ = identity_.resolve();
  const DeviceIdentity device = *resolvedIdentity_;

  const std::optional<OutboxCounts> earlier = countsLeftUnchanged(*scope);
  counted_.reset();
  // A write that encloses the command may still roll its row back, after the command returned:
  // its counts hold only once that write ends, and are taken again then.
  const bool enclosed = store_.inTransaction();
  if (enclosed) recountWhenEnclosingWriteEnds();
  OutboxCounts counts;
  try {
    // The row is written once, after the step, with what the step wrote: the two commit
    // together or not at all, so a program that dies mid-command leaves neither, and a row
    // written before the step would guard nothing. The look-up of a reusable row and the counts
    // are read inside the same transaction, without one of their own each.
    store_.runInTransaction([&] {
      BusinessMutationOutbox row = rowFor(command, *scope, actorUid, device);
      const BusinessMutationContext context{
          row.commandUuid, MutationActorContext(actorUid, device.deviceId, device.deviceName)};
      const QString written = store_.recordLocalChanges([&] { runStep(command, context); });
      // A reused row keeps what its earlier saves wrote as well; where those were recorded before
      // an update changed a table's columns they cannot be joined, and this save is a row of
      // its own.
      try {
        row.localChanges = RecordedChangesText::joined(row.localChanges, written);
      } catch (const db::DatabaseError&) {
        row.commandUuid = newId();
        row.createdAt = nextCreatedAt(*scope);
        row.id = db::kAutoIncrement;
        row.lastAttemptAt.reset();
        row.payloadJson = compactJson(
            QJsonDocument(payloadEnvelope(command.payload, row.commandUuid, actorUid, device)));
        row.localChanges = written;
      }
      // A reused row was open and stays open; steps never write the outbox.
      const bool newRow = row.id == db::kAutoIncrement;
      store_.upsertBusinessMutation(row);
      if (earlier) {
        counts = *earlier;
        if (newRow) ++counts.pending;
      } else {
        counts = OutboxStatus::count(store_);
      }
    });
  } catch (...) {
    // The step's writes and the row change rolled back together: a write this device refused
    // leaves no row (it never could reach the cloud), and a reused row keeps the payload it had.
    if (!enclosed) outboxStatus_.refresh(store_);
    throw;
  }
  if (!enclosed) {
    counted_ = CountedOutbox{.scope = *scope, .mark = store_.writeMark(), .counts = counts};
    outboxStatus_.show(counts);
  }
  if (syncOwner) syncTrigger_.requestSync(*syncOwner);
}

void BusinessMutationEngine::recountWhenEnclosingWriteEnds() {
  if (recountAwaited_) return;
  recountAwaited_ = true;
  store_.whenTransactionEnds([this](bool) {
    recountAwaited_ = false;
    counted_.reset();
    try {
      outboxStatus_.refresh(store_);
    } catch (const std::exception& error) {
      // The counts stay as they were until the next command or sync run counts again.
      qWarning() << "counting the outbox after a write failed:" << error.what();
    }
  });
}

std::optional<OutboxCounts> BusinessMutationEngine::countsLeftUnchanged(const QString& scope) {
  if (!counted_ || counted_->scope != scope || !(counted_->mark == store_.writeMark())) {
    return std::nullopt;
  }
  return counted_->counts;
}

BusinessMutationOutbox BusinessMutationEngine::rowFor(const BusinessMutationCommand& command,
                                                      const QString& scope, const QString& actorUid,
                                                      const DeviceIdentity& device) {
  std::optional<BusinessMutationOutbox> reused = reusableRow(command, actorUid);
  BusinessMutationOutbox row;
  if (reused) {
    row = *reused;
  } else {
    row.commandUuid = newId();
    row.createdAt = nextCreatedAt(scope);
  }
  row.ownerUid = scope;
  row.actorUid = actorUid;
  row.deviceId = device.deviceId;
  row.commandType = command.commandType;
  row.touchedEntitiesJson =
      compactJson(QJsonDocument(QJsonArray::fromStringList(command.touchedEntities)));
  row.baseRevisionsJson = QStringLiteral("{}");
  row.payloadJson = compactJson(
      QJsonDocument(payloadEnvelope(command.payload, row.commandUuid, actorUid, device)));
  row.status = BusinessMutationStatus::pending;
  row.errorMessage = QString();
  row.updatedAt = DateTime::now();
  return row;
}

std::optional<BusinessMutationOutbox> BusinessMutationEngine::reusableRow(
    const BusinessMutationCommand& command, const QString& actorUid) {
  if (command.commandType != kSaleSave) return std::nullopt;
  for (const QString& entity : command.touchedEntities) {
    if (!entity.startsWith(QLatin1String("sale:"))) continue;
    std::optional<BusinessMutationOutbox> open =
        ownOpenRowTouching(command.commandType, entity, actorUid);
    // The cloud ignores a second payload under a uuid it already applied, so a row that may
    // have reached it is never given a newer payload.
    if (open && open->lastAttemptAt) return std::nullopt;
    return open;
  }
  return std::nullopt;
}

// The first open row of the kind that this actor made about the entity. Another user's open
// row (one whose access ended on this device) stays theirs, unsent; this session's save reuses
// only a row of its own.
std::optional<BusinessMutationOutbox> BusinessMutationEngine::ownOpenRowTouching(
    const QString& commandType, const QString& entityKey, const QString& actorUid) {
  return store_.loadOpenBusinessMutationAbout(commandType, entityKey, actorUid);
}

DateTime BusinessMutationEngine::nextCreatedAt(const QString& scope) {
  // Rows are replayed per owner, so the owner's own rows set the floor, read once per owner;
  // the floor never goes back, whichever owner came before.
  if (createdAtFloorScope_ != scope) {
    const std::optional<DateTime> latest = store_.latestBusinessMutationCreatedAt();
    if (latest && (!lastCreatedAt_ || *lastCreatedAt_ < *latest)) lastCreatedAt_ = latest;
    createdAtFloorScope_ = scope;
  }
  DateTime createdAt = DateTime::now();
  if (lastCreatedAt_ && createdAt <= *lastCreatedAt_) {
    createdAt = lastCreatedAt_->addMicroseconds(1).toLocal();
  }
  lastCreatedAt_ = createdAt;
  return createdAt;
}
