// The store's instance, its database handle and the owner scope.
#include "services/local_storage_service.h"

#include "core/errors.h"

LocalStorageService& LocalStorageService::instance() {
  static LocalStorageService service;
  return service;
}

void LocalStorageService::init() {
  if (db_) return;
  db_ = &LocalDatabaseService::instance().open();
}

LocalDatabase& LocalStorageService::_getDb() {
  if (!db_) db_ = &LocalDatabaseService::instance().open();
  return *db_;
}

void LocalStorageService::setScope(const std::optional<QString>& ownerUid) {
  const QString trimmed = ownerUid ? ownerUid->trimmed() : QString();
  if (trimmed.isEmpty()) {
    scopeOwnerUid_.reset();
  } else {
    scopeOwnerUid_ = trimmed;
  }
}

std::optional<QString> LocalStorageService::currentOwnerUid() const { return scopeOwnerUid_; }

QString LocalStorageService::_ownerUid() const {
  if (!scopeOwnerUid_) throw StateError(QStringLiteral("LocalStorageService: no user bound"));
  return *scopeOwnerUid_;
}

void LocalStorageService::resetForTests() {
  db_ = nullptr;
  scopeOwnerUid_.reset();
}
