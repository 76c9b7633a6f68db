#pragma once
// The permission sets of the three built-in roles, by lower-case role name.

#include <QString>
#include <QStringList>

namespace DefaultRoles {

// "admin", "manager" or "viewer" (exact, lower case); the empty list for any other name.
QStringList getPermissionsForRole(const QString& roleName);

}  // namespace DefaultRoles
