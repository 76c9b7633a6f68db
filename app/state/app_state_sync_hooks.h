#pragma once
// Where the program's sync run tells the business state what it merged, reset or received.
// Every call goes to the one AppState of the process.

#include "services/sync/business_state_hooks.h"

class AppStateSyncHooks : public BusinessStateHooks {
 public:
  QCoro::Task<> refreshLocalState() override;
  QCoro::Task<> refreshRowsFromStore(MergedKeys mergedKeys) override;
  QCoro::Task<> applyRemoteSettings(QJsonObject settings) override;
  QCoro::Task<> pushSettingsToCloud(bool raiseOnFailure) override;
  QCoro::Task<> clearAllCaches(bool resetSettings) override;
};
