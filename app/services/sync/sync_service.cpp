#include "services/sync/sync_service.h"

#include <qcoro/qcorotimer.h>
#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUuid>
#include <chrono>

#include "core/errors.h"
#include "core/latin1_text.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_refusal.h"
#include "services/cloud/cloud_service.h"
#include "services/cloud/session_view.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "services/sync/business_state_hooks.h"
#include "services/sync/device_slot_view.h"
#include "services/sync/outbox_status.h"
#include "services/sync/owed_rows.h"
#include "services/sync/permission_hooks.h"
#include "services/sync/sync_exclusion.h"
#include "services/sync/sync_run_state.h"

namespace {

using Latin1Text::s;

QString errorText(const std::exception& error) {
  if (const auto* app = dynamic_cast<const AppError*>(&error)) return app->toString();
  return QString::fromUtf8(error.what());
}

std::optional<DateTime> parsedSetting(LocalStorageService& store, const QString& key) {
  const std::optional<QString> text = store.loadAppSetting(key);
  if (!text) return std::nullopt;
  return DateTime::parse(*text);
}

// Balance entries are loaded whole, not by change time, so they say nothing about what is unsent.
qsizetype unsentRowCount(const BusinessRows& changed) {
  return changed.rowCount() - changed.partyBalanceEntries.size();
}

// A dropped task runs on; its result is nobody's.
QCoro::Task<> runDetached(SyncService& service, QString ownerUid) {
  co_await service.sync(ownerUid);
}

}  // namespace

// Resumes everybody waiting for a run to end, from the event loop.
struct SyncService::Completion {
  bool done = false;
  std::vector<std::coroutine_handle<>> waiters;

  struct Awaiter {
    Completion* completion;
    bool await_ready() const noexcept { return completion->done; }
    void await_suspend(std::coroutine_handle<> handle) { completion->waiters.push_back(handle); }
    void await_resume() const noexcept {}
  };
  Awaiter wait() { return Awaiter{this}; }

  void complete() {
    done = true;
    for (std::coroutine_handle<> handle : std::exchange(waiters, {})) {
      QTimer::singleShot(0, [handle] { handle.resume(); });
    }
  }
};

struct SyncService::FollowUp {
  Completion completion;
  bool result = false;
};

SyncService::SyncService(LocalStorageService& store, CloudService& cloud, SyncServiceHooks hooks,
                         SyncExclusion& exclusion)
    : store_(store), cloud_(cloud), hooks_(hooks), exclusion_(exclusion) {}

SyncService::~SyncService() = default;

void SyncService::requestSync(const QString& ownerUid) { runDetached(*this, ownerUid); }

QCoro::Task<bool> SyncService::sync(QString ownerUid, bool forceFullPull) {
  if (!forceFullPull && running_ && runningOwnerUid_ == ownerUid) {
    if (followUp_ && followUpOwnerUid_ == ownerUid) {
      const std::shared_ptr<FollowUp> queued = followUp_;
      co_await queued->completion.wait();
      co_return queued->result;
    }
    const std::shared_ptr<FollowUp> queued = std::make_shared<FollowUp>();
    followUp_ = queued;
    followUpOwnerUid_ = ownerUid;
    const std::shared_ptr<Completion> current = currentRun_;
    co_await current->wait();
    if (followUp_ == queued) {
      followUp_.reset();
      followUpOwnerUid_.reset();
    }
    const bool result = co_await sync(ownerUid, false);
    queued->result = result;
    queued->completion.complete();
    co_return result;
  }
  while (running_) {
    const std::shared_ptr<Completion> current = currentRun_;
    co_await current->wait();
  }
  running_ = true;
  runningOwnerUid_ = ownerUid;
  const std::shared_ptr<Completion> completion = std::make_shared<Completion>();
  currentRun_ = completion;
  const bool result = co_await runGuarded(ownerUid, forceFullPull);
  running_ = false;
  runningOwnerUid_.reset();
  if (currentRun_ == completion) currentRun_.reset();
  completion->complete();
  co_return result;
}

