/*
 * Turns the loaded overrides into one choice per permission, and the edited choices back into the
 * rows a save writes. Both directions walk PermissionModules::allPermissions, so names outside
 * that catalogue get no choice and no live row. Nothing is stored here; planOverrideSave only
 * builds lists for its caller.
 */
#include "access_control/application/override_save_plan.h"

#include "access_control/application/permission_modules.h"
#include "core/id.h"

namespace {
QStringList names(std::initializer_list<const char*> list) {
  QStringList result;
  for (const char* name : list) result.append(QString::fromLatin1(name));
  return result;
}

// The loaded override of each name; the later of two with the same name wins.
QHash<QString, UserPermissionOverride> byName(const QList<UserPermissionOverride>& loaded) {
  QHash<QString, UserPermissionOverride> result;
  for (const UserPermissionOverride& o : loaded) result.insert(o.permissionName, o);
  return result;
}
}  // namespace

// inventory.view and stock_batches.view stand under both Inventory and Ledger. Choices are keyed
// by name, so the two places share a single choice.
const QList<OverridePermissionGroup>& overridePermissionGroups() {
  static const QList<OverridePermissionGroup> groups = {
      {QStringLiteral("Purchase"),
       names({"purchase.access", "parties.view", "parties.create", "parties.update",
              "parties.delete", "purchases.view", "purchases.create", "purchases.update",
              "purchases.delete", "payments.view", "payments.create", "payments.delete"})},
      {QStringLiteral("Sales"),
       names({"sales.access", "sales.view", "sales.create", "sales.update", "sales.delete",
              "customers.view", "customers.create", "customers.update", "customers.delete",
              "customer_payments.view", "customer_payments.create"})},
      {QStringLiteral("Inventory"), names({"inventory.access", "inventory.view", "inventory.update",
                                           "inventory.adjust", "stock_batches.view"})},
      {QStringLiteral("Expenses"),
       names({"expense.access", "expenses.view", "expenses.create", "expenses.delete"})},
      {QStringLiteral("Employees"),
       names({"employees.access", "employees.view", "employees.create", "employees.update",
              "employees.delete", "employees.manage", "attendance.view", "attendance.mark",
              "salary.view", "salary.process"})},
      {QStringLiteral("Ledger"), names({"ledger.access", "inventory.view", "stock_batches.view"})},
      {QStringLiteral("Settings"),
       names({"settings.view", "settings.edit", "settings.manage_users", "settings.manage_roles",
              "admin.manage_users", "admin.manage_roles", "admin.view_audit_logs"})},
  };
  return groups;
}

QHash<QString, OverrideChoice> choicesFromOverrides(const QList<UserPermissionOverride>& loaded) {
  const QHash<QString, UserPermissionOverride> existing = byName(loaded);
  QHash<QString, OverrideChoice> choices;
  for (const QString& name : PermissionModules::allPermissions()) {
    const auto found = existing.constFind(name);
    if (found == existing.constEnd()) {
      choices.insert(name, OverrideChoice::inherit);
    } else {
      choices.insert(name, found->allowed ? OverrideChoice::grant : OverrideChoice::deny);
    }
  }
  return choices;
}

// Replaces the whole set instead of working out differences: all loaded rows are retired, and each
// grant or deny gets a live row. Say sales.view was loaded twice, as id A and then id B, and the
// choice is grant: A and B are both retired, and one live row reuses B.
OverrideSavePlan planOverrideSave(const AppUser& user, const QString& ownerUid,
                                  const QList<UserPermissionOverride>& loaded,
                                  const QHash<QString, OverrideChoice>& choices,
                                  const DateTime& now) {
  OverrideSavePlan plan;
  const QHash<QString, UserPermissionOverride> existing = byName(loaded);
  for (const QString& name : PermissionModules::allPermissions()) {
    // A permission missing from choices is treated as inherit, so it gets no live row and an
    // earlier override of it ends up retired.
    const OverrideChoice choice = choices.value(name, OverrideChoice::inherit);
    if (choice == OverrideChoice::inherit) continue;
    const auto found = existing.constFind(name);
    const bool had = found != existing.constEnd();
    UserPermissionOverride row;
    // Reusing the id means that a kept override appears in both lists under one id, deleted in
    // retired and live in live; the caller has to respect that when writing them.
    row.overrideId = had ? found->overrideId : newId();
    row.ownerUid = ownerUid;
    row.userId = user.userId;
    row.permissionId = had ? found->permissionId : QString();
    row.permissionName = name;
    row.allowed = choice == OverrideChoice::grant;
    row.reason = kOverrideReason;
    row.version = 1;
    row.createdAt = had ? found->createdAt : now;
    row.updatedAt = now;
    row.deleted = false;
    row.deletedAt = std::nullopt;
    plan.live.append(row);
  }
  // Taken by value so that the copy can be changed while the loaded list stays as it was.
  // Duplicates and names outside the catalogue are retired too.
  for (UserPermissionOverride old : loaded) {
    old.deleted = true;
    old.deletedAt = now;
    old.updatedAt = now;
    plan.retired.append(old);
  }
  plan.user = user;
  // Raised on every save, even one that changes no choice: version 4 becomes 5.
  plan.user.permissionVersion += 1;
  plan.user.updatedAt = now;
  return plan;
}
