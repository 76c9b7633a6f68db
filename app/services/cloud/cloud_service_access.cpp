// The access tables' share of the cloud service: row forms, pulls, pushes and the procedures
// that change access records atomically on the server.
#include <QDebug>
#include <QJsonArray>

#include "core/id.h"
#include "models/cloud_row_reader.h"
#include "services/backend/backend_client.h"
#include "services/cloud/cloud_refusal.h"
#include "services/cloud/cloud_service.h"

namespace {

// Keeps joined key parts apart: without a separator, "ab" + "c" and "a" + "bc" would give the same
// key and pushRolePermissions would drop one of two different rows.
const QString kUnitSeparator = QString(QChar(0x1F));

// "id" absent or null: a fresh key, so the record never shares one with another row.
QString keyOr(const CloudRowReader& reader, const QString& column) {
  // Only an unset optional is replaced. The new key is made on each read, so reading the same
  // keyless row twice gives two records with different keys.
  const std::optional<QString> id = reader.optionalText(column);
  return id ? *id : newId();
}

// A template because the record types share these field names, not a base class. A deletion
// travels as an ordinary row with the flag set, so the pushes upsert deleted records just like
// live ones.
template <class R>
void writeLifecycle(QJsonObject& row, const R& r) {
  row.insert(QStringLiteral("created_at"), r.createdAt.toCloudText());
  row.insert(QStringLiteral("updated_at"), r.updatedAt.toCloudText());
  row.insert(QStringLiteral("deleted"), r.deleted);
  row.insert(QStringLiteral("deleted_at"), cloudTimeValue(r.deletedAt));
}

// Reads back what writeLifecycle wrote, so a column added to one belongs in the other. A row
// without the deleted column counts as live.
template <class R>
void readLifecycle(const CloudRowReader& reader, R& r) {
  r.createdAt = reader.changeTime(QStringLiteral("created_at"));
  r.updatedAt = reader.changeTime(QStringLiteral("updated_at"));
  r.deleted = reader.boolean(QStringLiteral("deleted"), false);
  r.deletedAt = reader.dateTime(QStringLiteral("deleted_at"));
}

// Each row has its own try block, so a bad row costs only itself and the order of the rest is
// kept. With three rows of which the second is a plain string, two records come back and the skip
// count rises by one. Only CloudRowError is handled; another exception ends the whole read.
template <class T, class Reader>
QList<T> readRows(const QString& table, const QJsonArray& rows, Reader read, int* skippedRows) {
  QList<T> records;
  records.reserve(rows.size());
  for (const QJsonValue& value : rows) {
    try {
      // toObject() on a non-object gives an empty object, whose missing id keyOr would then fill
      // with a fresh key. The check stops such a value from being read as a blank record.
      if (!value.isObject())
        throw CloudRowError(table, QString(), QStringLiteral("(no id)"),
                            QStringLiteral("is not an object"));
      records.append(read(value.toObject()));
    } catch (const CloudRowError& e) {
      // The message names table, column and key; never the row's values.
      qWarning().noquote() << "Skipped a cloud row:" << e.message();
      // Added to, never reset, so one counter can be shared by several pulls; the caller must
      // start it at zero. A null pointer means the caller wants no count, and the skip is then
      // only logged.
      if (skippedRows) ++*skippedRows;
    }
  }
  return records;
}

// Keeps the order of the records and gives an empty array for an empty list. The pushes return
// before reaching it when they have nothing to send.
template <class T, class ToMap>
QJsonArray toRows(const QList<T>& records, ToMap toMap) {
  QJsonArray rows;
  for (const T& record : records) rows.append(toMap(record));
  return rows;
}

// An unset text is sent as an explicit JSON null rather than left out, so all rows of a batch
// carry the same columns. A text that is set but empty stays an empty string, which keeps the two
// states apart.
QJsonValue optionalText(const std::optional<QString>& text) {
  return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

}  // namespace

// Strict on purpose of type: only the JSON boolean true passes, so "true" as text, the number 1 or
// a missing "ok" all count as failure. A reply that is not an object is also a failure, so callers
// can pass in whatever the procedure returned.
bool CloudService::isOkReply(const QJsonValue& reply) {
  return reply.isObject() && reply.toObject().value(QLatin1String("ok")) == QJsonValue(true);
}

// ---------------------------------------------------------------- row forms

QJsonObject CloudService::_roleToMap(const Role& role) {
  // The row carries no server_changed_at, and neither do the other row forms below. The pulls
  // filter on that column as the server's write time, so a device's own clock must not supply it.
  QJsonObject row;
  row.insert(QStringLiteral("id"), role.roleId);
  row.insert(QStringLiteral("owner_uid"), role.ownerUid);
  row.insert(QStringLiteral("name"), role.name);
  row.insert(QStringLiteral("description"), role.description);
  row.insert(QStringLiteral("is_system_role"), role.isSystemRole);
  row.insert(QStringLiteral("permission_version"), role.permissionVersion);
  writeLifecycle(row, role);
  return row;
}

// The inverse of _roleToMap; the column names in the two must stay the same. The reader is told
// the table and its key column so that a CloudRowError can say which row was at fault.
Role CloudService::_roleFromMap(const QJsonObject& row) {
  const CloudRowReader reader(QStringLiteral("roles"), row, QStringLiteral("id"));
  Role role{.roleId = keyOr(reader, QStringLiteral("id"))};
  role.ownerUid = reader.text(QStringLiteral("owner_uid"), {});
  role.name = reader.text(QStringLiteral("name"), {});
  role.description = reader.text(QStringLiteral("description"), {});
  role.isSystemRole = reader.boolean(QStringLiteral("is_system_role"), false);
  // A row without a version is read as version 1, not 0. The app user's permission_version and the
  // override's version use the same fallback.
  role.permissionVersion = reader.truncatedInteger(QStringLiteral("permission_version"), 1);
  readLifecycle(reader, role);
  return role;
}

// Carries its own id, but the server row is matched on owner, role and permission together, as
// pushRolePermissions does. Those three columns must therefore be filled before a record is sent.
QJsonObject CloudService::_rolePermissionToMap(const RolePermission& rp) {
  QJsonObject row;
  row.insert(QStringLiteral("id"), rp.rolePermissionId);
  row.insert(QStringLiteral("owner_uid"), rp.ownerUid);
  row.insert(QStringLiteral("role_id"), rp.roleId);
  row.insert(QStringLiteral("permission_id"), rp.permissionId);
  row.insert(QStringLiteral("permission_name"), rp.permissionName);
  writeLifecycle(row, rp);
  return row;
}

// Used by the pull and also by createCredentialRole, which feeds it the rows inside a procedure's
// reply. A change to the accepted columns affects both.
RolePermission CloudService::_rolePermissionFromMap(const QJsonObject& row) {
  const CloudRowReader reader(QStringLiteral("role_permissions"), row, QStringLiteral("id"));
  RolePermission rp{.rolePermissionId = keyOr(reader, QStringLiteral("id"))};
  rp.ownerUid = reader.text(QStringLiteral("owner_uid"), {});
  rp.roleId = reader.text(QStringLiteral("role_id"), {});
  rp.permissionId = reader.text(QStringLiteral("permission_id"), {});
  rp.permissionName = reader.text(QStringLiteral("permission_name"), {});
  readLifecycle(reader, rp);
  return rp;
}

// The id written here is the same one that replaceUserPermissionOverridesAtomic sends as
// override_id, so both routes point at one server row.
QJsonObject CloudService::_userOverrideToMap(const UserPermissionOverride& o) {
  QJsonObject row;
  row.insert(QStringLiteral("id"), o.overrideId);
  row.insert(QStringLiteral("owner_uid"), o.ownerUid);
  row.insert(QStringLiteral("user_id"), o.userId);
  row.insert(QStringLiteral("permission_id"), o.permissionId);
  row.insert(QStringLiteral("permission_name"), o.permissionName);
  row.insert(QStringLiteral("allowed"), o.allowed);
  row.insert(QStringLiteral("version"), o.version);
  row.insert(QStringLiteral("reason"), optionalText(o.reason));
  writeLifecycle(row, o);
  return row;
}

UserPermissionOverride CloudService::_userOverrideFromMap(const QJsonObject& row) {
  const CloudRowReader reader(QStringLiteral("user_permission_overrides"), row,
                              QStringLiteral("id"));
  UserPermissionOverride o{.overrideId = keyOr(reader, QStringLiteral("id"))};
  o.ownerUid = reader.text(QStringLiteral("owner_uid"), {});
  o.userId = reader.text(QStringLiteral("user_id"), {});
  o.permissionId = reader.text(QStringLiteral("permission_id"), {});
  o.permissionName = reader.text(QStringLiteral("permission_name"), {});
  // A row that does not say whether the permission is allowed is read as a denial, so an
  // incomplete row cannot grant anything.
  o.allowed = reader.boolean(QStringLiteral("allowed"), false);
  o.version = reader.truncatedInteger(QStringLiteral("version"), 1);
  // Kept optional rather than defaulted to empty text, so a null reason is still null when the
  // record is pushed again.
  o.reason = reader.optionalText(QStringLiteral("reason"));
  readLifecycle(reader, o);
  return o;
}

// The key column is user_id, not id as in the other access tables, so the pull's paging and the
// push's conflict column name user_id too.
QJsonObject CloudService::_appUserToMap(const AppUser& user) {
  QJsonObject row;
  row.insert(QStringLiteral("user_id"), user.userId);
  row.insert(QStringLiteral("owner_uid"), user.ownerUid);
  row.insert(QStringLiteral("email"), user.email);
  row.insert(QStringLiteral("name"), optionalText(user.name));
  row.insert(QStringLiteral("role_id"), user.roleId);
  row.insert(QStringLiteral("permission_version"), user.permissionVersion);
  row.insert(QStringLiteral("is_active"), user.isActive);
  row.insert(QStringLiteral("retail_customer_id"), optionalText(user.retailCustomerId));
  writeLifecycle(row, user);
  return row;
}

AppUser CloudService::_appUserFromMap(const QJsonObject& row) {
  const CloudRowReader reader(QStringLiteral("app_users"), row, QStringLiteral("user_id"));
  // No fresh key is made here, unlike keyOr. The id has to match an existing person:
  // pullSingleAppUser looks users up by it and pushAppUsers matches on it, so an invented one
  // would become a user that nobody could find.
  AppUser user{.userId = reader.requiredText(QStringLiteral("user_id"))};
  user.ownerUid = reader.text(QStringLiteral("owner_uid"), {});
  user.email = reader.text(QStringLiteral("email"), {});
  user.name = reader.optionalText(QStringLiteral("name"));
  user.roleId = reader.text(QStringLiteral("role_id"), {});
  user.permissionVersion = reader.truncatedInteger(QStringLiteral("permission_version"), 1);
  // The fallback is true, the opposite of the override's allowed: a row that lacks the column does
  // not switch the user off.
  user.isActive = reader.boolean(QStringLiteral("is_active"), true);
  user.retailCustomerId = reader.optionalText(QStringLiteral("retail_customer_id"));
  readLifecycle(reader, user);
  return user;
}

QJsonObject CloudService::_permissionToMap(const Permission& p) {
  QJsonObject row;
  row.insert(QStringLiteral("id"), p.permissionId);
  row.insert(QStringLiteral("owner_uid"), p.ownerUid);
  row.insert(QStringLiteral("name"), p.name);
  row.insert(QStringLiteral("description"), p.description);
  row.insert(QStringLiteral("resource"), p.resource);
  row.insert(QStringLiteral("action"), p.action);
  writeLifecycle(row, p);
  return row;
}

// Shared by fetchPermissionsByNames and createCredentialRole. As with roles, a row without an id
// gets a fresh key instead of being refused.
Permission CloudService::_permissionFromMap(const QJsonObject& row) {
  const CloudRowReader reader(QStringLiteral("permissions"), row, QStringLiteral("id"));
  Permission p{.permissionId = keyOr(reader, QStringLiteral("id"))};
  p.ownerUid = reader.text(QStringLiteral("owner_uid"), {});
  p.name = reader.text(QStringLiteral("name"), {});
  p.description = reader.text(QStringLiteral("description"), {});
  p.resource = reader.text(QStringLiteral("resource"), {});
  p.action = reader.text(QStringLiteral("action"), {});
  readLifecycle(reader, p);
  return p;
}

// ---------------------------------------------------------------- pulls
// Filtered on the server's write time, the cursor the business tables use: a row written by a
// device with a slow clock carries an old updated_at but is still new to this pull.

QCoro::Task<QList<Role>> CloudService::pullRoles(QString ownerUid, DateTime since,
                                                 int* skippedRows) {
  // The bound is inclusive, so a row changed exactly at since comes back again and the caller must
  // cope with repeats; a strict bound could miss a second row written at that same instant.
  // Deleted rows are not filtered out, since that is how a deletion reaches the device. Paging
  // goes by the key column.
  const QJsonArray rows = co_await backend()
                              .from(QStringLiteral("roles"))
                              .eq(QStringLiteral("owner_uid"), ownerUid)
                              .gte(QStringLiteral("server_changed_at"), since)
                              .fetchAllPaged(QStringLiteral("id"));
  co_return readRows<Role>(QStringLiteral("roles"), rows, &_roleFromMap, skippedRows);
}

// Same query shape as pullRoles. The arguments are taken by value because the coroutine goes on
// using them after it suspends; skippedRows is only a pointer, so its target must live until the
// task has finished.
QCoro::Task<QList<RolePermission>> CloudService::pullRolePermissions(QString ownerUid,
                                                                     DateTime since,
                                                                     int* skippedRows) {
  const QJsonArray rows = co_await backend()
                              .from(QStringLiteral("role_permissions"))
                              .eq(QStringLiteral("owner_uid"), ownerUid)
                              .gte(QStringLiteral("server_changed_at"), since)
                              .fetchAllPaged(QStringLiteral("id"));
  co_return readRows<RolePermission>(QStringLiteral("role_permissions"), rows,
                                     &_rolePermissionFromMap, skippedRows);
}

// Pages on user_id, the key of this table. Rows that cannot be read are left out and counted, so a
// caller that sees a raised count knows the list is incomplete.
QCoro::Task<QList<AppUser>> CloudService::pullAppUsers(QString ownerUid, DateTime since,
                                                       int* skippedRows) {
  const QJsonArray rows = co_await backend()
                              .from(QStringLiteral("app_users"))
                              .eq(QStringLiteral("owner_uid"), ownerUid)
                              .gte(QStringLiteral("server_changed_at"), since)
                              .fetchAllPaged(QStringLiteral("user_id"));
  co_return readRows<AppUser>(QStringLiteral("app_users"), rows, &_appUserFromMap, skippedRows);
}

// Returns deleted overrides along with live ones, so the caller has to look at the deleted flag
// before applying a record.
QCoro::Task<QList<UserPermissionOverride>> CloudService::pullUserOverrides(QString ownerUid,
                                                                           DateTime since,
                                                                           int* skippedRows) {
  const QJsonArray rows = co_await backend()
                              .from(QStringLiteral("user_permission_overrides"))
                              .eq(QStringLiteral("owner_uid"), ownerUid)
                              .gte(QStringLiteral("server_changed_at"), since)
                              .fetchAllPaged(QStringLiteral("id"));
  co_return readRows<UserPermissionOverride>(QStringLiteral("user_permission_overrides"), rows,
                                             &_userOverrideFromMap, skippedRows);
}

QCoro::Task<std::optional<AppUser>> CloudService::pullSingleAppUser(QString userId) {
  // Both columns must equal the same id, so this finds only a user who is their own owner. A
  // person whose row belongs to another owner yields nullopt, just like an unknown id.
  const std::optional<QJsonObject> row = co_await backend()
                                             .from(QStringLiteral("app_users"))
                                             .eq(QStringLiteral("user_id"), userId)
                                             .eq(QStringLiteral("owner_uid"), userId)
                                             .limit(1)
                                             .maybeSingle();
  if (!row) co_return std::nullopt;
  // Read without readRows, so a CloudRowError goes to the caller instead of being logged and
  // skipped. That keeps an unreadable row apart from an absent one.
  co_return _appUserFromMap(*row);
}

// Names are trimmed and repeats dropped before the query: " a ", "a" and "" become just "a". A
// name the server does not have is simply absent from the result, so the caller must compare the
// two lists if it needs every name.
QCoro::Task<QList<Permission>> CloudService::fetchPermissionsByNames(QString ownerUid,
                                                                     QStringList names) {
  QStringList wanted;
  for (const QString& name : names) {
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty() && !wanted.contains(trimmed)) wanted << trimmed;
  }
  // With no usable name there is nothing to match, so the server is not asked at all.
  if (wanted.isEmpty()) co_return QList<Permission>{};
  // Unlike the pulls, this is a lookup of permissions in use, so deleted rows are excluded and no
  // time filter applies.
  const QJsonArray rows = co_await backend()
                              .from(QStringLiteral("permissions"))
                              .eq(QStringLiteral("owner_uid"), ownerUid)
                              .eq(QStringLiteral("deleted"), false)
                              .in(QStringLiteral("name"), wanted)
                              .execute();
  co_return readRows<Permission>(QStringLiteral("permissions"), rows, &_permissionFromMap, nullptr);
}

