#pragma once
// The per-user overrides screen without its widgets: the seven permission groups, the choice of
// each permission as loaded, and what one save writes.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/date_time.h"
#include "models/app_user.h"
#include "models/user_permission_override.h"

enum class OverrideChoice { inherit, grant, deny };

struct OverridePermissionGroup {
  QString label;
  QStringList permissions;
};

// "Purchase", "Sales", "Inventory", "Expenses", "Employees", "Ledger", "Settings".
const QList<OverridePermissionGroup>& overridePermissionGroups();

// One choice per permission of the catalogue; a loaded override decides it (the later of two
// with the same name wins), everything else is left to the role.
QHash<QString, OverrideChoice> choicesFromOverrides(const QList<UserPermissionOverride>& loaded);

inline const QString kOverrideReason = QStringLiteral("Managed from user overrides screen");

// Everything one save writes, worked out before anything is written.
struct OverrideSavePlan {
  // Every loaded override, marked deleted.
  QList<UserPermissionOverride> retired;
  // One live override per permission not left to the role, in catalogue order; a loaded one
  // keeps its id, permission id and creation time.
  QList<UserPermissionOverride> live;
  // The user with the next permission version.
  AppUser user;
};

OverrideSavePlan planOverrideSave(const AppUser& user, const QString& ownerUid,
                                  const QList<UserPermissionOverride>& loaded,
                                  const QHash<QString, OverrideChoice>& choices,
                                  const DateTime& now);
