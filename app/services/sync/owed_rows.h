#pragma once
// Rows the cloud is owed whatever their times: rows a push left out because they were held, and
// rows a discard put back. The push loads rows changed since its mark; these it loads by id as
// well, until a push has sent them. Kept per owner in the device's settings.

#include <QString>

#include "db/row_ids_by_table.h"
#include "services/cloud/business_rows.h"

class LocalStorageService;

namespace OwedRows {

QString settingKey(const QString& ownerUid);
RowIdsByTable load(LocalStorageService& store, const QString& ownerUid);
void save(LocalStorageService& store, const QString& ownerUid, const RowIdsByTable& rows);
// Adds `rows` to what the owner is owed.
void add(LocalStorageService& store, const QString& ownerUid, const RowIdsByTable& rows);

// Adds to `rows` the owed rows of the store's scope owner that are not among them yet; the ids
// of owed rows the store no longer holds (a discard's undo removed them), which are owed no more.
// `rows` holds every balance entry (they go whole): an owed one not among them is gone too.
RowIdsByTable loadInto(LocalStorageService& store, const RowIdsByTable& owed, BusinessRows& rows);
// The local ids of the rows in `rows`, by table.
RowIdsByTable idsOf(const BusinessRows& rows);
// `first` with `second`'s ids added; `first` without `second`'s ids.
RowIdsByTable united(RowIdsByTable first, const RowIdsByTable& second);
RowIdsByTable without(RowIdsByTable first, const RowIdsByTable& second);

}  // namespace OwedRows
