/*
 * Keeps each owner's owed row ids as one JSON setting, an object of table names to id arrays, and
 * brings those rows into a push's lists. `load` and `save` are the two ends of that setting, and
 * `add` runs both. The set operations work on copies, so nothing is stored until `save` is called.
 */
#include "services/sync/owed_rows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <tuple>
#include <type_traits>

#include "services/local_storage_service.h"
#include "services/sync/business_row_kinds.h"

namespace OwedRows {

QString settingKey(const QString& ownerUid) { return QStringLiteral("sync_owed_rows_") + ownerUid; }

RowIdsByTable load(LocalStorageService& store, const QString& ownerUid) {
  RowIdsByTable rows;
  const std::optional<QString> text = store.loadAppSetting(settingKey(ownerUid));
  if (!text) return rows;
  // Text that does not parse gives an empty object, and so no owed rows.
  const QJsonObject tables = QJsonDocument::fromJson(text->toUtf8()).object();
  for (auto table = tables.begin(); table != tables.end(); ++table) {
    for (const QJsonValue& id : table.value().toArray()) {
      // JSON numbers are doubles, so ids pass through unchanged up to 2^53.
      rows[table.key()].insert(static_cast<qint64>(id.toDouble()));
    }
  }
  return rows;
}

void save(LocalStorageService& store, const QString& ownerUid, const RowIdsByTable& rows) {
  QJsonObject tables;
  for (auto table = rows.cbegin(); table != rows.cend(); ++table) {
    if (table->isEmpty()) continue;
    QJsonArray ids;
    for (const qint64 id : table.value()) ids.append(static_cast<double>(id));
    tables.insert(table.key(), ids);
  }
  // Nothing owed is stored as no setting at all, which `load` reads back as an empty result.
  if (tables.isEmpty()) {
    store.removeAppSetting(settingKey(ownerUid));
    return;
  }
  store.saveAppSetting(settingKey(ownerUid),
                       QString::fromUtf8(QJsonDocument(tables).toJson(QJsonDocument::Compact)));
}

void add(LocalStorageService& store, const QString& ownerUid, const RowIdsByTable& rows) {
  if (rows.isEmpty()) return;
  // `save` replaces the whole setting, so the stored ids are read first and joined with the new
  // ones; an id owed already stays there once.
  save(store, ownerUid, united(load(store, ownerUid), rows));
}

RowIdsByTable loadInto(LocalStorageService& store, const RowIdsByTable& owed, BusinessRows& rows) {
  RowIdsByTable gone;
  if (owed.isEmpty()) return gone;
  std::apply(
      [&](auto... list) {
        const auto addOwed = [&](auto member) {
          auto& kind = rows.*member;
          using Row = typename std::decay_t<decltype(kind)>::value_type;
          const auto found = owed.constFind(Row::schema().name());
          if (found == owed.cend()) return;
          // Starts with every owed id and strikes off those found, first in `rows`, then in the
          // store. With 4, 7 and 9 owed, 4 in `rows` and 7 in the store, 7 is appended and 9 is
          // returned as gone. Striking off 4 before the store is read keeps it from being appended
          // twice.
          QSet<qint64> missing = *found;
          for (const Row& row : kind) missing.remove(row.id);
          // Balance entries always go whole, all of them in `rows`: an owed one missing there
          // was replaced since (a discard rewrites them) and is owed no more.
          if constexpr (!std::is_same_v<Row, PartyBalanceEntry>) {
            const QList<Row> loaded = store.loadRowsByLocalId<Row>(missing);
            for (const Row& row : loaded) missing.remove(row.id);
            kind.append(loaded);
          }
          if (!missing.isEmpty()) gone.insert(Row::schema().name(), missing);
        };
        (addOwed(list), ...);
      },
      kMergedRowLists);
  return gone;
}

RowIdsByTable idsOf(const BusinessRows& rows) {
  RowIdsByTable ids;
  std::apply(
      [&](auto... list) {
        const auto note = [&](auto member) {
          const auto& kind = rows.*member;
          using Row = typename std::decay_t<decltype(kind)>::value_type;
          // A list without rows adds no table, so the result is empty when `rows` is.
          if (kind.isEmpty()) return;
          QSet<qint64>& table = ids[Row::schema().name()];
          for (const Row& row : kind) table.insert(row.id);
        };
        (note(list), ...);
      },
      kMergedRowLists);
  return ids;
}

RowIdsByTable united(RowIdsByTable first, const RowIdsByTable& second) {
  for (auto table = second.cbegin(); table != second.cend(); ++table) {
    first[table.key()].unite(table.value());
  }
  return first;
}

RowIdsByTable without(RowIdsByTable first, const RowIdsByTable& second) {
  for (auto table = second.cbegin(); table != second.cend(); ++table) {
    const auto found = first.find(table.key());
    if (found == first.end()) continue;
    found->subtract(table.value());
    // A table emptied here is taken out, so that `isEmpty()` can tell that no ids are left: {4, 7}
    // without {4, 7} leaves no entry.
    if (found->isEmpty()) first.erase(found);
  }
  return first;
}

}  // namespace OwedRows
