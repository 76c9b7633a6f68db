// The access records store: roles, permissions, role permissions, overrides, users, cached
// permission sets and login tokens. No audit stamps; some merges keep the row's own owner.
#include "services/local_storage_rules.h"
#include "services/local_storage_service.h"

using local_store::ownedRows;
using local_store::ownedRowsChangedAfter;

namespace {

const QString kRoleId = QStringLiteral("roleId");
const QString kUserId = QStringLiteral("userId");
const QString kTokenId = QStringLiteral("tokenId");

// A row of another owner or one marked deleted gives nullopt, just as a missing row does, so
// callers cannot tell these cases apart.
template <class K>
std::optional<K> firstLiveOwnedWith(db::Collection<K>& collection, const QString& owner,
                                    const QString& property, const QString& value) {
  auto query = collection.filter();
  query.ownerUidEqualTo(owner).equalTo(property, value).deletedEqualTo();
  return query.findFirst();
}

// Stores one record of the owner by its key; a key another owner's row holds is that owner's
// record, never taken over (logged and skipped).
template <class K>
void putOneOwned(LocalDatabase& db, db::Collection<K>& collection, K& record, const QString& owner,
                 QString K::*key) {
  // The caller's record is stamped before the ownership check, so it carries this owner even when
  // the row is then refused and nothing is stored.
  record.ownerUid = owner;
  db.write([&] {
    // The lookup and the put share one write transaction, so the row whose owner is checked is the
    // row that gets replaced.
    const std::optional<K> stored = collection.getByKey(record.*key);
    if (local_store::heldByAnotherOwner(collection, stored, owner, record.*key)) return;
    collection.putByKey(record);
  });
}

// The cloud keeps one row per role and permission. A copy this device made under another id
// before the cloud's row arrived goes once that row is stored, so each permission counts once.
void dropCopiesUnderOtherIds(db::Collection<RolePermission>& table, const QString& owner,
                             const QList<RolePermission>& cloudRows) {
  for (const RolePermission& incoming : cloudRows) {
    // The stored row is read back instead of trusting the incoming one, because the merge may have
    // refused it. If the key now holds nothing, a deleted row or another owner's row, no local
    // copy is removed on its account.
    const std::optional<RolePermission> kept = table.getByKey(incoming.rolePermissionId);
    if (!kept || kept->deleted || kept->ownerUid != owner) continue;
    const QString name = kept->permissionName.trimmed();
    auto query = table.filter();
    query.ownerUidEqualTo(owner).equalTo(kRoleId, kept->roleId);
    // The query has no deleted filter, so copies already marked deleted are dropped as well. It is
    // limited to the same owner and role, so the same permission under another role stays.
    for (const RolePermission& local : query.findAll()) {
      // The kept row matches its own query and would otherwise be removed as a copy of itself.
      if (local.rolePermissionId == kept->rolePermissionId) continue;
      // Either the permission id or the trimmed name is enough for a match. Empty values on the
      // kept row are ruled out first, or two unrelated rows that both lack an id would count as
      // the same grant. A kept row with no id and the name "edit " still matches a local "edit".
      const bool sameGrant =
          (!kept->permissionId.isEmpty() && local.permissionId == kept->permissionId) ||
          (!name.isEmpty() && local.permissionName.trimmed() == name);
      // Removes the row itself, where deleteRolePermissionsForRole only marks rows as deleted.
      if (sameGrant) table.remove(local.id);
    }
  }
}

// True when the text holds no usable credential: empty, only blanks, or starting with the
// redaction marker. saveQRTokens asks this of both the incoming and the stored token.
bool isBlankOrRedacted(const QString& token) {
  return token.trimmed().isEmpty() || token.startsWith(QRLoginToken::kRedactionMarker);
}

}  // namespace

std::optional<Role> LocalStorageService::getRoleById(const QString& roleId) {
  LocalDatabase& db = _getDb();
  return firstLiveOwnedWith(db.roles(), _ownerUid(), kRoleId, roleId);
}

std::optional<AppUser> LocalStorageService::getAppUserById(const QString& userId) {
  LocalDatabase& db = _getDb();
  return firstLiveOwnedWith(db.appUsers(), _ownerUid(), kUserId, userId);
}

// Unlike the role and user lookups, this one does not filter on the deleted flag.
std::optional<QRLoginToken> LocalStorageService::getQRLoginTokenById(const QString& tokenId) {
  LocalDatabase& db = _getDb();
  auto query = db.qRLoginTokens().filter();
  query.ownerUidEqualTo(_ownerUid()).equalTo(kTokenId, tokenId);
  return query.findFirst();
}

