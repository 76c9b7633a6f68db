#pragma once
// Brings one owner's data on this device and in the cloud together: pushes local changes,
// replays the outbox, pulls what changed since the owner's cursor, merges it and tells the
// business state. One run at a time; a call for the owner being synced queues one follow-up.
//
// The run's steps live in sync_service.cpp (single flight and order of steps),
// sync_owner_push.cpp (an owner's device push), sync_code_login.cpp (a staff device's
// exchange), sync_replay.cpp, sync_pull.cpp (the paged pull and where it got to) and
// sync_merge.cpp.

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

#include "core/date_time.h"
#include "services/cloud/business_rows.h"
#include "services/sync/access_sync_hooks.h"
#include "services/sync/merged_keys.h"
#include "services/sync/sync_trigger.h"

class BusinessStateHooks;
struct BusinessMutationOutbox;
struct HeldRows;
class CloudService;
class DeviceSlotView;
class LocalStorageService;
class OutboxStatus;
class PermissionHooks;
class SessionView;
class SyncExclusion;
class SyncRetryTimer;
struct HeldRows;

struct SyncServiceHooks {
  SessionView& session;
  DeviceSlotView& slot;
  PermissionHooks& permissions;
  AccessSyncHooks& access;
  BusinessStateHooks& state;
  // Refreshed after the replay and the marking; may be null.
  OutboxStatus* outboxStatus = nullptr;
  // Where a failed run waits for its retry; null: a failed run waits for the next trigger.
  SyncRetryTimer* retryTimer = nullptr;
};

class SyncService : public SyncTrigger {
 public:
  SyncService(LocalStorageService& store, CloudService& cloud, SyncServiceHooks hooks,
              SyncExclusion& exclusion);
  ~SyncService() override;
  SyncService(const SyncService&) = delete;
  SyncService& operator=(const SyncService&) = delete;

  // True when the run completed; false when it failed or ended early. Never raises.
  QCoro::Task<bool> sync(QString ownerUid, bool forceFullPull = false);
  // Starts a run for the owner without waiting for it.
  void requestSync(const QString& ownerUid) override;
  bool isRunning() const { return running_; }

  // After a failed run the owner's sync is retried by itself, after 5 s, then twice as long
  // after each further failure, up to 5 minutes; a completed run ends the retries.
  static std::chrono::milliseconds retryDelay(int failedRuns);
  // The connection came back: a waiting retry runs now.
  void retryNow();
  // The user asked for a sync: the next retry waits the shortest delay again.
  void restartRetryDelay() { failedRuns_ = 0; }
  bool isRetryWaiting() const;

  // Whether a name lookup of `hostName` gives an address within 5 seconds. Never raises.
  static QCoro::Task<bool> isOnline(QString hostName);
  // The host isOnline asks, from the settings "sync/online_check_host".
  static QString onlineCheckHost();

  // 1 January 2020, 00:00 UTC: the cursor's origin.
  static DateTime _epoch();
  static QString cursorKey(const QString& ownerUid);
  static QString baselineDoneKey(const QString& ownerUid);
  static QString pendingCloudResetKey(const QString& ownerUid);
  static QString pushMarkKey(const QString& ownerUid);
  // Where the next pull of the owner reads from when that is before the cursor: set by a discard,
  // so that the cloud's copies of what the discarded change held come again.
  static QString pullAgainKey(const QString& ownerUid);
  // Makes the next good run pull again from `from` (or from earlier, when already asked).
  static void pullAgainFrom(LocalStorageService& store, const QString& ownerUid,
                            const DateTime& from);
  // The time a pull-again mark asks to pull from.
  static std::optional<DateTime> pullAgainTime(const std::optional<QString>& mark);
  // Where an unfinished pull of the owner stopped (a SyncPullPosition text).
  static QString pullPositionKey(const QString& ownerUid);
  // The snapshot lists the last staff session here could not read, as the cloud named them: the
  // device does not hold them whole.
  static QString closedListsKey(const QString& ownerUid);
  // Whether a list closed before is open now.
  static bool reopensLists(const QStringList& closedBefore, const QStringList& closedNow);
  static bool resetRequiresLocalClear(bool resetExecuted,
                                      const std::optional<DateTime>& lastResetAt,
                                      const DateTime& since);
  static bool computeBaselineReached(bool fullPull, bool resetExecuted, const DateTime& since);
  // Whether a remote settings row is applied: new since `since` (its "server_changed_at", else
  // its "updated_at", at or after it) and not older than the local settings change.
  static bool shouldApplyRemoteSettings(const QJsonObject& settings, const DateTime& since,
                                        const std::optional<DateTime>& localUpdatedAt);

