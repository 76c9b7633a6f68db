#pragma once
// Building blocks shared by the store's loads, merges and upserts, generic over the record
// kinds. Internal to the local_storage_*.cpp files.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/date_time.h"
#include "core/record_access.h"
#include "db/collection.h"
#include "services/local_database_service.h"
#include "services/record_audit_stamper.h"

namespace local_store {

inline const QString kOwnerUid = QStringLiteral("ownerUid");
inline const QString kCreatedAt = QStringLiteral("createdAt");
inline const QString kUpdatedAt = QStringLiteral("updatedAt");

enum class Order { localId, newestCreatedFirst };

// The owner's rows; without `includeDeleted` only the live ones (kinds without a deleted flag
// always give every row).
template <class K>
QList<K> ownedRows(db::Collection<K>& collection, const QString& owner, bool includeDeleted,
                   Order order = Order::localId) {
  auto query = collection.filter();
  query.ownerUidEqualTo(owner);
  if constexpr (DeletableRecord<K>) {
    if (!includeDeleted) query.deletedEqualTo();
  }
  if (order == Order::newestCreatedFirst) query.sortBy(kCreatedAt, true);
  return query.findAll();
}

// The owner's rows, deleted ones included, whose time is strictly after the cut-off.
template <class K>
QList<K> ownedRowsChangedAfter(db::Collection<K>& collection, const QString& owner,
                               const DateTime& cutoff, const QString& timeProperty = kUpdatedAt) {
  auto query = collection.filter();
  query.ownerUidEqualTo(owner).greaterThan(timeProperty, cutoff);
  return query.findAll();
}

template <class K>
bool isNewer(const K& incoming, const K& stored) {
  return incoming.updatedAt > stored.updatedAt;
}

template <class K>
bool isTombstone(const K& row) {
  if constexpr (DeletableRecord<K>) {
    return row.deleted;
  } else {
    return false;
  }
}

// The merge rules of incoming rows against the stored row with the same key.
enum class MergeRule { tombstoneSafe, deletionFriendly, newerOnly };

template <class K>
bool mergeAccepts(MergeRule rule, const std::optional<K>& stored, const K& incoming) {
  if (!stored) return true;
  if (rule == MergeRule::newerOnly) return isNewer(incoming, *stored);
  const bool incomingDeleted = isTombstone(incoming);
  if (isTombstone(*stored)) {
    return rule == MergeRule::deletionFriendly && incomingDeleted;
  }
  return incomingDeleted || isNewer(incoming, *stored);
}

// Puts the accepted rows by key and hands their local ids back to the caller's objects.
template <class K>
void putAcceptedByKey(db::Collection<K>& collection, const QList<K*>& accepted) {
  if (accepted.isEmpty()) return;
  QList<K> rows;
  rows.reserve(accepted.size());
  for (const K* row : accepted) rows.append(*row);
  const QList<qint64> ids = collection.putAllByKey(rows);
  for (int i = 0; i < accepted.size(); ++i) accepted[i]->id = ids[i];
}

// The common frame of a merge: every incoming row takes the owner; inside one write
// transaction each row is compared with the stored row of its key (read inside the
// transaction, so nothing written meanwhile is missed) and the accepted rows are put by key.
// `decide` may adjust the incoming row before it is accepted. An empty list opens nothing.
template <class K, class Decide>
void mergeByKey(LocalDatabase& db, db::Collection<K>& collection, QList<K>& incoming,
                const QString& owner, QString K::*key, Decide&& decide) {
  if (incoming.isEmpty()) return;
  for (K& row : incoming) row.ownerUid = owner;
  db.write([&] {
    QList<K*> accepted;
    for (K& row : incoming) {
      const std::optional<K> stored = collection.getByKey(row.*key);
      if (decide(stored, row)) accepted.append(&row);
    }
    putAcceptedByKey(collection, accepted);
  });
}

template <class K>
void mergeByKey(LocalDatabase& db, db::Collection<K>& collection, QList<K>& incoming,
                const QString& owner, QString K::*key, MergeRule rule) {
  mergeByKey(db, collection, incoming, owner, key, [rule](const std::optional<K>& stored, K& row) {
    return mergeAccepts(rule, stored, row);
  });
}

// Upsert of one record: owner stamped, then inside one write transaction the key is looked up
// (new when no stored row has it, whatever that row's owner), the record and its embedded
// lines are audit-stamped, and the record is put by key.
template <class K, class StampEmbedded>
void upsertOneByKey(LocalDatabase& db, db::Collection<K>& collection, K& record,
                    const QString& owner, QString K::*key, StampEmbedded&& stampEmbedded) {
  record.ownerUid = owner;
  db.write([&] {
    const bool isNew = !collection.getByKey(record.*key).has_value();
    RecordAuditStamper::stamp(record, isNew);
    stampEmbedded(record, isNew);
    collection.putByKey(record);
  });
}

template <class K>
void upsertOneByKey(LocalDatabase& db, db::Collection<K>& collection, K& record,
                    const QString& owner, QString K::*key) {
  upsertOneByKey(db, collection, record, owner, key, [](K&, bool) {});
}

// List upsert: the owner on every row, no stamping, all rows put by key in one transaction.
template <class K>
void upsertAllByKey(LocalDatabase& db, db::Collection<K>& collection, QList<K>& rows,
                    const std::function<QString()>& owner) {
  for (K& row : rows) row.ownerUid = owner();
  if (rows.isEmpty()) return;
  db.write([&] { collection.putAllByKey(rows); });
}

}  // namespace local_store
