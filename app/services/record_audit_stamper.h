#pragma once
// Fills the created-by and updated-by fields of a record (or embedded line) from the actor
// context of the running business command. Outside a command it leaves the record alone, so
// rows written by the sync merge or by direct writes keep the stamps they carry.

#include <QList>

#include "core/record_access.h"
#include "services/mutation_actor_context.h"

class RecordAuditStamper {
 public:
  template <AuditedRecord R>
  static void stamp(R& record, bool isNew) {
    const MutationActorContext* actor = MutationActorContext::current();
    if (!actor) return;
    if (isNew) {
      // A row made on another device keeps who created it there.
      fillWhenEmpty(record.createdByUserId, actor->userId());
      fillWhenEmpty(record.createdByDeviceId, actor->deviceId());
      fillWhenEmpty(record.createdByDeviceName, actor->deviceName());
    }
    record.updatedByUserId = actor->userId();
    record.updatedByDeviceId = actor->deviceId();
  }

  template <AuditedRecord R>
  static void stampAll(QList<R>& records, bool isNew) {
    for (R& record : records) stamp(record, isNew);
  }

 private:
  static void fillWhenEmpty(OptionalText& field, const OptionalText& value) {
    if (!field || field->isEmpty()) field = value;
  }
};