// ---------------------------------------------------------------- pushes

QCoro::Task<> CloudService::pushRoles(QList<Role> roles) {
  if (roles.isEmpty()) co_return;
  // Two versions of one role must not go out in the same upsert, since both would aim at one row.
  // The key given here therefore matches the conflict column, and updatedAt decides which version
  // stays.
  const QList<Role> latest = _dedupeLatest(
      roles, [](const Role& r) { return r.roleId; }, [](const Role& r) { return r.updatedAt; });
  const QJsonArray rows = toRows(latest, &_roleToMap);
  // The whole batch is tried first because it costs a single request. Only an AppError leads to
  // the slower second pass; other exceptions leave the method at once.
  try {
    co_await backend().from(QStringLiteral("roles")).upsert(rows, QStringLiteral("id"));
    co_return;
  } catch (const AppError& e) {
    qWarning().noquote() << "Role push refused; retrying row by row:" << e.toString();
  }
  // The second pass stands after the catch block because C++ does not allow co_await inside a
  // handler. Sending a role again is harmless, as the upsert matches on its id.
  QStringList refused;
  for (const Role& role : latest) {
    QJsonArray single;
    single.append(_roleToMap(role));
    try {
      co_await backend().from(QStringLiteral("roles")).upsert(single, QStringLiteral("id"));
    } catch (const AppError&) {
      // The loop goes on after a refusal, so one bad role does not hold back the others.
      refused << role.roleId;
    }
  }
  // The sync keeps its cursor on a failure, so refused roles are retried next time.
  if (!refused.isEmpty()) {
    // Thrown only after each role has had its try. If the second of three is refused, the first
    // and third are stored and the message names the second.
    throw StateError(QStringLiteral("The cloud refused these roles: ") +
                     refused.join(QStringLiteral(", ")));
  }
}

