/*
 * Adapters that let state code reach the permission, mutation, cloud and sync services through
 * abstract ports. Each class holds a plain reference to its service and owns nothing, so the
 * services must outlive the ports. Forward declarations are enough because nothing in this header
 * looks inside a service.
 */
#pragma once
// The real services behind AppState's ports, for start-up to hand to AppState::configure.

#include "state/app_state_ports.h"

class BusinessMutationEngine;
class CloudService;
class PermissionService;
class SyncService;

class PermissionServicePort : public StatePermissions {
 public:
  explicit PermissionServicePort(PermissionService& service) : service_(service) {}
  bool isAuthenticated() const override;
  bool hasPermission(const QString& key) const override;
  bool isTenantOwner() const override;
  void initializeGuestOfflineSession(const QString& userId) override;
  void clear() override;

 private:
  PermissionService& service_;
};

class MutationEnginePort : public StateMutationEngine {
 public:
  explicit MutationEnginePort(BusinessMutationEngine& engine) : engine_(engine) {}
  bool isApplying() const override;
  QString currentCommandUuid() const override;
  void submit(const BusinessMutationCommand& command) override;

 private:
  BusinessMutationEngine& engine_;
};

class CloudServicePort : public StateCloud {
 public:
  explicit CloudServicePort(CloudService& cloud) : cloud_(cloud) {}
  QCoro::Task<std::optional<QJsonObject>> pullSettings(QString ownerUid) override;
  // The uid and values are taken by value so that the coroutine frame holds its own copies; a
  // reference could dangle if the caller's object went away while the task was suspended.
  QCoro::Task<bool> pushSettings(QString ownerUid, OwnerSettingsValues values) override;
  QCoro::Task<bool> hasAnyOwnedData(QString ownerUid) override;
  QCoro::Task<> deleteAllUserData(QString ownerUid) override;
  QCoro::Task<std::optional<DateTime>> markResetAt(QString ownerUid) override;

 private:
  CloudService& cloud_;
};

// Runs are started without waiting; the lock is the one the sync service holds for a run.
class SyncServicePort : public StateSync {
 public:
  // The two arguments must belong together: nothing here checks that the lock is the one this sync
  // service uses.
  SyncServicePort(SyncService& sync, SyncExclusion& exclusion)
      : sync_(sync), exclusion_(exclusion) {}
  void startSync(const QString& ownerUid, bool forceFullPull) override;
  bool isSyncInProgress() const override;
  QCoro::Task<bool> isOnline() override;
  // Hands out the shared object itself, since a copy would exclude nobody.
  SyncExclusion& exclusion() override { return exclusion_; }

 private:
  SyncService& sync_;
  SyncExclusion& exclusion_;
};
