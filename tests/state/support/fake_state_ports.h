#pragma once
// Doubles of the services AppState reaches, each recording what it was asked.

#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

#include "core/id.h"
#include "services/sync/business_mutation_command.h"
#include "services/sync/sync_exclusion.h"
#include "state/app_state_ports.h"

struct FakePermissions : StatePermissions {
  bool authenticated = true;
  bool tenantOwner = true;
  QSet<QString> granted;
  QStringList guestSessions;
  int clears = 0;

  bool isAuthenticated() const override { return authenticated; }
  bool hasPermission(const QString& key) const override { return granted.contains(key); }
  bool isTenantOwner() const override { return tenantOwner; }
  void initializeGuestOfflineSession(const QString& userId) override {
    guestSessions.append(userId);
  }
  void clear() override { ++clears; }
};

// Runs the apply step at once inside a command, as the real engine does, and records it.
struct FakeEngine : StateMutationEngine {
  struct Submitted {
    QString kind;
    QJsonObject payload;
    QStringList touched;
    std::optional<QString> ownerScope;
  };
  QList<Submitted> submitted;
  bool applying = false;
  QString commandUuid;
  // Set: the engine refuses the command (as the device-slot refusal) without applying it.
  std::optional<QString> refusal;
  // Set: only commands of this kind are refused, as above.
  std::optional<QString> refusedKind;

  bool isApplying() const override { return applying; }
  QString currentCommandUuid() const override { return applying ? commandUuid : QString(); }
  void submit(const BusinessMutationCommand& command) override {
    submitted.append(
        {command.commandType, command.payload, command.touchedEntities, command.ownerUid});
    if (refusal) throw std::runtime_error(refusal->toStdString());
    if (refusedKind && command.commandType == *refusedKind) {
      throw std::runtime_error("refused: " + refusedKind->toStdString());
    }
    applying = true;
    commandUuid = newId();
    try {
      command.applyLocal(BusinessMutationContext{.commandUuid = commandUuid});
    } catch (...) {
      applying = false;
      throw;
    }
    applying = false;
  }
  QStringList kinds() const {
    QStringList list;
    for (const Submitted& s : submitted) list.append(s.kind);
    return list;
  }
};

struct FakeSync : StateSync {
  struct Started {
    QString owner;
    bool forceFullPull = false;
  };
  QList<Started> started;
  bool inProgress = false;
  bool online = true;
  SyncExclusion lock;

  void startSync(const QString& ownerUid, bool forceFullPull) override {
    started.append({ownerUid, forceFullPull});
  }
  bool isSyncInProgress() const override { return inProgress; }
  QCoro::Task<bool> isOnline() override { co_return online; }
  SyncExclusion& exclusion() override { return lock; }
};

struct FakeCloud : StateCloud {
  std::optional<QJsonObject> settingsRow;
  int settingsPulls = 0;
  QList<OwnerSettingsValues> pushedSettings;
  // Unset: the owned-data question fails.
  std::optional<bool> ownedData = false;
  bool failDelete = false;
  std::optional<DateTime> resetMark;
  QStringList deletedOwners;
  // Whether a settings push is stored, or the cloud keeps its newer row.
  bool storesSettings = true;
  // Called while the cloud deletes, so a test can look at what holds meanwhile.
  std::function<void()> duringDelete;

  QCoro::Task<std::optional<QJsonObject>> pullSettings(QString) override {
    ++settingsPulls;
    const std::optional<QJsonObject> row = settingsRow;
    co_return row;
  }
  QCoro::Task<bool> pushSettings(QString, OwnerSettingsValues values) override {
    pushedSettings.append(values);
    co_return storesSettings;
  }
  QCoro::Task<bool> hasAnyOwnedData(QString) override {
    if (!ownedData) throw std::runtime_error("owned-data question failed");
    co_return *ownedData;
  }
  QCoro::Task<> deleteAllUserData(QString ownerUid) override {
    if (duringDelete) duringDelete();
    if (failDelete) throw std::runtime_error("cloud delete failed");
    deletedOwners.append(ownerUid);
    co_return;
  }
  QCoro::Task<std::optional<DateTime>> markResetAt(QString) override { co_return resetMark; }
};

struct FixedClock : StateClock {
  DateTime current = DateTime::local(2026, 3, 10, 9, 0);
  DateTime now() const override { return current; }
};
