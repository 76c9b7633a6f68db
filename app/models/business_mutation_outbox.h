#pragma once
// One row of the business-mutation outbox: a command recorded by the mutation engine, with
// who issued it, what it touched and how far it got.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

enum class BusinessMutationStatus { pending, synced, conflicted };

QString toString(BusinessMutationStatus status);
// A stored index that is none of the members reads as pending, so the row stays open.
BusinessMutationStatus businessMutationStatusFromIndex(int index);

struct BusinessMutationOutbox {
  qint64 id = db::kAutoIncrement;
  QString commandUuid = defaultKey();
  QString ownerUid;
  QString actorUid;
  QString deviceId;
  QString commandType;
  QString payloadJson = QStringLiteral("{}");
  QString touchedEntitiesJson;
  QString baseRevisionsJson;
  BusinessMutationStatus status = BusinessMutationStatus::pending;
  QString errorMessage;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = createdAt;  // one reading of the clock for both
  std::optional<DateTime> lastAttemptAt;
  std::optional<DateTime> syncedAt;
  // What the command's local step wrote on this device (a changeset as base64, or deflated and
  // marked as such), so that a change never sent can be held back from the row push and undone;
  // empty for older rows. Kept only while the row is open: a sent or refused change is never
  // undone, so it is not stored then.
  QString localChanges;

  bool isOpen() const { return status == BusinessMutationStatus::pending; }
  // The entity the command is about: the first it touches ("sale:" + id for a sale save).
  std::optional<QString> subject() const;
  // The subject while the row is open, so that a later command finds the open row of its entity
  // by index.
  std::optional<QString> openSubject() const;
  // Whether the command saves its subject whole from its form (a customer's or a party's edit):
  // a later such save of the subject holds all that this one meant to say of it.
  bool savesSubjectWhole() const;

  // First-in-first-out replay order: earlier createdAt first, then commandUuid by code units.
  static int fifoCompare(const BusinessMutationOutbox& a, const BusinessMutationOutbox& b);

  static const db::Schema<BusinessMutationOutbox>& schema();
  friend bool operator==(const BusinessMutationOutbox&, const BusinessMutationOutbox&) = default;
};
