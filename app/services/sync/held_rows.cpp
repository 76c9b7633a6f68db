#include "services/sync/held_rows.h"

#include <tuple>
#include <type_traits>

#include "services/local_storage_service.h"
#include "services/sync/business_row_kinds.h"
#include "services/sync/owed_rows.h"

namespace {

template <class Row>
QString keyOf(const Row& row) {
  const auto& schema = Row::schema();
  return schema.property(schema.keyProperty()).toJson(row).toString();
}

template <class Row>
constexpr bool isHeldKind() {
  return !std::is_same_v<Row, PartyBalanceEntry>;
}

// Runs `each(list)` for every list of BusinessRows that can be held.
template <class Each>
void forEachHeldKind(BusinessRows& rows, Each each) {
  std::apply(
      [&](auto... list) {
        const auto visit = [&](auto member) {
          using Row = typename std::decay_t<decltype(rows.*member)>::value_type;
          if constexpr (isHeldKind<Row>()) each(rows.*member);
        };
        (visit(list), ...);
      },
      kMergedRowLists);
}

// The records a save writes whole from its form, the person seeing the record as it stands: a
// later save of one is that person's content throughout. Stock rows are not among them: their
// figures add up what each change brought.
bool isSavedWhole(const QString& table) {
  return table == Customer::schema().name() || table == Party::schema().name();
}

// Of the rows other users' open changes wrote, the records saved whole that the actor's own open
// changes wrote later: the content there is the actor's newer one, which goes with its change.
// Without this, two sign-ins' open changes of one record would each wait for the other for ever.
RowIdsByTable writtenLaterByTheActor(LocalStorageService& store, const QString& actorUid,
                                     const RowIdsByTable& byOthers) {
  if (!byOthers.contains(Customer::schema().name()) && !byOthers.contains(Party::schema().name())) {
    return {};
  }
  QHash<QString, QHash<qint64, DateTime>> othersLatest;
  QHash<QString, QHash<qint64, DateTime>> ownLatest;
  // A record another user's change added has never reached the cloud: it waits for that change
  // whatever came later, so that no one else sends it.
  RowIdsByTable addedByOthers;
  for (const BusinessMutationOutbox& row : store.loadOpenBusinessMutations()) {
    const bool own = row.actorUid == actorUid;
    auto& latest = own ? ownLatest : othersLatest;
    if (!own)
      addedByOthers = OwedRows::united(addedByOthers, LocalStorageService::rowsAddedBy(row));
    const RowIdsByTable written = LocalStorageService::rowsWrittenBy(row);
    for (auto table = written.cbegin(); table != written.cend(); ++table) {
      if (!isSavedWhole(table.key()) || !byOthers.contains(table.key())) continue;
      QHash<qint64, DateTime>& times = latest[table.key()];
      for (const qint64 id : table.value()) {
        const auto found = times.constFind(id);
        if (found == times.cend() || *found < row.updatedAt) times.insert(id, row.updatedAt);
      }
    }
  }
  RowIdsByTable later;
  for (auto table = ownLatest.cbegin(); table != ownLatest.cend(); ++table) {
    const QHash<qint64, DateTime> others = othersLatest.value(table.key());
    const QSet<qint64> added = addedByOthers.value(table.key());
    for (auto row = table->cbegin(); row != table->cend(); ++row) {
      const auto other = others.constFind(row.key());
      if (other == others.cend() || !(*other < row.value()) || added.contains(row.key())) continue;
      later[table.key()].insert(row.key());
    }
  }
  return later;
}

}  // namespace

bool HeldRows::holdsAnyOf(const RowIdsByTable& written) const {
  for (auto table = written.cbegin(); table != written.cend(); ++table) {
    const auto held = ids.constFind(table.key());
    if (held != ids.cend() && held->intersects(table.value())) return true;
  }
  return false;
}

HeldRows loadHeldRows(LocalStorageService& store, const QString& actorUid) {
  HeldRows held;
  RowIdsByTable written = store.rowsOfChangesUnsentByOthers(actorUid);
  if (written.isEmpty()) return held;
  const RowIdsByTable later = writtenLaterByTheActor(store, actorUid, written);
  for (auto table = later.cbegin(); table != later.cend(); ++table) {
    written[table.key()].subtract(table.value());
  }
  BusinessRows none;
  forEachHeldKind(none, [&](auto& list) {
    using Row = typename std::decay_t<decltype(list)>::value_type;
    const QString table = Row::schema().name();
    const auto found = written.constFind(table);
    if (found == written.cend() || found->isEmpty()) return;
    held.ids.insert(table, *found);
    QSet<QString>& keys = held.keys[table];
    for (const Row& row : store.loadRowsByLocalId<Row>(*found)) keys.insert(keyOf(row));
  });
  return held;
}

void dropHeldById(BusinessRows& rows, const RowIdsByTable& held) {
  if (held.isEmpty()) return;
  forEachHeldKind(rows, [&](auto& list) {
    using Row = typename std::decay_t<decltype(list)>::value_type;
    const auto found = held.constFind(Row::schema().name());
    if (found == held.cend()) return;
    list.removeIf([&](const Row& row) { return found->contains(row.id); });
  });
}

BusinessRows takeById(BusinessRows& rows, const RowIdsByTable& ids) {
  BusinessRows taken;
  if (ids.isEmpty()) return taken;
  std::apply(
      [&](auto... list) {
        const auto take = [&](auto member) {
          using Row = typename std::decay_t<decltype(rows.*member)>::value_type;
          if constexpr (isHeldKind<Row>()) {
            const auto found = ids.constFind(Row::schema().name());
            if (found == ids.cend()) return;
            QList<Row>& from = rows.*member;
            for (const Row& row : from) {
              if (found->contains(row.id)) (taken.*member).append(row);
            }
            from.removeIf([&](const Row& row) { return found->contains(row.id); });
          }
        };
        (take(list), ...);
      },
      kMergedRowLists);
  return taken;
}

void dropHeldByKey(BusinessRows& rows, const HeldRows& held) {
  if (held.isEmpty()) return;
  forEachHeldKind(rows, [&](auto& list) {
    using Row = typename std::decay_t<decltype(list)>::value_type;
    const auto found = held.keys.constFind(Row::schema().name());
    if (found == held.keys.cend()) return;
    list.removeIf([&](const Row& row) { return found->contains(keyOf(row)); });
  });
}
