// The store's instance, its database handle and the owner scope.
#include "services/local_storage_service.h"

#include "core/errors.h"
#include "platform/secure_store.h"

LocalStorageService& LocalStorageService::instance() {
  static LocalStorageService service;
  return service;
}

LocalStorageService::LocalStorageService() = default;

LocalStorageService::LocalStorageService(const QString& folder, SecureStore& secureStore)
    : ownDb_(LocalDatabaseService::openIn(folder)), ownSecureStore_(&secureStore) {
  // With the handle set here, _getDb() never falls through to the process-wide database service
  // for a store over its own folder.
  db_ = ownDb_.get();
}

LocalStorageService::~LocalStorageService() = default;

void LocalStorageService::init() { _getDb(); }

void LocalStorageService::whenTransactionEnds(std::function<void(bool committed)> ended) {
  _getDb().database().whenOutermostEnds(std::move(ended));
}

LocalDatabase& LocalStorageService::_getDb() {
  if (!db_) db_ = &LocalDatabaseService::instance().open();
  return *db_;
}

SecureStore& LocalStorageService::_secureStore() {
  return ownSecureStore_ ? *ownSecureStore_ : SecureStore::instance();
}

void LocalStorageService::setScope(const std::optional<QString>& ownerUid) {
  // An absent uid becomes an empty string, so absent, empty and blank input share one branch
  // below; " u1 " is kept as "u1".
  const QString trimmed = ownerUid ? ownerUid->trimmed() : QString();
  if (trimmed.isEmpty()) {
    scopeOwnerUid_.reset();
  } else {
    scopeOwnerUid_ = trimmed;
  }
}

std::optional<QString> LocalStorageService::currentOwnerUid() const { return scopeOwnerUid_; }

QString LocalStorageService::_ownerUid() const {
  // Raising here keeps owner-bound work from running under an empty owner.
  if (!scopeOwnerUid_) throw StateError(QStringLiteral("LocalStorageService: no user bound"));
  return *scopeOwnerUid_;
}

void LocalStorageService::resetForTests() {
  // A store over its own folder gets its own database back; for the program's store ownDb_ is
  // null, so the next _getDb() asks the database service again.
  db_ = ownDb_.get();
  scopeOwnerUid_.reset();
}
