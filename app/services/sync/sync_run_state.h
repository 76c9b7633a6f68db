#pragma once
// What one sync run knows while it runs; shared by the files that hold its steps.

#include <QJsonObject>
#include <QStringList>
#include <coroutine>
#include <optional>
#include <vector>

#include "core/date_time.h"
#include "services/cloud/business_rows.h"
#include "services/sync/access_sync_hooks.h"
#include "services/sync/held_rows.h"
#include "services/sync/merged_keys.h"
#include "services/sync/sync_pull_position.h"
#include "services/sync/sync_service.h"
#include "services/sync/sync_task_group.h"

struct SyncService::RunState {
  QString ownerUid;
  bool codeLogin = false;
  bool forceFullPull = false;
  bool fullPull = false;
  bool readOnly = false;
  bool resetExecuted = false;
  bool clearedLocally = false;
  bool pushed = false;
  // The cloud's reset time as step 4 read it.
  std::optional<DateTime> seenResetAt;
  DateTime since;
  // Where the push loads start, and the mark stored when the run ends well.
  DateTime pushCutoff;
  DateTime pushMarkCandidate;
  QStringList appliedCommandUuids;
  BusinessRows pulled;
  AccessRows pulledAccess;
  std::optional<QJsonObject> settings;
  std::optional<DateTime> serverTime;
  // Where step 7 reads on from, until it reaches that table; and whether it did, in which case
  // the rows merged by the earlier run are not among `mergedKeys`.
  std::optional<SyncPullPosition> pullResume;
  bool pullResumed = false;
  MergedKeys mergedKeys;
  // The lists closed to the session as the last run here left them, and as this run's pull named
  // them; whether rows of those were taken off the device.
  QStringList closedBefore;
  QStringList closedLists;
  bool droppedClosedRows = false;
  PushTally pushTally;
  // What other sign-ins' open changes wrote, which this run neither pushes nor replaces; the rows
  // the cloud was owed when the run began, and the rows its push sent.
  HeldRows held;
  RowIdsByTable owedBefore;
  RowIdsByTable sent;
  // Owed rows the store no longer holds.
  RowIdsByTable owedGone;
  // A staff run's rows of its own open changes: each change's go right after the cloud applied
  // it, so none reaches the cloud without its change. Whether the cloud refused a push of rows.
  BusinessRows rowsOfOpenChanges;
  bool rowsRefused = false;
  // The pull-again mark as the run read it: the run removes that mark only, not one a discard
  // made while it ran.
  std::optional<QString> pullAgainRead;
};
