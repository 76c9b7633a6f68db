#pragma once
// The local store: the one road by which records, settings and outbox rows are read and
// written, scoped to one owner at a time. Its operations are implemented across the
// local_storage_*.cpp files, one concern per file.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "models/app_setting.h"
#include "models/business_mutation_outbox.h"
#include "services/local_database_service.h"

class LocalStorageService {
 public:
  static LocalStorageService& instance();

  // --- database and owner scope
  // Opens the database when the store has no handle yet; calling it again is harmless.
  void init();
  // Trims the owner uid; an absent, empty or all-blank value clears the scope.
  void setScope(const std::optional<QString>& ownerUid);
  // The scope, or absent; never raises.
  std::optional<QString> currentOwnerUid() const;

  // --- settings (work without a scope: the owner is part of the key)
  void saveAppSetting(const QString& key, const QString& value);
  std::optional<QString> loadAppSetting(const QString& key);
  void removeAppSetting(const QString& key);
  void saveUserSetting(const QString& ownerUid, const QString& name, const QString& value);
  std::optional<QString> loadUserSetting(const QString& ownerUid, const QString& name);
  // "settings_" + owner + "_" + name, joined as given.
  static QString userSettingKey(const QString& ownerUid, const QString& name);

  // --- mutation outbox
  void upsertBusinessMutation(BusinessMutationOutbox& row);
  QList<BusinessMutationOutbox> loadOpenBusinessMutations();
  std::optional<BusinessMutationOutbox> loadOpenBusinessMutationForTouchedEntity(
      const QString& commandType, const QString& entityKey);
  void markBusinessMutationsSynced(const QStringList& commandUuids);
  void markBusinessMutationConflicted(const QString& commandUuid, const QString& errorMessage);

  // Forgets the handle and the scope (the database service keeps or drops the file). Tests only.
  void resetForTests();

 private:
  LocalStorageService() = default;

  // The kept handle, opening the database on first use.
  LocalDatabase& _getDb();
  // The scope; raises the state error "LocalStorageService: no user bound" without one.
  QString _ownerUid() const;

  std::optional<QString> scopeOwnerUid_;
  LocalDatabase* db_ = nullptr;
};