QCoro::Task<> CloudService::pushRolePermissions(QList<RolePermission> rows) {
  QList<RolePermission> complete;
  for (const RolePermission& rp : rows) {
    // These three values form the conflict key below, so a row lacking one could not be matched
    // and is dropped without an error. Trimming serves the test only; the values are sent as they
    // are.
    if (rp.ownerUid.trimmed().isEmpty() || rp.roleId.trimmed().isEmpty() ||
        rp.permissionId.trimmed().isEmpty()) {
      continue;
    }
    complete.append(rp);
  }
  // Checked after the filter, so a list made up only of incomplete rows also ends here without a
  // request.
  if (complete.isEmpty()) co_return;
  const QList<RolePermission> latest = _dedupeLatest(
      complete,
      [](const RolePermission& rp) {
        // Must cover the same three columns as the conflict target of the upsert. Two grants of
        // one permission to one role with different ids thus count as the same row, and the later
        // one is sent.
        return rp.ownerUid + kUnitSeparator + rp.roleId + kUnitSeparator + rp.permissionId;
      },
      [](const RolePermission& rp) { return rp.updatedAt; });
  co_await backend()
      .from(QStringLiteral("role_permissions"))
      .upsert(toRows(latest, &_rolePermissionToMap),
              QStringLiteral("owner_uid,role_id,permission_id"));
}

