#pragma once
// The shared table of staff resolution cases; the server suite runs the same file.

#include <QList>
#include <QString>
#include <QStringList>

#include "access_control/application/permission_resolution.h"

struct ResolutionCase {
  QString name;
  QString role;
  bool userActive = true;
  bool roleDeleted = false;
  QStringList rolePermissions;
  QList<PermissionOverrideInput> overrides;
  QStringList permissions;
  QStringList moduleAccesses;
};

QList<ResolutionCase> loadResolutionCases();
