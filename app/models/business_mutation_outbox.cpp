#include "models/business_mutation_outbox.h"

#include <QJsonArray>
#include <QJsonDocument>

QString toString(BusinessMutationStatus status) {
  switch (status) {
    case BusinessMutationStatus::pending:
      return QStringLiteral("BusinessMutationStatus.pending");
    case BusinessMutationStatus::synced:
      return QStringLiteral("BusinessMutationStatus.synced");
    case BusinessMutationStatus::conflicted:
      return QStringLiteral("BusinessMutationStatus.conflicted");
  }
  return QStringLiteral("BusinessMutationStatus.pending");
}

BusinessMutationStatus businessMutationStatusFromIndex(int index) {
  if (index == 1) return BusinessMutationStatus::synced;
  if (index == 2) return BusinessMutationStatus::conflicted;
  return BusinessMutationStatus::pending;
}

std::optional<QString> BusinessMutationOutbox::openSubject() const {
  if (!isOpen()) return std::nullopt;
  return subject();
}

bool BusinessMutationOutbox::savesSubjectWhole() const {
  return commandType == QLatin1String("customer.update") ||
         commandType == QLatin1String("party.update");
}

std::optional<QString> BusinessMutationOutbox::subject() const {
  const QJsonArray touched = QJsonDocument::fromJson(touchedEntitiesJson.toUtf8()).array();
  if (touched.isEmpty() || !touched.first().isString()) return std::nullopt;
  return touched.first().toString();
}

int BusinessMutationOutbox::fifoCompare(const BusinessMutationOutbox& a,
                                        const BusinessMutationOutbox& b) {
  if (a.createdAt < b.createdAt) return -1;
  if (b.createdAt < a.createdAt) return 1;
  // QString compares UTF-16 code units, as the replay order requires.
  return QString::compare(a.commandUuid, b.commandUuid, Qt::CaseSensitive);
}

const db::Schema<BusinessMutationOutbox>& BusinessMutationOutbox::schema() {
  using R = BusinessMutationOutbox;
  static const auto schema =
      db::Schema<R>(QStringLiteral("BusinessMutationOutbox"))
          .localId(&R::id)
          .text(QStringLiteral("actorUid"), &R::actorUid)
          .text(QStringLiteral("baseRevisionsJson"), &R::baseRevisionsJson, QStringLiteral("{}"))
          .text(QStringLiteral("commandType"), &R::commandType)
          .text(QStringLiteral("commandUuid"), &R::commandUuid)
          .dateTime(QStringLiteral("createdAt"), &R::createdAt)
          .text(QStringLiteral("deviceId"), &R::deviceId)
          .text(QStringLiteral("errorMessage"), &R::errorMessage)
          .derivedBool(QStringLiteral("isOpen"), [](const R& row) { return row.isOpen(); })
          .dateTime(QStringLiteral("lastAttemptAt"), &R::lastAttemptAt)
          .textKeptWhile(QStringLiteral("localChanges"), &R::localChanges,
                         [](const R& row) { return row.isOpen(); })
          .derivedOptionalText(QStringLiteral("openSubject"),
                               [](const R& row) { return row.openSubject(); })
          .text(QStringLiteral("ownerUid"), &R::ownerUid)
          .text(QStringLiteral("payloadJson"), &R::payloadJson, QStringLiteral("{}"))
          .enumeration(QStringLiteral("status"), &R::status, 3, BusinessMutationStatus::pending)
          .dateTime(QStringLiteral("syncedAt"), &R::syncedAt)
          .text(QStringLiteral("touchedEntitiesJson"), &R::touchedEntitiesJson,
                QStringLiteral("[]"))
          .dateTime(QStringLiteral("updatedAt"), &R::updatedAt)
          .key(QStringLiteral("commandUuid"))
          // The open rows of other users are told apart in this one, without reading a row, in
          // time order: a page of the unsent list starts at its place, and an owner's newest row
          // is the last entry of a status. Its leading columns serve the look-ups by owner and by
          // owner and status too, so none of these has an index of its own that every command's
          // row would have to be written into.
          .index({QStringLiteral("ownerUid"), QStringLiteral("status"), QStringLiteral("createdAt"),
                  QStringLiteral("actorUid")})
          .index({QStringLiteral("openSubject")})
          // A file of an older version is rewritten once: its closed rows drop what they
          // recorded, and its open rows get their subject.
          .storedFormSince(4);
  return schema;
}