QCoro::Task<bool> SyncService::runGuarded(QString ownerUid, bool forceFullPull) {
  // Held for the whole run, so a reset never wipes what the run is merging or pushing.
  SyncExclusion::Guard guard = co_await exclusion_.acquire();
  bool completed = false;
  std::optional<QString> failure;
  bool sessionEnded = false;
  try {
    completed = co_await runSteps(ownerUid, forceFullPull);
  } catch (const StaffSessionEnded& error) {
    failure = errorText(error);
    sessionEnded = true;
  } catch (const std::exception& error) {
    failure = errorText(error);
  } catch (...) {
    failure = s("unknown error");
  }
  // Payloads and tokens never reach this line: only the error's text form does.
  if (failure) {
    qCWarning(syncLog).noquote() << QStringLiteral("SyncService: SYNC FAILED → ") + *failure;
    // A staff session that ended is not retried; anything else is.
    if (!sessionEnded) scheduleRetry(ownerUid);
  } else if (completed) {
    endRetries();
  }
  if (sessionEnded && hooks_.session.isQRUser()) hooks_.access.staffSessionEnded();
  co_return completed;
}

QCoro::Task<bool> SyncService::runSteps(QString ownerUid, bool forceFullPull) {
  RunState run;
  run.ownerUid = ownerUid;
  run.forceFullPull = forceFullPull;
  // 1. Flags and the cursor.
  run.codeLogin = hooks_.session.isQRUser();
  run.fullPull = forceFullPull || store_.loadAppSetting(baselineDoneKey(ownerUid)) != s("true");
  run.closedBefore = closedLists(ownerUid);
  // An owner reads every list: what a staff session here could not read is read from the start.
  if (!run.codeLogin && !run.closedBefore.isEmpty()) run.fullPull = true;
  run.since =
      run.fullPull ? _epoch() : parsedSetting(store_, cursorKey(ownerUid)).value_or(_epoch());
  // 2. Scope and the slot.
  store_.setScope(ownerUid);
  run.readOnly = hooks_.slot.state().isReadOnly();

  // 3. A reset this device made while it could not reach the cloud.
  if (!run.codeLogin) {
    const QString pendingKey = pendingCloudResetKey(ownerUid);
    if (parsedSetting(store_, pendingKey)) {
      if (run.readOnly) co_return false;
      co_await cloud_.deleteAllUserData(ownerUid);
      const std::optional<DateTime> marked = co_await cloud_.markResetAt(ownerUid);
      store_.removeAppSetting(pendingKey);
      if (marked && *marked > run.since) run.since = *marked;
      run.resetExecuted = true;
    }
  }

  // 4. A reset made on another device.
  const std::optional<DateTime> lastResetAt = co_await cloud_.getLastResetAt(ownerUid);
  run.seenResetAt = lastResetAt;
  if (resetRequiresLocalClear(run.resetExecuted, lastResetAt, run.since)) {
    co_await clearForRemoteReset(run);
  }
  // From here on this device has caught up with that reset; a newer one made while the run
  // pushes makes the cloud refuse the pushes, and the next run clears and pulls.
  cloud_.backend().setSeenResetAt(lastResetAt ? lastResetAt->toCloudText()
                                              : QStringLiteral("none"));
  // A discard asked for the cloud's copies since its change: read from there (never before the
  // reset just checked, whose data is gone).
  run.pullAgainRead = store_.loadAppSetting(pullAgainKey(ownerUid));
  if (const std::optional<DateTime> again = pullAgainTime(run.pullAgainRead)) {
    DateTime from = *again;
    if (lastResetAt && *lastResetAt > from) from = *lastResetAt;
    if (from < run.since) run.since = from;
  }

  // 5. Other users' changes whose send was cut off, then what the run holds back and owes.
  co_await settleAttemptedChanges(run);

  // 6 and 7. Push, and the outbox replay.
  const bool tokenSet = !hooks_.session.qrToken().value_or(QString()).isEmpty() &&
                        !hooks_.session.qrTokenUserId().value_or(QString()).isEmpty();
  if (!run.codeLogin && !run.readOnly) {
    if (!co_await ownerPush(run)) co_return false;
  } else if (run.codeLogin && !run.readOnly && !forceFullPull && tokenSet) {
    co_await codeLoginPush(run);
  }
  if (!run.codeLogin) co_await replayOutbox(run);

  // 8 and 9. Pull and merge, but for the held rows.
  co_await pull(run);
  mergeBusinessRows(run.pulled, run.codeLogin, run.mergedKeys, run.held);
  if (!run.pulledAccess.isEmpty()) hooks_.access.merge(run.pulledAccess);
  settleClosedLists(run);

  // 10. Permissions, then the business state.
  co_await hooks_.permissions.reloadIfChanged();
  if (run.resetExecuted || run.clearedLocally || run.fullPull || run.pullResumed ||
      run.droppedClosedRows) {
    co_await hooks_.state.refreshLocalState();
  } else if (!run.mergedKeys.isEmpty()) {
    co_await hooks_.state.refreshRowsFromStore(run.mergedKeys);
  }

  // 11. Settings.
  co_await applySettings(run);

  // 12. The server's time as the cursor; the push mark and what is owed only for a run that
  // pushed.
  if (run.serverTime) store_.saveAppSetting(cursorKey(ownerUid), run.serverTime->toCloudText());
  store_.removeAppSetting(pullPositionKey(ownerUid));
  // A discard made while the run waited asked for a pull of its own; it stays for the next run.
  if (run.pullAgainRead && store_.loadAppSetting(pullAgainKey(ownerUid)) == run.pullAgainRead) {
    store_.removeAppSetting(pullAgainKey(ownerUid));
  }
  if (run.pushed) {
    store_.saveAppSetting(pushMarkKey(ownerUid), run.pushMarkCandidate.toCloudText());
    // What the push left out stays owed, whatever its time, until a push sends it; so do the
    // rows a discard made owed while the run went, whatever the push sent before it.
    const RowIdsByTable owedNow = OwedRows::load(store_, ownerUid);
    const RowIdsByTable addedMeanwhile = OwedRows::without(owedNow, run.owedBefore);
    const RowIdsByTable settled =
        OwedRows::united(OwedRows::without(run.sent, addedMeanwhile), run.owedGone);
    OwedRows::save(store_, ownerUid,
                   OwedRows::united(run.held.ids, OwedRows::without(owedNow, settled)));
  }

  // 13. Baseline.
  if (computeBaselineReached(run.fullPull, run.resetExecuted, run.since)) {
    store_.saveAppSetting(baselineDoneKey(ownerUid), s("true"));
  }

  // 14 and 15. Applied commands, then the slot touch.
  store_.markBusinessMutationsSynced(run.appliedCommandUuids);
  if (hooks_.outboxStatus) hooks_.outboxStatus->refresh(store_);
  refusedRows_ = run.pushTally.refusedRows;
  notAppliedRows_ = run.pushTally.notAppliedRows;
  if (hooks_.outboxStatus) hooks_.outboxStatus->setRefusedRowCount(refusedRows_);
  hooks_.slot.heartbeat();
  co_return true;
}

