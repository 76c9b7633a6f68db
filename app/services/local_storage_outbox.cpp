// The business-mutation outbox: storing command rows, the open rows in replay order, and
// marking rows synced or conflicted.
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "db/change_record.h"
#include "services/local_storage_service.h"
#include "services/recorded_changes_text.h"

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

// The owner's open rows (of one command type when given) in replay order. Only open rows are
// read: the owner-and-status index answers the filter, so the cost follows the open rows, not
// the synced history.
QList<BusinessMutationOutbox> openRows(db::Collection<BusinessMutationOutbox>& outbox,
                                       const QString& owner,
                                       const std::optional<QString>& commandType) {
  auto query = outbox.filter();
  query.ownerUidEqualTo(owner).equalTo(QStringLiteral("status"),
                                       qint64(BusinessMutationStatus::pending));
  if (commandType) query.equalTo(QStringLiteral("commandType"), *commandType);
  QList<BusinessMutationOutbox> open = query.findAll();
  // Replay order compares uuids by UTF-16 code units, which SQLite's text order does not.
  std::sort(open.begin(), open.end(),
            [](const BusinessMutationOutbox& a, const BusinessMutationOutbox& b) {
              return BusinessMutationOutbox::fifoCompare(a, b) < 0;
            });
  return open;
}

// A sale whose stock was applied anywhere was recorded, whatever its row says.
bool namesRecordedSale(LocalDatabase& db, const BusinessMutationOutbox& row) {
  if (row.commandType != QLatin1String("sale.save")) return false;
  const QJsonObject payload = QJsonDocument::fromJson(row.payloadJson.toUtf8()).object();
  const std::optional<Sale> sale =
      db.sales().getByKey(payload.value(QLatin1String("sale_id")).toString().trimmed());
  return sale && (sale->stockApplied || sale->cloudStockApplied);
}

// The stock of one product as the put-back of a discarded change moves it: what its live batches
// hold, and each live item's quantity by local id.
struct ProductStock {
  double inBatches = 0;
  QHash<qint64, double> itemQuantities;
};
using StockFigures = QHash<QString, ProductStock>;

QString stockKeyOf(const QString& name) { return name.trimmed().toLower(); }

// The products whose stock a change wrote: the items and the batches it touched, by key.
QSet<QString> stockKeysWrittenBy(LocalDatabase& db, const QString& owner,
                                 const RowIdsByTable& written) {
  QSet<QString> keys;
  for (const qint64 id : written.value(Item::schema().name())) {
    const std::optional<Item> item = db.items().get(id);
    if (item && item->ownerUid == owner) keys.insert(stockKeyOf(item->name));
  }
  for (const qint64 id : written.value(StockBatch::schema().name())) {
    const std::optional<StockBatch> batch = db.stockBatchs().get(id);
    if (batch && batch->ownerUid == owner) keys.insert(stockKeyOf(batch->productName));
  }
  return keys;
}

StockFigures stockFiguresOf(LocalDatabase& db, const QString& owner, const QSet<QString>& keys) {
  StockFigures figures;
  if (keys.isEmpty()) return figures;
  auto batches = db.stockBatchs().filter();
  for (const StockBatch& batch : batches.ownerUidEqualTo(owner).deletedEqualTo().findAll()) {
    const QString key = stockKeyOf(batch.productName);
    if (keys.contains(key)) figures[key].inBatches += batch.remainingQuantity;
  }
  auto items = db.items().filter();
  for (const Item& item : items.ownerUidEqualTo(owner).deletedEqualTo().findAll()) {
    const QString key = stockKeyOf(item.name);
    if (keys.contains(key)) figures[key].itemQuantities.insert(item.id, item.quantity);
  }
  return figures;
}

// An item kept as it is (changed since the discarded change) still counts the stock the put-back
// took away: its quantity moves with its batches, stamped now so that it goes out like an edit.
void settleItemQuantities(LocalDatabase& db, const StockFigures& before,
                          const StockFigures& after) {
  for (auto product = after.cbegin(); product != after.cend(); ++product) {
    const ProductStock was = before.value(product.key());
    const double batchesMoved = product->inBatches - was.inBatches;
    for (auto item = product->itemQuantities.cbegin(); item != product->itemQuantities.cend();
         ++item) {
      if (!was.itemQuantities.contains(item.key())) continue;
      const double itemMoved = item.value() - was.itemQuantities.value(item.key());
      const double missing = batchesMoved - itemMoved;
      if (std::abs(missing) < 1e-9) continue;
      std::optional<Item> stored = db.items().get(item.key());
      if (!stored) continue;
      stored->quantity += missing;
      stored->updatedAt = DateTime::now();
      db.items().put(*stored);
      // One item carries a product's stock.
      break;
    }
  }
}

