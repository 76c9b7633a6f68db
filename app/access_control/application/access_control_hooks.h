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

  // A sync run for the owner; false when it failed. Never raises. A forced full pull waits for a
  // running cycle to end and then pulls everything, rather than joining it.
  virtual QCoro::Task<bool> syncOwner(QString ownerUid, bool forceFullPull = false);
  virtual QCoro::Task<> refreshSettingsFromCloudIfStale(std::chrono::milliseconds maxAge);
  virtual void clearOfflineAuthorization() {}
  virtual bool isOfflineMode() const { return false; }
  // A staff login: empties the business state's working set (settings kept), binds the staff
  // user without a sync of its own, and merges data a guest left on this device.
  virtual void clearBusinessCaches() {}
  virtual void bindUser(const QString& userId) { static_cast<void>(userId); }
  virtual QCoro::Task<> mergePendingGuestData();

  static AccessControlHooks& instance();
  // Start-up sets the real hooks; tests set recording fakes. Null restores the default.
  static void setInstance(std::unique_ptr<AccessControlHooks> hooks);
};
