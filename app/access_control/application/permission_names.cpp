#include "access_control/application/permission_names.h"

#include <QSet>

#include "core/errors.h"

QString capitalize(const QString& text) {
  if (text.isEmpty()) return text;
  return text.left(1).toUpper() + text.mid(1);
}

QStringList normalizePermissionNames(const QStringList& names) {
  QStringList result;
  QSet<QString> seen;
  for (const QString& name : names) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || seen.contains(trimmed)) continue;
    seen.insert(trimmed);
    result << trimmed;
  }
  return result;
}

Permission permissionFromName(const QString& ownerUid, const QString& name) {
  const QStringList parts = name.split(QLatin1Char('.'));
  if (parts.size() != 2 || parts[0].trimmed().isEmpty() || parts[1].trimmed().isEmpty()) {
    throw ArgumentError(QStringLiteral("Invalid permission name: ") + name);
  }
  const QString resource = parts[0].trimmed();
  const QString action = parts[1].trimmed();
  const DateTime now = DateTime::now();
  Permission permission;
  permission.ownerUid = ownerUid;
  permission.name = name;
  permission.resource = resource;
  permission.action = action;
  permission.description = capitalize(QString(action).replace(QLatin1Char('_'), QLatin1Char(' '))) +
                           QLatin1Char(' ') +
                           QString(resource).replace(QLatin1Char('_'), QLatin1Char(' ')).toLower();
  permission.createdAt = now;
  permission.updatedAt = now;
  return permission;
}
