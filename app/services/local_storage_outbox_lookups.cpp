// Look-ups of single outbox rows by index, so that a command costs the same however many rows
// the device's history left in the outbox.
#include <algorithm>

#include "services/local_storage_service.h"

namespace {

bool inReplayOrder(const BusinessMutationOutbox& a, const BusinessMutationOutbox& b) {
  return BusinessMutationOutbox::fifoCompare(a, b) < 0;
}

// The owner's open rows of users other than `actorUid`, found in the outbox's index.
db::Query<BusinessMutationOutbox> openRowsOfOthers(LocalDatabase& db, const QString& ownerUid,
                                                   const QString& actorUid) {
  auto query = db.businessMutationOutboxs().filter();
  query.ownerUidEqualTo(ownerUid)
      .equalTo(QStringLiteral("status"), qint64(BusinessMutationStatus::pending))
      .notEqualTo(QStringLiteral("actorUid"), actorUid);
  return query;
}

}  // namespace

std::optional<BusinessMutationOutbox> LocalStorageService::loadOpenBusinessMutationAbout(
    const QString& commandType, const QString& subject, const QString& actorUid) {
  if (subject.isEmpty()) return std::nullopt;
  LocalDatabase& db = _getDb();
  // A subject is stored for open rows only, so its index leads straight to them.
  QList<BusinessMutationOutbox> rows = db.businessMutationOutboxs()
                                           .filter()
                                           .equalTo(QStringLiteral("openSubject"), subject)
                                           .ownerUidEqualTo(_ownerUid())
                                           .equalTo(QStringLiteral("commandType"), commandType)
                                           .equalTo(QStringLiteral("actorUid"), actorUid)
                                           .findAll();
  if (rows.isEmpty()) return std::nullopt;
  return *std::min_element(rows.cbegin(), rows.cend(), inReplayOrder);
}

QList<BusinessMutationOutbox> LocalStorageService::loadOpenBusinessMutationsOfOthers(
    const QString& actorUid) {
  QList<BusinessMutationOutbox> rows =
      openRowsOfOthers(_getDb(), _ownerUid(), actorUid)
          // A sort by time either way: the planner then takes the index that holds the actor.
          .sortBy(QStringLiteral("createdAt"))
          .findAll();
  std::sort(rows.begin(), rows.end(), inReplayOrder);
  return rows;
}

qint64 LocalStorageService::countOpenBusinessMutationsOfOthers(const QString& actorUid) {
  return openRowsOfOthers(_getDb(), _ownerUid(), actorUid).count();
}

QList<qint64> LocalStorageService::openBusinessMutationIdsOfOthers(const QString& actorUid) {
  return openRowsOfOthers(_getDb(), _ownerUid(), actorUid).findIds();
}

QList<BusinessMutationOutbox> LocalStorageService::loadOpenBusinessMutationsPage(
    RowsOf rowsOf, const QString& actorUid, const std::optional<ReplayPlace>& after, qint64 count) {
  if (count <= 0) return {};
  LocalDatabase& db = _getDb();
  auto query = db.businessMutationOutboxs().filter();
  query.ownerUidEqualTo(_ownerUid())
      .equalTo(QStringLiteral("status"), qint64(BusinessMutationStatus::pending));
  if (rowsOf == RowsOf::actor) {
    query.equalTo(QStringLiteral("actorUid"), actorUid);
  } else {
    query.notEqualTo(QStringLiteral("actorUid"), actorUid);
  }
  if (after) {
    query.after(QStringLiteral("createdAt"), after->createdAt, QStringLiteral("commandUuid"),
                after->commandUuid);
  }
  // The commandUuid settles rows made in the same microsecond, as replay order does.
  query.sortBy(QStringLiteral("createdAt")).sortBy(QStringLiteral("commandUuid")).limit(count);
  return query.findAll();
}

qint64 LocalStorageService::countOpenBusinessMutationsOf(const QString& actorUid) {
  LocalDatabase& db = _getDb();
  return db.businessMutationOutboxs()
      .filter()
      .ownerUidEqualTo(_ownerUid())
      .equalTo(QStringLiteral("status"), qint64(BusinessMutationStatus::pending))
      .equalTo(QStringLiteral("actorUid"), actorUid)
      .count();
}
