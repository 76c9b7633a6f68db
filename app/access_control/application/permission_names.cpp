/*
 * Cleans lists of permission names and splits one name into the parts of its definition record.
 * The functions keep no state, and a malformed name raises instead of yielding a half-filled
 * record.
 */
#include "access_control/application/permission_names.h"

#include <QSet>

#include "core/errors.h"
#include "core/id.h"

QStringList normalizePermissionNames(const QStringList& names) {
  QStringList result;
  QSet<QString> seen;
  for (const QString& raw : names) {
    const QString name = raw.trimmed();
    // The comparison is case-sensitive, so "Sales.create" and "sales.create" both stay.
    if (name.isEmpty() || seen.contains(name)) continue;
    seen.insert(name);
    result.append(name);
  }
  return result;
}

QString capitalizeFirst(const QString& text) {
  if (text.isEmpty()) return text;
  return text.left(1).toUpper() + text.mid(1);
}

Permission permissionFromName(const QString& ownerUid, const QString& name) {
  const QStringList parts = name.split(QLatin1Char('.'));
  // The split keeps empty parts, so "sales." gives two parts and fails on the blank one, while
  // "a.b.c" fails on the count.
  if (parts.size() != 2 || parts[0].trimmed().isEmpty() || parts[1].trimmed().isEmpty()) {
    throw ArgumentError(QStringLiteral("Invalid permission name: ") + name);
  }
  const QString resource = parts[0].trimmed();
  const QString action = parts[1].trimmed();
  Permission permission;
  permission.permissionId = newId();
  permission.ownerUid = ownerUid;
  permission.name = name;
  permission.resource = resource;
  permission.action = action;
  permission.description =
      capitalizeFirst(QString(action).replace(QLatin1Char('_'), QLatin1Char(' '))) +
      QLatin1Char(' ') + QString(resource).replace(QLatin1Char('_'), QLatin1Char(' ')).toLower();
  return permission;
}
