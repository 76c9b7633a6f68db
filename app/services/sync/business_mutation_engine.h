#pragma once
// The one road of a business write: records the command as an outbox row, runs its local-apply
// step inside the same store transaction with the actor bound, and asks for a sync run.
//
// Commands run one at a time, synchronously, in submission order. A write made inside a running
// step joins that command through runNested; a second submit from inside a step is refused, so
// no write can slip into another command's row, actor or uuid.

#include <QString>
#include <exception>
#include <optional>

#include "models/business_mutation_outbox.h"
#include "services/local_storage_service.h"
#include "services/sync/business_mutation_command.h"
#include "services/sync/device_identity.h"
#include "services/sync/outbox_status.h"

class DeviceIdentityView;
class DeviceSlotView;
class SessionView;
class SyncTrigger;

class BusinessMutationEngine {
 public:
  BusinessMutationEngine(LocalStorageService& store, SessionView& session, DeviceSlotView& slot,
                         DeviceIdentityView& identity, SyncTrigger& syncTrigger);
  BusinessMutationEngine(const BusinessMutationEngine&) = delete;
  BusinessMutationEngine& operator=(const BusinessMutationEngine&) = delete;

  // Records and applies the command; returns once its step and outcome are stored. Raises the
  // step's own error, DeviceSlotRevokedException (nothing written), a store error, or a
  // StateError when called from inside a running step.
  void submit(const BusinessMutationCommand& command);
  // Runs `step` inside the command whose step is running: same uuid, same actor, no row of its
  // own. A StateError outside a step.
  void runNested(const std::function<void(const BusinessMutationContext&)>& step);

  // True only while a command's local-apply step runs.
  bool isApplying() const { return running_.has_value(); }
  // The running command's outbox uuid; none outside a step and for an unscoped write.
  std::optional<QString> currentCommandUuid() const;

  OutboxStatus& outboxStatus() { return outboxStatus_; }

 private:
  void runStep(const BusinessMutationCommand& command, const BusinessMutationContext& context);
  // The command's outbox row before its step: the reusable open row of its sale or a new one,
  // with the command's payload, actor and device.
  BusinessMutationOutbox rowFor(const BusinessMutationCommand& command, const QString& scope,
                                const QString& actorUid, const DeviceIdentity& device);
  // The open "sale.save" row of the sale this command saves, when it was never sent.
  std::optional<BusinessMutationOutbox> reusableRow(const BusinessMutationCommand& command,
                                                    const QString& actorUid);
  std::optional<BusinessMutationOutbox> ownOpenRowTouching(const QString& commandType,
                                                           const QString& entityKey,
                                                           const QString& actorUid);
  // A creation time later than every row of `scope`'s owner on this device and every row this
  // engine made before. The store is set to `scope`.
  DateTime nextCreatedAt(const QString& scope);
  // The scope owner's counts as this engine's last command left them, while nothing was
  // written since; none otherwise.
  std::optional<OutboxCounts> countsLeftUnchanged(const QString& scope);
  // Counts the outbox again once the write enclosing the running command commits or rolls back.
  void recountWhenEnclosingWriteEnds();

  LocalStorageService& store_;
  SessionView& session_;
  DeviceSlotView& slot_;
  DeviceIdentityView& identity_;
  SyncTrigger& syncTrigger_;
  OutboxStatus outboxStatus_;
  std::optional<DeviceIdentity> resolvedIdentity_;
  std::optional<DateTime> lastCreatedAt_;
  // The owner whose rows lastCreatedAt_ was last raised above.
  std::optional<QString> createdAtFloorScope_;
  // What the last command counted, for whom, and where the store's writes stood after it:
  // counting the outbox reads every open row's index entry, so a command that follows with
  // nothing written in between adds its own row to these instead.
  struct CountedOutbox {
    QString scope;
    LocalStorageService::WriteMark mark;
    OutboxCounts counts;
  };
  std::optional<CountedOutbox> counted_;
  std::optional<BusinessMutationContext> running_;
  bool recountAwaited_ = false;
};