// The rows of the same whole save of the same record that came before `sent`, open (another
// user's, or one never answered) or refused. The record as the cloud holds it is `sent`'s or
// newer, so nothing of theirs is owed any more: they are settled, marked as superseded, and
// neither listed as unsent nor held. An open row that added a record (a new agent) still owes
// it and stays.
void settleSupersededBy(LocalDatabase& db, const BusinessMutationOutbox& sent,
                        const DateTime& now) {
  if (!sent.savesSubjectWhole()) return;
  const std::optional<QString> subject = sent.subject();
  if (!subject) return;
  auto& outbox = db.businessMutationOutboxs();
  QList<BusinessMutationOutbox> earlier =
      outbox.filter()
          .equalTo(QStringLiteral("openSubject"), *subject)
          .ownerUidEqualTo(sent.ownerUid)
          .equalTo(QStringLiteral("commandType"), sent.commandType)
          .findAll();
  earlier.removeIf([](const BusinessMutationOutbox& row) {
    return !LocalStorageService::rowsAddedBy(row).isEmpty();
  });
  earlier.append(outbox.filter()
                     .ownerUidEqualTo(sent.ownerUid)
                     .equalTo(QStringLiteral("status"), qint64(BusinessMutationStatus::conflicted))
                     .equalTo(QStringLiteral("commandType"), sent.commandType)
                     .findAll());
  for (BusinessMutationOutbox& row : earlier) {
    if (row.subject() != subject || BusinessMutationOutbox::fifoCompare(row, sent) >= 0) continue;
    qInfo().noquote() << "Settling a change a later one of its record superseded:"
                      << row.commandType << row.commandUuid << "by" << sent.commandUuid;
    row.status = BusinessMutationStatus::synced;
    row.syncedAt = now;
    row.updatedAt = now;
    row.errorMessage = QStringLiteral("superseded by ") + sent.commandUuid;
    outbox.putByKey(row);
  }
}

}  // namespace

void LocalStorageService::upsertBusinessMutation(BusinessMutationOutbox& row) {
  LocalDatabase& db = _getDb();
  row.ownerUid = _ownerUid();
  db.write([&] { db.businessMutationOutboxs().putByKey(row); });
}

QList<BusinessMutationOutbox> LocalStorageService::loadOpenBusinessMutations() {
  LocalDatabase& db = _getDb();
  return openRows(db.businessMutationOutboxs(), _ownerUid(), std::nullopt);
}

std::optional<BusinessMutationOutbox> LocalStorageService::loadOpenBusinessMutationForTouchedEntity(
    const QString& commandType, const QString& entityKey) {
  const QString type = commandType.trimmed();
  const QString key = entityKey.trimmed();
  if (type.isEmpty() || key.isEmpty()) return std::nullopt;
  LocalDatabase& db = _getDb();
  for (const BusinessMutationOutbox& row :
       openRows(db.businessMutationOutboxs(), _ownerUid(), type)) {
    if (touchesEntity(row.touchedEntitiesJson, key)) return row;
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
      auto row = outbox.getByKey(uuid);
      if (!row) continue;
      row->status = BusinessMutationStatus::synced;
      row->syncedAt = now;
      row->updatedAt = now;
      row->errorMessage = QString();
      outbox.putByKey(*row);
      settleSupersededBy(db, *row, now);
    }
  });
}

void LocalStorageService::markBusinessMutationConflicted(const QString& commandUuid,
                                                         const QString& errorMessage) {
  LocalDatabase& db = _getDb();
  auto& outbox = db.businessMutationOutboxs();
  db.write([&] {
    auto row = outbox.getByKey(commandUuid);
    if (!row) return;
    const DateTime now = DateTime::now();
    row->status = BusinessMutationStatus::conflicted;
    row->lastAttemptAt = now;
    row->updatedAt = now;
    row->errorMessage = errorMessage;
    outbox.putByKey(*row);
  });
}

void LocalStorageService::markBusinessMutationAttempted(const QString& commandUuid) {
  LocalDatabase& db = _getDb();
  auto& outbox = db.businessMutationOutboxs();
  db.write([&] {
    auto row = outbox.getByKey(commandUuid);
    if (!row) return;
    row->lastAttemptAt = DateTime::now();
    outbox.putByKey(*row);
  });
}

qint64 LocalStorageService::countBusinessMutations(BusinessMutationStatus status) {
  LocalDatabase& db = _getDb();
  return db.businessMutationOutboxs()
      .filter()
      .ownerUidEqualTo(_ownerUid())
      .equalTo(QStringLiteral("status"), qint64(status))
      .count();
}

QList<qint64> LocalStorageService::businessMutationIds(BusinessMutationStatus status) {
  LocalDatabase& db = _getDb();
  return db.businessMutationOutboxs()
      .filter()
      .ownerUidEqualTo(_ownerUid())
      .equalTo(QStringLiteral("status"), qint64(status))
      .findIds();
}

QList<BusinessMutationOutbox> LocalStorageService::loadConflictedBusinessMutations() {
  LocalDatabase& db = _getDb();
  QList<BusinessMutationOutbox> rows =
      db.businessMutationOutboxs()
          .filter()
          .ownerUidEqualTo(_ownerUid())
          .equalTo(QStringLiteral("status"), qint64(BusinessMutationStatus::conflicted))
          .findAll();
  std::sort(rows.begin(), rows.end(),
            [](const BusinessMutationOutbox& a, const BusinessMutationOutbox& b) {
              return BusinessMutationOutbox::fifoCompare(a, b) < 0;
            });
  return rows;
}

