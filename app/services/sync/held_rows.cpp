#include "services/sync/held_rows.h"

#include <tuple>
#include <type_traits>

#include "services/local_storage_service.h"
#include "services/sync/business_row_kinds.h"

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
  const RowIdsByTable written = store.rowsOfChangesUnsentByOthers(actorUid);
  if (written.isEmpty()) return held;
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

void dropHeldByKey(BusinessRows& rows, const HeldRows& held) {
  if (held.isEmpty()) return;
  forEachHeldKind(rows, [&](auto& list) {
    using Row = typename std::decay_t<decltype(list)>::value_type;
    const auto found = held.keys.constFind(Row::schema().name());
    if (found == held.keys.cend()) return;
    list.removeIf([&](const Row& row) { return found->contains(keyOf(row)); });
  });
}
