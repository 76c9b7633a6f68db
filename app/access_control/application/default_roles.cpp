/*
 * Maps the name of a built-in role to the permission names it carries; the manager and viewer sets
 * are fixed here, while the admin set comes from PermissionModules.
 */
#include "access_control/application/default_roles.h"

#include "access_control/application/permission_modules.h"

namespace DefaultRoles {

QStringList getPermissionsForRole(const QString& roleName) {
  // Admin takes the full list from PermissionModules, so a permission added there reaches this
  // role without a change here.
  if (roleName == QLatin1String("admin")) return PermissionModules::allPermissions();
  if (roleName == QLatin1String("manager")) {
    // No delete permission is in this set. Salary, stock batches and settings can only be viewed,
    // and payments and expenses can be created but not updated.
    return {
        QStringLiteral("parties.view"),
        QStringLiteral("parties.create"),
        QStringLiteral("parties.update"),
        QStringLiteral("purchases.view"),
        QStringLiteral("purchases.create"),
        QStringLiteral("purchases.update"),
        QStringLiteral("sales.view"),
        QStringLiteral("sales.create"),
        QStringLiteral("sales.update"),
        QStringLiteral("customers.view"),
        QStringLiteral("customers.create"),
        QStringLiteral("customers.update"),
        QStringLiteral("payments.view"),
        QStringLiteral("payments.create"),
        QStringLiteral("customer_payments.view"),
        QStringLiteral("customer_payments.create"),
        QStringLiteral("employees.view"),
        QStringLiteral("employees.create"),
        QStringLiteral("employees.update"),
        QStringLiteral("attendance.view"),
        QStringLiteral("attendance.mark"),
        QStringLiteral("salary.view"),
        QStringLiteral("inventory.view"),
        QStringLiteral("inventory.update"),
        QStringLiteral("inventory.adjust"),
        QStringLiteral("stock_batches.view"),
        QStringLiteral("expenses.view"),
        QStringLiteral("expenses.create"),
        QStringLiteral("settings.view"),
    };
  }
  if (roleName == QLatin1String("viewer")) {
    // View rights only. Salary, stock batches and settings, which a manager can view, are left
    // out.
    return {
        QStringLiteral("parties.view"),   QStringLiteral("purchases.view"),
        QStringLiteral("sales.view"),     QStringLiteral("customers.view"),
        QStringLiteral("payments.view"),  QStringLiteral("customer_payments.view"),
        QStringLiteral("employees.view"), QStringLiteral("attendance.view"),
        QStringLiteral("inventory.view"), QStringLiteral("expenses.view"),
    };
  }
  // An unknown name, such as "Admin" with a capital, ends here with no permissions instead of an
  // error.
  return {};
}

}  // namespace DefaultRoles