LocalStorageService::WriteMark LocalStorageService::writeMark() {
  db::Database& database = _getDb().database();
  return {.connection = database.serial(), .rowsWritten = database.totalChanges()};
}

std::optional<DateTime> LocalStorageService::latestBusinessMutationCreatedAt() {
  LocalDatabase& db = _getDb();
  std::optional<DateTime> latest;
  // One look-up per status, each the last entry of its stretch of the owner's index.
  for (const BusinessMutationStatus status :
       {BusinessMutationStatus::pending, BusinessMutationStatus::synced,
        BusinessMutationStatus::conflicted}) {
    const std::optional<BusinessMutationOutbox> row =
        db.businessMutationOutboxs()
            .filter()
            .ownerUidEqualTo(_ownerUid())
            .equalTo(QStringLiteral("status"), qint64(status))
            .sortBy(QStringLiteral("createdAt"), true)
            .findFirst();
    if (row && (!latest || *latest < row->createdAt)) latest = row->createdAt;
  }
  return latest;
}

LocalStorageService::MutationDiscard LocalStorageService::discardBusinessMutation(
    const QString& commandUuid, const QString& unrecordedSaleId) {
  LocalDatabase& db = _getDb();
  const QString owner = _ownerUid();
  auto& outbox = db.businessMutationOutboxs();
  MutationDiscard result;
  db.write([&] {
    const std::optional<BusinessMutationOutbox> row = outbox.getByKey(commandUuid);
    if (!row || row->ownerUid != owner) return;
    result.written = rowsWrittenBy(*row);
    result.madeAt = row->createdAt;
    // Never sent, so nothing of it is anywhere else: what it wrote here goes too. A row that was
    // sent and refused had its records sent by the row push already; they stay.
    if (row->isOpen() && !namesRecordedSale(db, *row)) {
      const QSet<QString> keys = stockKeysWrittenBy(db, owner, result.written);
      const StockFigures before = stockFiguresOf(db, owner, keys);
      const db::UndoOutcome undone =
          db::undoChanges(db.database(), RecordedChangesText::fromStored(row->localChanges),
                          {StockBatch::schema().name()});
      if (undone.stopped) {
        result.stockUsedSince = true;
        return;
      }
      if (undone.unfit) {
        result.recordedInAnOlderShape = true;
        return;
      }
      settleItemQuantities(db, before, stockFiguresOf(db, owner, keys));
    }
    result.discarded = outbox.deleteByKey(commandUuid);
    const QString saleId = unrecordedSaleId.trimmed();
    if (saleId.isEmpty()) return;
    const std::optional<Sale> sale = db.sales().getByKey(saleId);
    // A sale whose stock was applied anywhere was recorded: it stays.
    if (!sale || sale->ownerUid != owner || sale->stockApplied || sale->cloudStockApplied) return;
    db.sales().deleteByKey(saleId);
  });
  return result;
}

void LocalStorageService::clearBusinessMutationAttempts(const QStringList& commandUuids) {
  LocalDatabase& db = _getDb();
  if (commandUuids.isEmpty()) return;
  auto& outbox = db.businessMutationOutboxs();
  db.write([&] {
    for (const QString& uuid : commandUuids) {
      auto row = outbox.getByKey(uuid);
      if (!row || !row->isOpen()) continue;
      row->lastAttemptAt.reset();
      outbox.putByKey(*row);
    }
  });
}

QString LocalStorageService::recordLocalChanges(const std::function<void()>& step) {
  LocalDatabase& db = _getDb();
  // The outbox and the settings are the engine's and the device's own, not the change's.
  const QStringList ignored{BusinessMutationOutbox::schema().name(), AppSetting::schema().name()};
  return RecordedChangesText::toStored(db::recordChanges(db.database(), ignored, step));
}

RowIdsByTable LocalStorageService::rowsOfChangesUnsentByOthers(const QString& actorUid) {
  RowIdsByTable rows;
  for (const BusinessMutationOutbox& row : loadOpenBusinessMutationsOfOthers(actorUid)) {
    const RowIdsByTable written = rowsWrittenBy(row);
    for (auto it = written.cbegin(); it != written.cend(); ++it) rows[it.key()].unite(it.value());
  }
  return rows;
}

RowIdsByTable LocalStorageService::rowsAddedBy(const BusinessMutationOutbox& row) {
  if (row.localChanges.isEmpty()) return {};
  return db::insertedRowIds(RecordedChangesText::fromStored(row.localChanges));
}

RowIdsByTable LocalStorageService::rowsWrittenBy(const BusinessMutationOutbox& row) {
  if (row.localChanges.isEmpty()) return {};
  return db::changedRowIds(RecordedChangesText::fromStored(row.localChanges));
}
