#pragma once
// Building blocks shared by the store's loads, merges and upserts, generic over the record
// kinds. Internal to the local_storage_*.cpp files.

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/date_time.h"
#include "core/record_access.h"
#include "db/collection.h"
#include "db/shared_texts.h"
#include "models/customer_payment.h"
#include "services/local_database_service.h"
#include "services/record_audit_stamper.h"

namespace local_store {

inline const QString kOwnerUid = QStringLiteral("ownerUid");
inline const QString kCreatedAt = QStringLiteral("createdAt");
inline const QString kUpdatedAt = QStringLiteral("updatedAt");

enum class Order { localId, newestCreatedFirst };

// The owner's rows; without `includeDeleted` only the live ones (kinds without a deleted flag
// always give every row). Read through `connection` when one is given.
template <class K>
QList<K> ownedRows(db::Collection<K>& collection, const QString& owner, bool includeDeleted,
                   Order order = Order::localId, db::Database* connection = nullptr) {
  auto query = collection.filter();
  if (connection) query.through(*connection);
  query.ownerUidEqualTo(owner);
  if constexpr (DeletableRecord<K>) {
    if (!includeDeleted) query.deletedEqualTo();
  }
  if (order == Order::newestCreatedFirst) query.sortBy(kCreatedAt, true);
  // The working set holds every row: texts that repeat across rows are held once.
  db::SharedTexts shared;
  return query.findAllCounted();
}

// The owner's rows, deleted ones included, whose time is strictly after the cut-off.
template <class K>
QList<K> ownedRowsChangedAfter(db::Collection<K>& collection, const QString& owner,
                               const DateTime& cutoff, const QString& timeProperty = kUpdatedAt) {
  auto query = collection.filter();
  query.ownerUidEqualTo(owner).greaterThan(timeProperty, cutoff);
  return query.findAll();
}

// Two writes stamped with the same time are settled by the writing device's id, the same way on
// the server, so every side keeps the same one of them.
template <class K>
bool isNewer(const K& incoming, const K& stored) {
  if (incoming.updatedAt != stored.updatedAt) return incoming.updatedAt > stored.updatedAt;
  if constexpr (AuditedRecord<K>) {
    return incoming.updatedByDeviceId.value_or(QString()) >
           stored.updatedByDeviceId.value_or(QString());
  } else {
    return false;
  }
}

// A local change is stamped after the stored row it replaces, even when this device's clock is
// behind the time that row carries; otherwise the newer-wins rule would drop the change here and
// in the cloud for good.
template <class K>
void stampAfterStored(K& record, const std::optional<K>& stored) {
  if constexpr (requires { record.updatedAt; }) {
    if (stored && record.updatedAt <= stored->updatedAt) {
      record.updatedAt = stored->updatedAt.addMicroseconds(1);
    }
  }
}

template <class K>
bool isTombstone(const K& row) {
  if constexpr (DeletableRecord<K>) {
    return row.deleted;
  } else {
    return false;
  }
}

// A staff review (pending delete or edit) the cloud stamped on its arrival, filed against an
// older copy of a row this device has edited since and not yet seen reviewed: the local edit is
// kept, to be sent; the cloud applies it under the review and this device then pulls both. A
// local change made after the review was filed is a decision on it, not such an edit. Content a
// staff user wrote under a pending delete after filing it is newer than any edit made before the
// filing: the cloud applies no such edit over it, so the local edit is not kept against it.
template <class K>
bool reviewPredatesLocalEdit(const std::optional<K>& stored, const K& incoming) {
  if constexpr (requires {
                  incoming.reviewStatus;
                  incoming.preEditSnapshotJson;
                  incoming.pendingAt;
                }) {
    if (!stored || stored->reviewStatus != 0 || isTombstone(*stored) || isTombstone(incoming)) {
      return false;
    }
    if (incoming.reviewStatus != 1 && incoming.reviewStatus != 2) return false;
    if (!incoming.preEditSnapshotJson) return false;
    const QJsonObject base =
        QJsonDocument::fromJson(incoming.preEditSnapshotJson->toUtf8()).object();
    const std::optional<DateTime> baseAt =
        DateTime::parse(base.value(QStringLiteral("updated_at")).toString());
    const DateTime filedAt = incoming.pendingAt.value_or(incoming.updatedAt);
    bool staffWroteAfterFiling = false;
    if constexpr (requires { incoming.updatedByUserId.value_or(stored->ownerUid); }) {
      staffWroteAfterFiling =
          incoming.reviewStatus == 1 && incoming.updatedAt > filedAt &&
          incoming.updatedByUserId.value_or(stored->ownerUid) != stored->ownerUid;
    }
    return baseAt && stored->updatedAt > *baseAt && !(stored->updatedAt > filedAt) &&
           !staffWroteAfterFiling;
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
  if (reviewPredatesLocalEdit(stored, incoming)) return false;
  const bool incomingDeleted = isTombstone(incoming);
  if (isTombstone(*stored)) {
    // A live row never revives a local deletion. A newer deletion replaces it, as it does in
    // the cloud; otherwise two devices that deleted the same row keep different tombstones.
    if (!incomingDeleted) return false;
    return rule == MergeRule::deletionFriendly || isNewer(incoming, *stored);
  }
  return incomingDeleted || isNewer(incoming, *stored);
}

// Keys are unique across owners, so a row stored under the key for another owner cannot be
// written over: that is the other owner's data. It is a conflict, logged and skipped.
template <class K>
bool heldByAnotherOwner(const db::Collection<K>& collection, const std::optional<K>& stored,
                        const QString& owner, const QString& key) {
  if (!stored || stored->ownerUid == owner) return false;
  qWarning().noquote() << "LocalStorageService: skipped" << collection.name() << key
                       << "- the key is stored for another owner";
  return true;
}

// Puts the accepted rows by key and hands their local ids back to the caller's objects. The
// rows are moved out and back rather than copied (a pull merges them by the hundred thousand);
// when the write fails they go back as they were.
template <class K>
void putAcceptedByKey(db::Collection<K>& collection, const QList<K*>& accepted) {
  if (accepted.isEmpty()) return;
  QList<K> rows;
  QList<qint64> heldIds;
  rows.reserve(accepted.size());
  heldIds.reserve(accepted.size());
  for (K* row : accepted) {
    heldIds.append(row->id);
    rows.append(std::move(*row));
  }
  QList<qint64> ids;
  try {
    ids = collection.putAllByKey(rows);
  } catch (...) {
    for (qsizetype i = 0; i < accepted.size(); ++i) {
      rows[i].id = heldIds[i];
      *accepted[i] = std::move(rows[i]);
    }
    throw;
  }
  for (qsizetype i = 0; i < accepted.size(); ++i) {
    rows[i].id = ids[i];
    *accepted[i] = std::move(rows[i]);
  }
}

// One row per key, settled by the same rule as against a stored row: each later copy is
// weighed against the copy kept so far, as if that one were stored. Without this the last
// copy would win whatever its time or deletion.
template <class K, class Decide>
QList<K*> newestPerKey(QList<K>& incoming, QString K::*key, Decide& decide) {
  QList<K*> kept;
  QHash<QString, qsizetype> slotOfKey;
  for (K& row : incoming) {
    const auto slot = slotOfKey.constFind(row.*key);
    if (slot == slotOfKey.cend()) {
      slotOfKey.insert(row.*key, kept.size());
      kept.append(&row);
    } else if (decide(std::optional<K>(*kept[*slot]), row)) {
      kept[*slot] = &row;
    }
  }
  return kept;
}

// The common frame of a merge: every incoming row takes the owner; copies of one key are
// settled first; inside one write transaction each survivor is compared with the stored row
// of its key (read inside the transaction, so nothing written meanwhile is missed) and the
// accepted rows are put by key. `decide` may adjust the incoming row before it is accepted.
// An empty list opens nothing.
template <class K, class Decide>
void mergeByKey(LocalDatabase& db, db::Collection<K>& collection, QList<K>& incoming,
                const QString& owner, QString K::*key, Decide&& decide) {
  if (incoming.isEmpty()) return;
  for (K& row : incoming) row.ownerUid = owner;
  const QList<K*> candidates = newestPerKey(incoming, key, decide);
  db.write([&] {
    QList<K*> accepted;
    for (K* row : candidates) {
      const std::optional<K> stored = collection.getByKey(row->*key);
      if (heldByAnotherOwner(collection, stored, owner, row->*key)) continue;
      if (decide(stored, *row)) accepted.append(row);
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
// (new when no row has it; skipped when another owner's row has it), the record and its
// embedded lines are audit-stamped, and the record is put by key.
template <class K, class StampEmbedded>
void upsertOneByKey(LocalDatabase& db, db::Collection<K>& collection, K& record,
                    const QString& owner, QString K::*key, StampEmbedded&& stampEmbedded) {
  record.ownerUid = owner;
  db.write([&] {
    const std::optional<K> stored = collection.getByKey(record.*key);
    if (heldByAnotherOwner(collection, stored, owner, record.*key)) return;
    const bool isNew = !stored.has_value();
    stampAfterStored(record, stored);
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

// Puts the rows by key inside the caller's write, except those whose key another owner holds;
// `prepare` sees each written row with the stored row of its key first. Local ids go back to
// the caller's objects.
template <class K, class Prepare>
void putOwnRowsByKey(db::Collection<K>& collection, QList<K>& rows, const QString& owner,
                     QString K::*key, Prepare&& prepare) {
  QList<K*> own;
  for (K& row : rows) {
    const std::optional<K> stored = collection.getByKey(row.*key);
    if (heldByAnotherOwner(collection, stored, owner, row.*key)) continue;
    prepare(row, stored);
    own.append(&row);
  }
  putAcceptedByKey(collection, own);
}

template <class K>
void putOwnRowsByKey(db::Collection<K>& collection, QList<K>& rows, const QString& owner,
                     QString K::*key) {
  putOwnRowsByKey(collection, rows, owner, key, [](K&, const std::optional<K>&) {});
}

// List upsert: the owner on every row, no stamping, the rows put by key in one transaction.
template <class K>
void upsertAllByKey(LocalDatabase& db, db::Collection<K>& collection, QList<K>& rows,
                    const std::function<QString()>& ownerOf, QString K::*key) {
  if (rows.isEmpty()) return;
  const QString owner = ownerOf();
  for (K& row : rows) row.ownerUid = owner;
  db.write([&] { putOwnRowsByKey(collection, rows, owner, key); });
}

// A stored customer payment entry as the payment the business state holds. The creator decides
// who may change the payment, so the audit fields come along.
inline CustomerPayment customerPaymentOf(const CustomerPaymentEntry& entry) {
  CustomerPayment payment = entry.toPayment();
  payment.createdByUserId = entry.createdByUserId;
  payment.createdByDeviceId = entry.createdByDeviceId;
  payment.createdByDeviceName = entry.createdByDeviceName;
  payment.updatedByUserId = entry.updatedByUserId;
  payment.updatedByDeviceId = entry.updatedByDeviceId;
  return payment;
}

}  // namespace local_store
