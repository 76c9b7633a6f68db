#pragma once
// What the business state reaches outside itself, handed to it at start-up
// (AppState::configure). Each is a small interface so that the real services are wired in by the
// program and tests hand in doubles.

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/date_time.h"
#include "services/cloud/owner_settings_values.h"

class SessionView;
class SyncExclusion;
struct BusinessMutationCommand;

// The resolved permissions of the signed-in user.
class StatePermissions {
 public:
  virtual ~StatePermissions() = default;
  virtual bool isAuthenticated() const = 0;
  virtual bool hasPermission(const QString& key) const = 0;
  virtual bool isTenantOwner() const = 0;
  virtual void initializeGuestOfflineSession(const QString& userId) = 0;
  virtual void clear() = 0;
};

// The business mutation engine: runs a write inside an outbox command.
class StateMutationEngine {
 public:
  virtual ~StateMutationEngine() = default;
  // True only while a command's apply step runs.
  virtual bool isApplying() const = 0;
  // The running command's uuid, "" when none runs.
  virtual QString currentCommandUuid() const = 0;
  // Runs the command: its apply step has run when this returns, and the step's error (or the
  // device-slot refusal) is raised unchanged.
  virtual void submit(const BusinessMutationCommand& command) = 0;
};

// The sync run.
class StateSync {
 public:
  virtual ~StateSync() = default;
  // Starts a run for the owner and returns without waiting for it.
  virtual void startSync(const QString& ownerUid, bool forceFullPull) = 0;
  virtual bool isSyncInProgress() const = 0;
  virtual QCoro::Task<bool> isOnline() = 0;
  // The lock a sync run holds for its whole run.
  virtual SyncExclusion& exclusion() = 0;
};

// The owner's cloud data as the business state needs it.
class StateCloud {
 public:
  virtual ~StateCloud() = default;
  virtual QCoro::Task<std::optional<QJsonObject>> pullSettings(QString ownerUid) = 0;
  // False when the cloud kept a newer row of its own instead.
  virtual QCoro::Task<bool> pushSettings(QString ownerUid, OwnerSettingsValues values) = 0;
  // Raises when the question cannot be answered.
  virtual QCoro::Task<bool> hasAnyOwnedData(QString ownerUid) = 0;
  virtual QCoro::Task<> deleteAllUserData(QString ownerUid) = 0;
  virtual QCoro::Task<std::optional<DateTime>> markResetAt(QString ownerUid) = 0;
};

class StateClock {
 public:
  virtual ~StateClock() = default;
  // Local time.
  virtual DateTime now() const = 0;
};

struct AppStatePorts {
  SessionView* session = nullptr;
  StatePermissions* permissions = nullptr;
  StateMutationEngine* engine = nullptr;
  StateSync* sync = nullptr;
  StateCloud* cloud = nullptr;
  // None: the system clock.
  StateClock* clock = nullptr;
};