// There is no second pass as in pushRoles: if the server refuses the batch, the exception goes
// straight to the caller and no user is sent singly.
QCoro::Task<> CloudService::pushAppUsers(QList<AppUser> users) {
  if (users.isEmpty()) co_return;
  const QList<AppUser> latest = _dedupeLatest(
      users, [](const AppUser& u) { return u.userId; },
      [](const AppUser& u) { return u.updatedAt; });
  co_await backend()
      .from(QStringLiteral("app_users"))
      .upsert(toRows(latest, &_appUserToMap), QStringLiteral("user_id"));
}

// Deduplicated and matched by the override's own id, not by user and permission, so two overrides
// with different ids remain two rows.
QCoro::Task<> CloudService::pushUserOverrides(QList<UserPermissionOverride> rows) {
  if (rows.isEmpty()) co_return;
  const QList<UserPermissionOverride> latest = _dedupeLatest(
      rows, [](const UserPermissionOverride& o) { return o.overrideId; },
      [](const UserPermissionOverride& o) { return o.updatedAt; });
  co_await backend()
      .from(QStringLiteral("user_permission_overrides"))
      .upsert(toRows(latest, &_userOverrideToMap), QStringLiteral("id"));
}

QCoro::Task<> CloudService::pushPermissions(QList<Permission> permissions) {
  if (permissions.isEmpty()) co_return;
  // Compared by owner and name, not by id: two records of one owner that are both named "a" go out
  // as one, the later, even if their ids differ.
  const QList<Permission> latest = _dedupeLatest(
      permissions, [](const Permission& p) { return p.ownerUid + QLatin1Char(':') + p.name; },
      [](const Permission& p) { return p.updatedAt; });
  co_await backend()
      .from(QStringLiteral("permissions"))
      .upsert(toRows(latest, &_permissionToMap), QStringLiteral("id"));
}

