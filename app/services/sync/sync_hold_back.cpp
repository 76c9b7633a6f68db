// What a push sends and what it leaves: rows another user's unsent changes wrote stay held, and
// rows the cloud is owed go whatever their times.
#include "services/cloud/cloud_service.h"
#include "services/cloud/session_view.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "services/sync/owed_rows.h"
#include "services/sync/session_actor.h"
#include "services/sync/sync_run_state.h"
#include "services/sync/sync_service.h"

namespace {

const QString kSettingsChangedAt = QStringLiteral("settings_local_updated_at");
const QString kSettingsPushedAt = QStringLiteral("settings_pushed_at");

std::optional<DateTime> userTime(LocalStorageService& store, const QString& owner,
                                 const QString& name) {
  const std::optional<QString> text = store.loadUserSetting(owner, name);
  if (!text) return std::nullopt;
  return DateTime::parse(*text);
}

QString stockKeyOf(const QString& name) { return name.trimmed().toLower(); }

}  // namespace

QCoro::Task<> SyncService::settleAttemptedChanges(RunState& run) {
  store_.setScope(run.ownerUid);
  const QString actor = sessionActorUid(hooks_.session, run.ownerUid);
  // This session's own rows go out again under their ids, and the cloud answers a repeat as
  // such; only another user's rows are asked about.
  QStringList attempted;
  for (const BusinessMutationOutbox& row : store_.loadOpenBusinessMutationsOfOthers(actor)) {
    if (row.lastAttemptAt) attempted.append(row.commandUuid);
  }
  if (!attempted.isEmpty() && !run.readOnly) {
    try {
      const QStringList processed = co_await cloud_.processedCommandUuids(run.ownerUid, attempted);
      store_.markBusinessMutationsSynced(processed);
      QStringList neverRecorded = attempted;
      neverRecorded.removeIf([&](const QString& uuid) { return processed.contains(uuid); });
      store_.clearBusinessMutationAttempts(neverRecorded);
      if (!processed.isEmpty()) {
        qCInfo(syncLog).noquote() << processed.size()
                                  << "changes whose send was cut off had reached the cloud";
      }
    } catch (const std::exception& error) {
      // Asked again by the next run; meanwhile the rows stay held.
      qCWarning(syncLog).noquote() << "Could not ask the cloud about changes sent without an "
                                      "answer:"
                                   << error.what();
    }
  }
  run.held = loadHeldRows(store_, actor);
  holdItemsOfHeldSales(run);
  run.owedBefore = OwedRows::load(store_, run.ownerUid);
}

BusinessRows SyncService::loadRowsToPush(RunState& run) {
  BusinessRows rows = loadChangedRows(run.pushCutoff);
  run.owedGone = OwedRows::loadInto(store_, run.owedBefore, rows);
  dropHeldById(rows, run.held.ids);
  return rows;
}

void SyncService::holdItemsOfHeldSales(RunState& run) {
  const QSet<qint64> heldSales = run.held.ids.value(Sale::schema().name());
  if (heldSales.isEmpty()) return;
  // A held sale's stock goes out with it, as its delta. Its items wait with it both ways: one
  // pushed now would carry the quantity the sale took, and the delta later would take it twice;
  // one pulled now would carry the cloud's quantity, which the sale has not yet taken from.
  QSet<QString> products;
  for (const Sale& sale : store_.loadSalesAwaitingCloudStock()) {
    if (!heldSales.contains(sale.id)) continue;
    for (const SaleLine& line : sale.lines) {
      if (!line.nonInventory) products.insert(stockKeyOf(line.itemName));
    }
  }
  if (products.isEmpty()) return;
  const QString table = Item::schema().name();
  for (const Item& item : store_.loadItems()) {
    if (!products.contains(stockKeyOf(item.name))) continue;
    run.held.ids[table].insert(item.id);
    run.held.keys[table].insert(item.itemId);
  }
}

std::optional<DateTime> SyncService::settingsToPush(const RunState& run) {
  const std::optional<DateTime> changedAt = userTime(store_, run.ownerUid, kSettingsChangedAt);
  if (!changedAt) return std::nullopt;
  // Owed until a push notes them: never by the folder's push mark, which another sign-in's runs
  // move past a change they may not send. Without a mark of their own they go once more; the
  // cloud keeps the newer of the two.
  const std::optional<DateTime> pushedAt = userTime(store_, run.ownerUid, kSettingsPushedAt);
  if (!pushedAt || *changedAt > *pushedAt) return changedAt;
  return std::nullopt;
}

void SyncService::noteSettingsPushed(const QString& ownerUid, const DateTime& changedAt) {
  store_.saveUserSetting(ownerUid, kSettingsPushedAt, changedAt.toCloudText());
}
