#pragma once
// The access-control rows that travel in an owner snapshot: login tokens, roles, app users, role
// permissions and user permission overrides.

#include <QList>

#include "models/app_user.h"
#include "models/qr_login_token.h"
#include "models/role.h"
#include "models/role_permission.h"
#include "models/user_permission_override.h"

struct AccessRows {
  QList<QRLoginToken> loginTokens;
  QList<Role> roles;
  QList<AppUser> appUsers;
  QList<RolePermission> rolePermissions;
  QList<UserPermissionOverride> userPermissionOverrides;

  bool isEmpty() const { return loginTokens.isEmpty() && !hasAccessTableRows(); }
  // Any row of the four access tables (login tokens aside).
  bool hasAccessTableRows() const {
    return !roles.isEmpty() || !appUsers.isEmpty() || !rolePermissions.isEmpty() ||
           !userPermissionOverrides.isEmpty();
  }
};