// ---------------------------------------------------------------- procedures

QCoro::Task<bool> CloudService::softDeleteRoleAtomic(QString ownerUid, QString roleId) {
  // Returns false both when the server refuses and when the call throws, so false does not prove
  // that the role is still there. Only the exception is logged; a refusal's reason is not.
  try {
    const QJsonObject args{{"p_owner_uid", ownerUid}, {"p_role_id", roleId}};
    co_return isOkReply(co_await callAccessProcedure(QStringLiteral("soft_delete_role"), args));
  } catch (const std::exception& e) {
    qWarning() << "soft_delete_role failed:" << e.what();
    co_return false;
  }
}

QCoro::Task<> CloudService::deleteRolePermissionsForRole(QString ownerUid, QString roleId) {
  const QJsonObject args{{"p_owner_uid", ownerUid}, {"p_role_id", roleId}};
  const QJsonValue reply =
      co_await callAccessProcedure(QStringLiteral("soft_delete_role_permissions_for_role"), args);
  // More lenient than isOkReply alone: a reply that is not an object, such as null, counts as
  // done. Only an object without ok set to true is a failure, and it throws, where
  // softDeleteRoleAtomic would return false.
  if (!reply.isObject() || isOkReply(reply)) co_return;
  const QJsonValue reason = reply.toObject().value(QLatin1String("reason"));
  throw StateError(QStringLiteral("soft_delete_role_permissions_for_role failed: ") +
                   (reason.isString() ? reason.toString() : QStringLiteral("unknown")));
}

