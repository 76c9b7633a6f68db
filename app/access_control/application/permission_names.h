#pragma once
// Permission definitions made from their names ("customer_payments.create"), for names the
// store and the cloud do not know yet.

#include <QString>
#include <QStringList>

#include "models/permission.h"

// Upper-cases the first character; an empty text stays empty.
QString capitalize(const QString& text);

// The names without surrounding blanks, empty ones and repeats dropped, first occurrence kept.
QStringList normalizePermissionNames(const QStringList& names);

// "resource.action" with both parts non-blank, else an ArgumentError "Invalid permission name: "
// + the name. "customer_payments.create" gets the description "Create customer payments".
Permission permissionFromName(const QString& ownerUid, const QString& name);