QList<Role> LocalStorageService::loadRoles() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.roles(), _ownerUid(), false);
}

QList<Permission> LocalStorageService::loadPermissions() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.permissions(), _ownerUid(), false);
}

QList<AppUser> LocalStorageService::loadAppUsers() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.appUsers(), _ownerUid(), false);
}

QList<RolePermission> LocalStorageService::loadRolePermissions(const QString& roleId) {
  LocalDatabase& db = _getDb();
  auto query = db.rolePermissions().filter();
  query.ownerUidEqualTo(_ownerUid()).deletedEqualTo().equalTo(kRoleId, roleId);
  return query.findAll();
}

QList<UserPermissionOverride> LocalStorageService::loadUserOverrides(const QString& userId) {
  LocalDatabase& db = _getDb();
  auto query = db.userPermissionOverrides().filter();
  query.ownerUidEqualTo(_ownerUid()).equalTo(kUserId, userId).deletedEqualTo();
  return query.findAll();
}

QList<QRLoginToken> LocalStorageService::loadQRLoginTokens() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.qRLoginTokens(), _ownerUid(), true);
}

QList<Role> LocalStorageService::loadAllRolesForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.roles(), _ownerUid(), cutoff);
}

QList<AppUser> LocalStorageService::loadAllAppUsersForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.appUsers(), _ownerUid(), cutoff);
}

QList<RolePermission> LocalStorageService::loadAllRolePermissionsForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.rolePermissions(), _ownerUid(), cutoff);
}

QList<UserPermissionOverride> LocalStorageService::loadAllUserOverridesForSync(
    const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.userPermissionOverrides(), _ownerUid(), cutoff);
}

QList<QRLoginToken> LocalStorageService::loadAllQRLoginTokensForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  // Only the owner being synced: pushing other owners' credentials would hand them to a
  // session that has no right to them (and the cloud refuses them anyway).
  return ownedRowsChangedAfter(db.qRLoginTokens(), _ownerUid(), cutoff);
}

// This and the upserts below differ only in the table and the key member they pass. putOneOwned
// uses that member both to find the stored row and to name the record in the ownership check, so
// it must be the key of that table.
void LocalStorageService::upsertRole(Role& role) {
  LocalDatabase& db = _getDb();
  putOneOwned(db, db.roles(), role, _ownerUid(), &Role::roleId);
}

void LocalStorageService::upsertPermission(Permission& permission) {
  LocalDatabase& db = _getDb();
  putOneOwned(db, db.permissions(), permission, _ownerUid(), &Permission::permissionId);
}

void LocalStorageService::upsertRolePermission(RolePermission& rolePermission) {
  LocalDatabase& db = _getDb();
  putOneOwned(db, db.rolePermissions(), rolePermission, _ownerUid(),
              &RolePermission::rolePermissionId);
}

void LocalStorageService::upsertUserOverride(UserPermissionOverride& override) {
  LocalDatabase& db = _getDb();
  putOneOwned(db, db.userPermissionOverrides(), override, _ownerUid(),
              &UserPermissionOverride::overrideId);
}

void LocalStorageService::upsertAppUser(AppUser& user) {
  LocalDatabase& db = _getDb();
  putOneOwned(db, db.appUsers(), user, _ownerUid(), &AppUser::userId);
}

void LocalStorageService::upsertQRLoginToken(QRLoginToken& token) {
  LocalDatabase& db = _getDb();
  putOneOwned(db, db.qRLoginTokens(), token, _ownerUid(), &QRLoginToken::tokenId);
}

// Stored by owner and user instead of by a record key, so the owner has to be set before the put.
// That is also why there is no check for a key held by another owner.
void LocalStorageService::cachePermissions(CachedPermissions& cached) {
  LocalDatabase& db = _getDb();
  cached.ownerUid = _ownerUid();
  db.write([&] { CachedPermissionsByIndex::putByOwnerAndUser(db.cachedPermissions(), cached); });
}

// Marks the role's live rows as deleted and keeps them in the table. A marked row then makes
// saveRolePermissions turn away a live incoming row with the same key.
void LocalStorageService::deleteRolePermissionsForRole(const QString& roleId) {
  LocalDatabase& db = _getDb();
  const QString owner = _ownerUid();
  db.write([&] {
    auto query = db.rolePermissions().filter();
    query.ownerUidEqualTo(owner).deletedEqualTo().equalTo(kRoleId, roleId);
    QList<RolePermission> live = query.findAll();
    if (live.isEmpty()) return;
    // One time is taken for the whole set, so deletedAt and updatedAt agree on every row.
    const DateTime now = DateTime::now();
    for (RolePermission& row : live) {
      row.deleted = true;
      row.deletedAt = now;
      row.updatedAt = now;
    }
    db.rolePermissions().putAllByKey(live);
  });
}

