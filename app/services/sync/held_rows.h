#pragma once
// The rows another sign-in's open changes wrote on this device. No other sign-in pushes them, since
// that would send the work under its own name, and no pull replaces them, since that would lose
// the work; they wait until that change is sent or discarded. Party balance entries are never
// held: the cloud replaces a business's entries whole, so they always go whole.

#include <QHash>
#include <QSet>
#include <QString>

#include "db/row_ids_by_table.h"
#include "services/cloud/business_rows.h"

class LocalStorageService;

struct HeldRows {
  // By store table: the local ids, and the keys the cloud's copies of them carry.
  RowIdsByTable ids;
  QHash<QString, QSet<QString>> keys;

  bool isEmpty() const { return ids.isEmpty(); }
  // Whether any of the `written` rows is held.
  bool holdsAnyOf(const RowIdsByTable& written) const;
};

// The held rows of the store's scope owner, for a session whose user is `actorUid`.
HeldRows loadHeldRows(LocalStorageService& store, const QString& actorUid);

// Takes out of `rows` the rows `held` names: by local id (rows loaded from the store to push) or
// by key (rows pulled from the cloud).
void dropHeldById(BusinessRows& rows, const RowIdsByTable& held);
void dropHeldByKey(BusinessRows& rows, const HeldRows& held);
// Moves out of `rows` the rows `ids` names by local id, and answers them. Party balance entries
// stay, as they are never held.
BusinessRows takeById(BusinessRows& rows, const RowIdsByTable& ids);
