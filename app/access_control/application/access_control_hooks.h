#pragma once
// Where the access-control services call into the sync run and the business state. Until those
// are wired in, the default does nothing: a sync answers false and offline mode is off.

#include <qcoro/qcorotask.h>
#include <QString>
#include <chrono>
#include <memory>

class AccessControlHooks {
 public:
  virtual ~AccessControlHooks() = default;

  // A sync run for the owner; false when it failed. Never raises.
  virtual QCoro::Task<bool> syncOwner(QString ownerUid);
  // The same, asked for by the user: a failed run's retry starts again from the shortest delay.
  virtual QCoro::Task<bool> syncOwnerNow(QString ownerUid) { return syncOwner(ownerUid); }
  virtual QCoro::Task<> refreshSettingsFromCloudIfStale(std::chrono::milliseconds maxAge);
  virtual void clearOfflineAuthorization() {}
  virtual bool isOfflineMode() const { return false; }

  static AccessControlHooks& instance();
  // Start-up sets the real hooks; tests set recording fakes. Null restores the default.
  static void setInstance(std::unique_ptr<AccessControlHooks> hooks);
};
