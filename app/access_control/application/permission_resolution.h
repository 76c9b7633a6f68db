#pragma once
// Turning access records into an effective permission set. Pure functions, so that the device
// and the server's copy can be checked against the same table of cases.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "access_control/application/permission_set.h"

struct ResolvedPermissions {
  PermissionSet permissions;
  PermissionSet moduleAccesses;
  qint64 version = 0;
  std::optional<QString> roleId;
  qint64 rolePermissionVersion = 0;
  qint64 userPermissionVersion = 0;
};

struct PermissionOverrideInput {
  QString permissionName;
  bool allowed = false;
};

namespace PermissionResolution {

// role version × 1,000,000 + (user version mod 1,000,000, in 0..999,999), wrapping instead of
// overflowing.
qint64 combinedVersion(qint64 roleVersion, qint64 userVersion);

// A live staff user on a live role: the role's non-empty role-permission names (store order),
// falling back to the default set of the lower-cased role name when there are none, then the
// user's live overrides, where a denial beats any grant.
PermissionSet resolveStaff(const QString& roleName, const QStringList& rolePermissionNames,
                           const QList<PermissionOverrideInput>& overrides);

}  // namespace PermissionResolution