QCoro::Task<> SyncService::clearForRemoteReset(RunState& run) {
  // What is lost: the rows never sent and the changes the cloud has not seen. They belong to
  // the data the owner reset, so they are not pushed.
  const int unsent =
      static_cast<int>(store_.countBusinessMutations(BusinessMutationStatus::pending) +
                       unsentRowCount(loadChangedRows(pushCutoff(run.ownerUid))));
  qCWarning(syncLog).noquote() << "A reset made on another device clears this device's data;"
                               << unsent << "unsent changes are dropped";
  hooks_.state.remoteResetWillClear(run.ownerUid, unsent);
  co_await store_.clearOwnerData(run.ownerUid);
  store_.saveAppSetting(cursorKey(run.ownerUid), _epoch().toCloudText());
  store_.removeAppSetting(pullPositionKey(run.ownerUid));
  co_await hooks_.state.clearAllCaches(true);
  run.clearedLocally = true;
  // The run goes on as a full pull from the epoch and ends with the baseline set; otherwise the
  // next run, a full pull from the epoch again, would find the same reset newer than its cursor
  // and wipe the changes made since this clear.
  run.fullPull = true;
  run.since = _epoch();
}

DateTime SyncService::pushCutoff(const QString& ownerUid) {
  const std::optional<DateTime> mark = parsedSetting(store_, pushMarkKey(ownerUid));
  const std::optional<DateTime> cursor = parsedSetting(store_, cursorKey(ownerUid));
  // Without both, nothing is known to have reached the cloud: everything goes.
  if (!mark || !cursor) return DateTime();
  // Pushing a row again is harmless; the overlap absorbs small steps of the device clock.
  return mark->addSeconds(-120);
}