QCoro::Task<bool> CloudService::updateAppUserAccessAtomic(QString ownerUid, QString targetUserId,
                                                          std::optional<QString> roleId,
                                                          std::optional<bool> isActive) {
  try {
    // Both optional arguments are sent even when unset, as JSON null. That keeps "not given"
    // distinct from a real value, above all for isActive, where false is an instruction of its
    // own.
    const QJsonObject args{
        {"p_owner_uid", ownerUid},
        {"p_target_user_id", targetUserId},
        {"p_role_id", roleId ? QJsonValue(*roleId) : QJsonValue(QJsonValue::Null)},
        {"p_is_active", isActive ? QJsonValue(*isActive) : QJsonValue(QJsonValue::Null)}};
    co_return isOkReply(
        co_await callAccessProcedure(QStringLiteral("update_app_user_access"), args));
  } catch (const std::exception& e) {
    qWarning() << "update_app_user_access failed:" << e.what();
    co_return false;
  }
}

QCoro::Task<bool> CloudService::replaceRolePermissionsAtomic(QString ownerUid, QString roleId,
                                                             QList<RolePermission> rows) {
  // Only the permission's id and name are sent; owner and role come from the arguments, whatever
  // the rows say. The deleted flag is not looked at, so the caller passes just the rows the role
  // should have. An empty list is still sent.
  QJsonArray permissions;
  for (const RolePermission& rp : rows) {
    permissions.append(
        QJsonObject{{"permission_id", rp.permissionId}, {"permission_name", rp.permissionName}});
  }
  try {
    const QJsonObject args{
        {"p_owner_uid", ownerUid}, {"p_role_id", roleId}, {"p_permissions", permissions}};
    co_return isOkReply(
        co_await callAccessProcedure(QStringLiteral("replace_role_permissions"), args));
  } catch (const std::exception& e) {
    qWarning() << "replace_role_permissions failed:" << e.what();
    co_return false;
  }
}

