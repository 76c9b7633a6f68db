/*
 * Holds the permission catalogue and the rules that link a module's access permission with the
 * entry permissions inside it. Expansion goes from access to entries, derivation from entries to
 * access, and both read the table built once by buildDefinitions. The set functions return new
 * sets and leave their input unchanged; what they return is often just the added or matching part,
 * so callers must combine it with the original where they need both.
 */
#include "access_control/application/permission_modules.h"

#include <QHash>

namespace PermissionModules {
namespace {

// Catalogue rows 1 to 6. The order matters, because buildDefinitions picks a module's access name
// by its index here.
const QStringList kAccessNames = {
    QStringLiteral("purchase.access"),  QStringLiteral("sales.access"),
    QStringLiteral("inventory.access"), QStringLiteral("expense.access"),
    QStringLiteral("employees.access"), QStringLiteral("ledger.access"),
};

// Rows 7 to 50 of the catalogue; the module tables below name their members from here.
const QStringList kEntryNames = {
    QStringLiteral("parties.view"),
    QStringLiteral("parties.create"),
    QStringLiteral("parties.update"),
    QStringLiteral("parties.delete"),
    QStringLiteral("purchases.view"),
    QStringLiteral("purchases.create"),
    QStringLiteral("purchases.update"),
    QStringLiteral("purchases.delete"),
    QStringLiteral("sales.view"),
    QStringLiteral("sales.create"),
    QStringLiteral("sales.update"),
    QStringLiteral("sales.delete"),
    QStringLiteral("customers.view"),
    QStringLiteral("customers.create"),
    QStringLiteral("customers.update"),
    QStringLiteral("customers.delete"),
    QStringLiteral("payments.view"),
    QStringLiteral("payments.create"),
    QStringLiteral("payments.delete"),
    QStringLiteral("customer_payments.view"),
    QStringLiteral("customer_payments.create"),
    QStringLiteral("employees.view"),
    QStringLiteral("employees.create"),
    QStringLiteral("employees.update"),
    QStringLiteral("employees.delete"),
    QStringLiteral("employees.manage"),
    QStringLiteral("attendance.view"),
    QStringLiteral("attendance.mark"),
    QStringLiteral("salary.view"),
    QStringLiteral("salary.process"),
    QStringLiteral("inventory.view"),
    QStringLiteral("inventory.update"),
    QStringLiteral("inventory.adjust"),
    QStringLiteral("stock_batches.view"),
    QStringLiteral("expenses.view"),
    QStringLiteral("expenses.create"),
    QStringLiteral("expenses.delete"),
    QStringLiteral("settings.view"),
    QStringLiteral("settings.edit"),
    QStringLiteral("settings.manage_users"),
    QStringLiteral("settings.manage_roles"),
    QStringLiteral("admin.manage_users"),
    QStringLiteral("admin.manage_roles"),
    QStringLiteral("admin.view_audit_logs"),
};

// A contiguous run of entry names, by catalogue row numbers (1-based, inclusive).
QStringList rows(int first, int last) { return kEntryNames.mid(first - 7, last - first + 1); }

// Ties each module to its page, its look and its entries. The row numbers refer to positions in
// kEntryNames, so inserting or moving a name there shifts the modules' permissions silently. For
// example, rows(23, 25) is mid(16, 3): payments.view, payments.create and payments.delete. Rows 44
// to 50, the settings and admin names, belong to no module.
QList<PermissionModuleDefinition> buildDefinitions() {
  auto module = [](int index, QString pageKey, QString title, QString description, QString icon,
                   QColor color, QStringList granted) {
    // The same list fills both fields: grantedPermissions is what the access brings,
    // entryPermissions is what hints at the access. It is copied, not moved, because it is used
    // twice.
    return PermissionModuleDefinition{.accessPermission = kAccessNames[index],
                                      .pageKey = std::move(pageKey),
                                      .title = std::move(title),
                                      .description = std::move(description),
                                      .icon = std::move(icon),
                                      .color = color,
                                      .grantedPermissions = granted,
                                      .entryPermissions = granted};
  };
  return {
      module(0, QStringLiteral("purchase"), QStringLiteral("Purchase"),
             QStringLiteral("Parties, purchases, and purchase payments."),
             QStringLiteral("shopping_bag_outlined"), QColor(0x21, 0x96, 0xF3),
             rows(7, 14) + rows(23, 25)),
      module(1, QStringLiteral("sale"), QStringLiteral("Sales"),
             QStringLiteral("Customers, sales, and customer payments."),
             QStringLiteral("point_of_sale_outlined"), QColor(0x4C, 0xAF, 0x50),
             rows(15, 22) + rows(26, 27)),
      module(2, QStringLiteral("items"), QStringLiteral("Inventory"),
             QStringLiteral("Items, stock updates, and stock adjustments."),
             QStringLiteral("inventory_2_outlined"), QColor(0x00, 0x96, 0x88), rows(37, 40)),
      module(3, QStringLiteral("expense"), QStringLiteral("Expense"),
             QStringLiteral("Factory expenses and expense history."),
             QStringLiteral("account_balance_wallet_outlined"), QColor(0xFF, 0x57, 0x22),
             rows(41, 43)),
      module(4, QStringLiteral("employee"), QStringLiteral("Employees"),
             QStringLiteral("Employees, attendance, and salary management."),
             QStringLiteral("people_outline"), QColor(0x3F, 0x51, 0xB5), rows(28, 36)),
      module(5, QStringLiteral("ledger"), QStringLiteral("Ledger"),
             QStringLiteral("Inventory movement ledger and reporting."),
             QStringLiteral("receipt_long_outlined"), QColor(0x79, 0x55, 0x48),
             {QStringLiteral("inventory.view"), QStringLiteral("stock_batches.view")}),
  };
}

}  // namespace

// Access names come first, then entries; the override plan produces its live rows in this order.
const QStringList& allPermissions() {
  static const QStringList all = kAccessNames + kEntryNames;
  return all;
}

const QStringList& entryPermissions() { return kEntryNames; }

const QList<PermissionModuleDefinition>& definitions() {
  static const QList<PermissionModuleDefinition> defs = buildDefinitions();
  return defs;
}

// The pointer leads into the static table, so it stays valid and must not be deleted. Null means
// that the name is not a module access, which is how isModuleAccessPermission decides.
const PermissionModuleDefinition* byAccessPermission(const QString& accessPermission) {
  for (const auto& def : definitions()) {
    if (def.accessPermission == accessPermission) return &def;
  }
  return nullptr;
}

const PermissionModuleDefinition* byPageKey(const QString& pageKey) {
  for (const auto& def : definitions()) {
    if (def.pageKey == pageKey) return &def;
  }
  return nullptr;
}

bool isModuleAccessPermission(const QString& name) { return byAccessPermission(name) != nullptr; }

PermissionSet explicitModuleAccesses(const PermissionSet& permissions) {
  PermissionSet result;
  for (const QString& name : permissions) {
    if (isModuleAccessPermission(name)) result.insert(name);
  }
  return result;
}

// One matching entry is enough for a module, and an entry may belong to two: inventory.view alone
// yields both inventory.access and ledger.access. Settings and admin names yield nothing.
PermissionSet deriveModuleAccessesFromEntryPermissions(const PermissionSet& permissions) {
  PermissionSet result;
  for (const auto& def : definitions()) {
    for (const QString& entry : def.entryPermissions) {
      if (permissions.contains(entry)) {
        result.insert(def.accessPermission);
        break;
      }
    }
  }
  return result;
}

// Counts every entry, including those that an explicit access brought along. heldModuleAccesses is
// the stricter form.
PermissionSet resolveModuleAccesses(const PermissionSet& permissions) {
  PermissionSet result = explicitModuleAccesses(permissions);
  result.insertAll(deriveModuleAccessesFromEntryPermissions(permissions));
  return result;
}

PermissionSet heldModuleAccesses(const PermissionSet& permissions) {
  const PermissionSet explicitAccesses = explicitModuleAccesses(permissions);
  const PermissionSet brought = expandModuleAccesses(explicitAccesses);
  PermissionSet ownEntries;
  for (const QString& name : permissions) {
    if (!brought.contains(name)) ownEntries.insert(name);
  }
  PermissionSet result = explicitAccesses;
  result.insertAll(deriveModuleAccessesFromEntryPermissions(ownEntries));
  return result;
}

// Entry permissions in the input are skipped and do not reach the result, so a caller that wants
// to keep them must add them back.
PermissionSet expandModuleAccesses(const PermissionSet& permissions) {
  PermissionSet result;
  for (const QString& name : permissions) {
    const PermissionModuleDefinition* def = byAccessPermission(name);
    if (!def) continue;
    result.insert(def->accessPermission);
    result.insertAll(def->grantedPermissions);
  }
  return result;
}

// Returns just the implied names, without the create permission itself. purchases.create gives
// view, update and delete of purchases.
PermissionSet expandCreateImplications(const PermissionSet& permissions) {
  static const QString kCreate = QStringLiteral(".create");
  static const QStringList kImplied = {QStringLiteral("view"), QStringLiteral("update"),
                                       QStringLiteral("delete")};
  PermissionSet result;
  for (const QString& name : permissions) {
    if (!name.endsWith(kCreate)) continue;
    const QString prefix = name.left(name.size() - kCreate.size());
    if (prefix.isEmpty()) continue;
    for (const QString& action : kImplied) {
      const QString implied = prefix + QLatin1Char('.') + action;
      // The catalogue check keeps invented names out: payments.create gives payments.view and
      // payments.delete, since there is no payments.update, and customer_payments.create gives
      // only the view.
      if (kEntryNames.contains(implied)) result.insert(implied);
    }
  }
  return result;
}

std::optional<PermissionModuleDefinition> forPageKey(const QString& pageKey) {
  const PermissionModuleDefinition* def = byPageKey(pageKey);
  if (!def) return std::nullopt;
  return *def;
}

// A page key without a module is open to everyone. For a module page the access name itself must
// be in the set; holding one of its entries is not enough, so derived accesses have to be added
// beforehand.
bool canAccessHomePage(const QString& pageKey, const PermissionSet& permissions) {
  const PermissionModuleDefinition* def = byPageKey(pageKey);
  return !def || permissions.contains(def->accessPermission);
}

bool canAccessHomePage(const QString& pageKey, const QStringList& permissions) {
  return canAccessHomePage(pageKey, PermissionSet(permissions));
}

// Everything the six modules hold plus two settings names, 45 of the 50 in the catalogue. The five
// left out manage users and roles or view audit logs.
const PermissionSet& offlineBusinessPermissions() {
  static const PermissionSet offline = [] {
    PermissionSet set;
    for (const auto& def : definitions()) {
      set.insert(def.accessPermission);
      set.insertAll(def.grantedPermissions);
    }
    set.insert(QStringLiteral("settings.view"));
    set.insert(QStringLiteral("settings.edit"));
    return set;
  }();
  return offline;
}

}  // namespace PermissionModules
