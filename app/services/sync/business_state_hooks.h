#pragma once
// Where a sync run calls back into the business state. Start-up wires the business state; the
// default does nothing, for a store without a working set (tests, the multi-device harness).

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QString>

#include "services/sync/merged_keys.h"

class BusinessStateHooks {
 public:
  virtual ~BusinessStateHooks() = default;

  // Reloads every list of the working set from the store.
  virtual QCoro::Task<> refreshLocalState();
  // Re-reads only the rows a run merged.
  virtual QCoro::Task<> refreshRowsFromStore(MergedKeys mergedKeys);
  // The owner's settings row from the cloud, already found newer than the local settings.
  virtual QCoro::Task<> applyRemoteSettings(QJsonObject settings);
  // Sends the owner's settings; with `raiseOnFailure` a failure reaches the run.
  virtual QCoro::Task<> pushSettingsToCloud(bool raiseOnFailure);
  // Empties the working set; `resetSettings` puts the settings back to their defaults.
  virtual QCoro::Task<> clearAllCaches(bool resetSettings);
  // A reset made on another device is about to wipe the owner's local data, including
  // `unsentCount` changes that never reached the cloud.
  virtual void remoteResetWillClear(const QString& ownerUid, int unsentCount);
};
