#pragma once
// Permission names as typed or chosen ("sales.create"): cleaning a list of them and building
// the definition record of one.

#include <QString>
#include <QStringList>

#include "models/permission.h"

// Each name without surrounding white space; empty ones and repeats dropped, first kept, in
// the given order.
QStringList normalizePermissionNames(const QStringList& names);

// The first character upper-cased; the empty text stays empty.
QString capitalizeFirst(const QString& text);

// The definition of "resource.action" for the owner, with a new id: "customer_payments.create"
// is described "Create customer payments". Raises ArgumentError "Invalid permission name: "
// unless the name has exactly two non-blank parts.
Permission permissionFromName(const QString& ownerUid, const QString& name);