// Throws on refusal instead of returning false, because the caller needs the rows the server
// created. Of the role, only owner, id, name and description are sent; its version, system flag
// and times are not.
QCoro::Task<CloudService::CredentialRoleRows> CloudService::createCredentialRole(
    Role role, QStringList permissionNames) {
  const QString procedure = QStringLiteral("create_credential_role");
  const QJsonObject roleRow{
      {"id", role.roleId}, {"name", role.name}, {"description", role.description}};
  const QJsonObject args{{"p_owner_uid", role.ownerUid},
                         {"p_role", roleRow},
                         {"p_permissions", QJsonArray::fromStringList(permissionNames)}};
  const QJsonValue reply = co_await callAccessProcedure(procedure, args);
  if (!isOkReply(reply)) {
    // For a reply that is not an object, toObject() is empty and the reason undefined, which is
    // the case the "invalid response" text covers.
    throw CloudRefusal::rejected(procedure, reply.toObject().value(QLatin1String("reason")),
                                 QStringLiteral("invalid response"));
  }
  // Read without readRows, so an unreadable row throws even though the server has already answered
  // ok. A missing array simply gives an empty list.
  CredentialRoleRows rows;
  for (const QJsonValue& value :
       reply.toObject().value(QLatin1String("role_permissions")).toArray())
    rows.rolePermissions << _rolePermissionFromMap(value.toObject());
  for (const QJsonValue& value : reply.toObject().value(QLatin1String("permissions")).toArray())
    rows.permissions << _permissionFromMap(value.toObject());
  co_return rows;
}

QCoro::Task<bool> CloudService::replaceUserPermissionOverridesAtomic(
    QList<UserPermissionOverride> overrides, QString ownerUid, QString targetUserId) {
  QJsonArray list;
  for (const UserPermissionOverride& o : overrides) {
    // The list states what the user is to have afterwards, so a deleted override is left out, not
    // sent with a flag. If all are deleted, the call still goes out with an empty list.
    if (o.deleted) continue;
    // The id the device keeps, so the server's row and a later sync of the same override meet.
    list.append(QJsonObject{{"override_id", o.overrideId},
                            {"permission_name", o.permissionName},
                            {"allowed", o.allowed},
                            {"reason", optionalText(o.reason)}});
  }
  try {
    const QJsonObject args{
        {"p_owner_uid", ownerUid}, {"p_target_user_id", targetUserId}, {"p_overrides", list}};
    co_return isOkReply(
        co_await callAccessProcedure(QStringLiteral("replace_user_permission_overrides"), args));
  } catch (const std::exception& e) {
    qWarning() << "replace_user_permission_overrides failed:" << e.what();
    co_return false;
  }
}
