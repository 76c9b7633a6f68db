// The snapshot lists a staff session's rights do not open. The cloud names them with every
// snapshot; this device drops what an earlier, broader session pulled of them, so that no screen
// shows it, and remembers that it no longer holds those lists whole: a later run whose session
// may read them (an owner's, or a broader staff session's) reads them from the start again.
#include "core/latin1_text.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "services/sync/owed_rows.h"
#include "services/sync/sync_run_state.h"
#include "services/sync/sync_service.h"

namespace {

using Latin1Text::s;

const QChar kSeparator = QLatin1Char(',');

std::optional<DateTime> timeSetting(LocalStorageService& store, const QString& key) {
  const std::optional<QString> text = store.loadAppSetting(key);
  if (!text) return std::nullopt;
  return DateTime::parse(*text);
}

}  // namespace

QString SyncService::closedListsKey(const QString& o) { return s("sync_closed_lists_") + o; }

QStringList SyncService::closedLists(const QString& ownerUid) {
  const std::optional<QString> text = store_.loadAppSetting(closedListsKey(ownerUid));
  if (!text) return {};
  return text->split(kSeparator, Qt::SkipEmptyParts);
}

bool SyncService::reopensLists(const QStringList& closedBefore, const QStringList& closedNow) {
  for (const QString& list : closedBefore) {
    if (!closedNow.contains(list)) return true;
  }
  return false;
}

void SyncService::settleClosedLists(RunState& run) {
  // Every list open to this session has just come whole; the closed ones are all it lacks.
  const QString key = closedListsKey(run.ownerUid);
  if (run.closedLists.isEmpty()) {
    store_.removeAppSetting(key);
    return;
  }
  // Only a list that has just closed holds rows an earlier session pulled. Once dropped, what is
  // left of it is changes no session here can send, whatever later runs push.
  QStringList newlyClosed;
  for (const QString& list : run.closedLists) {
    if (!run.closedBefore.contains(list)) newlyClosed.append(list);
  }
  if (!newlyClosed.isEmpty()) dropListsPulledEarlier(run, newlyClosed);
  QStringList closed = run.closedLists;
  closed.sort();
  store_.saveAppSetting(key, closed.join(kSeparator));
}

void SyncService::dropListsPulledEarlier(RunState& run, const QStringList& lists) {
  // What was written here after the last push (before any push, after the last pull) may never
  // have reached the cloud, and this device holds its only copy: it stays.
  std::optional<DateTime> sentUpTo = timeSetting(store_, pushMarkKey(run.ownerUid));
  if (!sentUpTo) sentUpTo = timeSetting(store_, cursorKey(run.ownerUid));
  const QString names = lists.join(QStringLiteral(", "));
  if (!sentUpTo) {
    qCWarning(syncLog).noquote() << "Nothing here is known to have reached the cloud; the rows of"
                                 << names << "stay";
    return;
  }
  // Held and owed rows never went, whatever their times.
  const RowIdsByTable unsent = OwedRows::united(run.held.ids, OwedRows::load(store_, run.ownerUid));
  const LocalStorageService::TableRowsRemoval removal =
      store_.removeOwnerRowsOfTables(run.ownerUid, lists, *sentUpTo, unsent);
  if (removal.removed > 0) {
    run.droppedClosedRows = true;
    qCInfo(syncLog).noquote() << removal.removed << "rows of" << names
                              << "pulled by an earlier session were removed";
  }
  if (removal.kept > 0) {
    qCWarning(syncLog).noquote() << removal.kept << "rows of" << names
                                 << "hold changes not sent; they stay on the device";
  }
}