QCoro::Task<> SyncService::applySettings(RunState& run) {
  std::optional<QJsonObject> settings = run.settings;
  if (!run.codeLogin) settings = co_await cloud_.pullSettings(run.ownerUid);
  if (!settings) co_return;
  const std::optional<QString> local =
      store_.loadUserSetting(run.ownerUid, s("settings_local_updated_at"));
  const std::optional<DateTime> localAt = local ? DateTime::parse(*local) : std::nullopt;
  if (!shouldApplyRemoteSettings(*settings, run.since, localAt)) co_return;
  co_await hooks_.state.applyRemoteSettings(*settings);
}

bool SyncService::shouldApplyRemoteSettings(const QJsonObject& settings, const DateTime& since,
                                            const std::optional<DateTime>& localUpdatedAt) {
  const auto timeOf = [&](const char* key) -> std::optional<DateTime> {
    const QJsonValue value = settings.value(QLatin1String(key));
    if (!value.isString()) return std::nullopt;
    return DateTime::parse(value.toString());
  };
  const std::optional<DateTime> updatedAt = timeOf("updated_at");
  std::optional<DateTime> changedAt = timeOf("server_changed_at");
  if (!changedAt) changedAt = updatedAt;
  if (!changedAt || *changedAt < since) return false;
  if (!localUpdatedAt) return true;
  return updatedAt && !(*localUpdatedAt > *updatedAt);
}

DateTime SyncService::_epoch() { return DateTime::utc(2020, 1, 1); }
QString SyncService::cursorKey(const QString& o) { return s("sync_last_at_") + o; }
QString SyncService::baselineDoneKey(const QString& o) { return s("sync_baseline_done_") + o; }
QString SyncService::pendingCloudResetKey(const QString& o) {
  return s("pending_cloud_reset_at_") + o;
}
QString SyncService::pushMarkKey(const QString& o) { return s("sync_push_at_") + o; }
QString SyncService::pullPositionKey(const QString& o) { return s("sync_pull_position_") + o; }
QString SyncService::pullAgainKey(const QString& o) { return s("sync_pull_again_from_") + o; }

// The mark is the time to pull from and a token of the asking, so that each asking writes a mark
// of its own and a run that read an earlier one leaves it standing.
void SyncService::pullAgainFrom(LocalStorageService& store, const QString& ownerUid,
                                const DateTime& from) {
  const std::optional<DateTime> asked = pullAgainTime(store.loadAppSetting(pullAgainKey(ownerUid)));
  const DateTime earliest = asked && *asked < from ? *asked : from;
  store.saveAppSetting(pullAgainKey(ownerUid),
                       earliest.toCloudText() + QLatin1Char(' ') +
                           QUuid::createUuid().toString(QUuid::WithoutBraces));
}

std::optional<DateTime> SyncService::pullAgainTime(const std::optional<QString>& mark) {
  if (!mark) return std::nullopt;
  return DateTime::parse(mark->section(QLatin1Char(' '), 0, 0));
}

bool SyncService::resetRequiresLocalClear(bool resetExecuted,
                                          const std::optional<DateTime>& lastResetAt,
                                          const DateTime& since) {
  if (resetExecuted || !lastResetAt) return false;
  return *lastResetAt > since;
}

bool SyncService::computeBaselineReached(bool fullPull, bool resetExecuted, const DateTime& since) {
  return fullPull || resetExecuted || !(since > _epoch());
}

QString SyncService::onlineCheckHost() {
  return QSettings().value(s("sync/online_check_host"), s("www.example.com")).toString();
}

QCoro::Task<bool> SyncService::isOnline(QString hostName) {
  struct Lookup : QObject {
    std::optional<QHostInfo> answer;
  };
  auto lookup = std::make_unique<Lookup>();
  QPointer<Lookup> target = lookup.get();
  QHostInfo::lookupHost(hostName, lookup.get(), [target](const QHostInfo& info) {
    if (target) target->answer = info;
  });
  // Polled rather than awaited on a signal: the lookup has none of its own to wait on.
  for (int waited = 0; waited < 5000 && !lookup->answer; waited += 50) {
    const std::chrono::milliseconds step(50);
    co_await QCoro::sleepFor(step);
  }
  if (!lookup->answer || lookup->answer->error() != QHostInfo::NoError) co_return false;
  const QList<QHostAddress> addresses = lookup->answer->addresses();
  co_return !addresses.isEmpty() && !addresses.first().toString().isEmpty();
}