void LocalStorageService::saveRolePermissions(QList<RolePermission>& rows) {
  LocalDatabase& db = _getDb();
  if (rows.isEmpty()) return;
  const QString owner = _ownerUid();
  db.write([&] {
    local_store::mergeByKey(
        db, db.rolePermissions(), rows, owner, &RolePermission::rolePermissionId,
        [](const std::optional<RolePermission>& stored, RolePermission& incoming) {
          // Decides whether an incoming row replaces the stored one. A new key is accepted, and an
          // incoming deletion is accepted whatever its time. A live row never revives a deleted
          // one, and over a live row it must be strictly newer: stored at 10:00 and incoming at
          // 10:00 keeps the stored row.
          if (!stored) return true;
          return (!stored->deleted || incoming.deleted) &&
                 (incoming.deleted || stored->updatedAt < incoming.updatedAt);
        });
    // Has to follow the merge, since it reads back the rows the merge stored. Being in the same
    // transaction, the new row and the removal of its copies take effect together.
    dropCopiesUnderOtherIds(db.rolePermissions(), owner, rows);
  });
}

void LocalStorageService::saveAppUsers(QList<AppUser>& rows) {
  LocalDatabase& db = _getDb();
  if (rows.isEmpty()) return;
  db.write([&] {
    // Holds pointers into `rows`, so that list must not grow or shrink until putAcceptedByKey has
    // run.
    QList<AppUser*> accepted;
    for (AppUser& row : rows) {
      const auto stored = db.appUsers().getByKey(row.userId);
      // The check uses the owner written in the row, not the current one, so a row may be stored
      // for an owner other than _ownerUid().
      if (stored &&
          local_store::heldByAnotherOwner(db.appUsers(), stored, row.ownerUid, row.userId)) {
        continue;
      }
      // Equal times keep the stored user, so receiving the same row again writes nothing.
      if (!stored || stored->updatedAt < row.updatedAt) accepted.append(&row);
    }
    local_store::putAcceptedByKey(db.appUsers(), accepted);
  });
}

// No times are compared here: unless another owner holds the key, the incoming override replaces
// the stored one. With two rows of the same key in the list, the later one stays.
void LocalStorageService::saveUserOverrides(QList<UserPermissionOverride>& rows) {
  LocalDatabase& db = _getDb();
  if (rows.isEmpty()) return;
  db.write([&] {
    for (UserPermissionOverride& row : rows) {
      const auto stored = db.userPermissionOverrides().getByKey(row.overrideId);
      if (local_store::heldByAnotherOwner(db.userPermissionOverrides(), stored, row.ownerUid,
                                          row.overrideId)) {
        continue;
      }
      db.userPermissionOverrides().putByKey(row);
    }
  });
}

void LocalStorageService::saveQRTokens(QList<QRLoginToken>& rows) {
  LocalDatabase& db = _getDb();
  db.write([&] {
    for (QRLoginToken& incoming : rows) {
      const auto stored = db.qRLoginTokens().getByKey(incoming.tokenId);
      // A row without an owner is given the current one before the ownership check, which compares
      // this value.
      if (incoming.ownerUid.trimmed().isEmpty()) incoming.ownerUid = _ownerUid();
      if (local_store::heldByAnotherOwner(db.qRLoginTokens(), stored, incoming.ownerUid,
                                          incoming.tokenId)) {
        continue;
      }
      // A usable incoming token is stored as it came. Otherwise a usable stored token is carried
      // over, and failing that a redacted text made from the token id is written, so a blank token
      // is not stored.
      if (isBlankOrRedacted(incoming.token)) {
        // The cloud never hands out credentials; keep the plain one this device made.
        incoming.token = (stored && !isBlankOrRedacted(stored->token))
                             ? stored->token
                             : QRLoginToken::redactedTokenFor(incoming.tokenId);
      }
      // The use count never goes down. If 2 uses are stored and the incoming row says 1, the
      // stored count stays together with its usedBy and usedAt, which describe that use. On equal
      // counts the incoming values are taken.
      if (stored && stored->useCount > incoming.useCount) {
        incoming.useCount = stored->useCount;
        incoming.usedBy = stored->usedBy;
        incoming.usedAt = stored->usedAt;
      }
      // Apart from the token and the use fields settled above, the incoming row wins without a
      // comparison of times.
      db.qRLoginTokens().putByKey(incoming);
    }
  });
}