  // Rows the cloud refused in the last run, shown beside the outbox conflicts.
  int refusedRowsOfLastRun() const { return refusedRows_; }
  // Rows of the last good run the cloud did not apply, holding newer copies the run pulled.
  int notAppliedRowsOfLastRun() const { return notAppliedRows_; }

 private:
  struct Completion;
  struct FollowUp;
  struct RunState;

  QCoro::Task<bool> runGuarded(QString ownerUid, bool forceFullPull);
  void scheduleRetry(const QString& ownerUid);
  void endRetries();
  // False for a run that ended early on purpose; raises on failure.
  QCoro::Task<bool> runSteps(QString ownerUid, bool forceFullPull);

  QCoro::Task<> clearForRemoteReset(RunState& run);
  // Local rows changed after `cutoff`, in the order the owner push loads them.
  BusinessRows loadChangedRows(const DateTime& cutoff);
  // Asks the cloud about other users' changes whose send was cut off: those it processed are
  // sent, the others were never recorded. Then reads what the run holds back and what is owed.
  QCoro::Task<> settleAttemptedChanges(RunState& run);
  // The rows a push loads: those changed since the cut-off and those owed, less the held ones;
  // notes them as the run's sent rows.
  BusinessRows loadRowsToPush(RunState& run);
  // When the owner's settings changed on this device, if that change is not known to have been
  // pushed: settings keep a push mark of their own, so a run of a session that may not push them
  // never moves past them.
  std::optional<DateTime> settingsToPush(const RunState& run);
  void noteSettingsPushed(const QString& ownerUid, const DateTime& changedAt);
  // Holds back, from the push and the pull, the items a held sale takes stock of: that stock goes
  // out with the sale.
  void holdItemsOfHeldSales(RunState& run);
  // Where the push loads start: the push mark less a small overlap, or everything.
  DateTime pushCutoff(const QString& ownerUid);

  QCoro::Task<bool> ownerPush(RunState& run);
  QCoro::Task<> mergeRemoteBusinessChangesBeforePush(RunState& run);
  QCoro::Task<> pushTables(RunState& run, const BusinessRows& changed);
  QCoro::Task<> pushAccess(const AccessRows& changed);
  QCoro::Task<> pushStockDeltas(RunState& run);
  QCoro::Task<> codeLoginPush(RunState& run);
  // A staff run's push of rows under its session's token; false when the cloud refused it.
  QCoro::Task<bool> pushStaffRows(RunState& run, BusinessRows rows);
  // The open changes of the session's own user, in replay order, but those that wrote a row
  // `held` names.
  QList<BusinessMutationOutbox> ownOpenChanges(const QString& ownerUid, const HeldRows& held);
  QCoro::Task<> replayOutbox(RunState& run);
  // After the cloud applied `change`: its rows among `run.rowsOfOpenChanges`, sent.
  QCoro::Task<> sendRowsOfChange(RunState& run, const BusinessMutationOutbox& change);
  QCoro::Task<> pull(RunState& run);
  // Step 7's business tables, each page merged as it comes and its end kept as the pull's
  // position; an earlier run of the same cursor that stopped part way is read on from there.
  QCoro::Task<> pullBusinessTables(RunState& run);
  QCoro::Task<> pullEachBusinessTable(RunState& run);
  // How a table's pages are merged: in step 7 the first table's server time becomes the cursor
  // and each page's end the position; before the push, neither.
  enum class PagedMerge { firstOfRun, counted, uncounted };
  template <class T>
  QCoro::Task<> pullAndMergeTable(RunState& run, QList<T> BusinessRows::*list, PagedMerge mode);
  // Merges pulled rows, but for those `held` names: those stay as this device's open change left
  // them.
  void mergeBusinessRows(BusinessRows& rows, bool force, MergedKeys& keys, const HeldRows& held);
  QStringList closedLists(const QString& ownerUid);
  // After the merge: remembers the lists closed to the session and drops this device's rows of
  // them.
  void settleClosedLists(RunState& run);
  // Drops the rows of lists that have just closed, but for changes that may not have been sent.
  void dropListsPulledEarlier(RunState& run, const QStringList& lists);
  QCoro::Task<> applySettings(RunState& run);

  LocalStorageService& store_;
  CloudService& cloud_;
  SyncServiceHooks hooks_;
  SyncExclusion& exclusion_;

  bool running_ = false;
  std::optional<QString> runningOwnerUid_;
  std::shared_ptr<Completion> currentRun_;
  std::shared_ptr<FollowUp> followUp_;
  std::optional<QString> followUpOwnerUid_;
  int refusedRows_ = 0;
  int notAppliedRows_ = 0;
  int failedRuns_ = 0;
  std::optional<QString> retryOwnerUid_;
};
