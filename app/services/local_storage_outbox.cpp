// The business-mutation outbox: storing command rows, the open rows in replay order, and
// marking rows synced or conflicted.
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include "services/local_storage_service.h"

namespace {

// True when the touched-entities JSON array holds `entityKey` as a whole element. A plain
// text search would let "sale:abc" match the row of "sale:abcd" and hand another sale's
// pending command out for reuse.
bool touchesEntity(const QString& touchedEntitiesJson, const QString& entityKey) {
  const QJsonDocument document = QJsonDocument::fromJson(touchedEntitiesJson.toUtf8());
  if (!document.isArray()) return false;
  const QJsonArray keys = document.array();
  return std::any_of(keys.begin(), keys.end(), [&](const QJsonValue& value) {
    return value.isString() && value.toString() == entityKey;
  });
}

}  // namespace

void LocalStorageService::upsertBusinessMutation(BusinessMutationOutbox& row) {
  LocalDatabase& db = _getDb();
  row.ownerUid = _ownerUid();
  db.write(
      [&] { BusinessMutationOutboxByIndex::putByCommandUuid(db.businessMutationOutboxs(), row); });
}

QList<BusinessMutationOutbox> LocalStorageService::loadOpenBusinessMutations() {
  LocalDatabase& db = _getDb();
  const QString owner = _ownerUid();
  QList<BusinessMutationOutbox> open;
  for (BusinessMutationOutbox& row :
       db.businessMutationOutboxs().filter().ownerUidEqualTo(owner).findAll()) {
    if (row.isOpen()) open.append(std::move(row));
  }
  std::sort(open.begin(), open.end(),
            [](const BusinessMutationOutbox& a, const BusinessMutationOutbox& b) {
              return BusinessMutationOutbox::fifoCompare(a, b) < 0;
            });
  return open;
}

std::optional<BusinessMutationOutbox> LocalStorageService::loadOpenBusinessMutationForTouchedEntity(
    const QString& commandType, const QString& entityKey) {
  const QString type = commandType.trimmed();
  const QString key = entityKey.trimmed();
  if (type.isEmpty() || key.isEmpty()) return std::nullopt;
  for (const BusinessMutationOutbox& row : loadOpenBusinessMutations()) {
    if (row.commandType == type && touchesEntity(row.touchedEntitiesJson, key)) return row;
  }
  return std::nullopt;
}

void LocalStorageService::markBusinessMutationsSynced(const QStringList& commandUuids) {
  LocalDatabase& db = _getDb();
  if (commandUuids.isEmpty()) return;
  const DateTime now = DateTime::now();
  auto& outbox = db.businessMutationOutboxs();
  // The rows are read inside the write so that a row changed meanwhile is not overwritten
  // with an older copy.
  db.write([&] {
    for (const QString& uuid : commandUuids) {
      auto row = BusinessMutationOutboxByIndex::getByCommandUuid(outbox, uuid);
      if (!row) continue;
      row->status = BusinessMutationStatus::synced;
      row->syncedAt = now;
      row->updatedAt = now;
      row->errorMessage = QString();
      BusinessMutationOutboxByIndex::putByCommandUuid(outbox, *row);
    }
  });
}

void LocalStorageService::markBusinessMutationConflicted(const QString& commandUuid,
                                                         const QString& errorMessage) {
  LocalDatabase& db = _getDb();
  auto& outbox = db.businessMutationOutboxs();
  db.write([&] {
    auto row = BusinessMutationOutboxByIndex::getByCommandUuid(outbox, commandUuid);
    if (!row) return;
    const DateTime now = DateTime::now();
    row->status = BusinessMutationStatus::conflicted;
    row->lastAttemptAt = now;
    row->updatedAt = now;
    row->errorMessage = errorMessage;
    BusinessMutationOutboxByIndex::putByCommandUuid(outbox, *row);
  });
}
