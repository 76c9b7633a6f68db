#include "access_control/application/user_list.h"

#include <algorithm>

QString userDisplayName(const AppUser& user) {
  if (user.name && !user.name->isEmpty()) return *user.name;
  return user.email;
}

QList<AppUser> sortUsersForDisplay(QList<AppUser> users) {
  std::stable_sort(users.begin(), users.end(), [](const AppUser& a, const AppUser& b) {
    return QString::compare(userDisplayName(a), userDisplayName(b), Qt::CaseSensitive) < 0;
  });
  return users;
}

QString roleNameOf(const AppUser& user, const QList<Role>& roles) {
  for (const Role& role : roles) {
    if (role.roleId != user.roleId) continue;
    if (role.name.startsWith(kCredentialRolePrefix)) return QStringLiteral("Custom Role (QR)");
    return role.name;
  }
  return QStringLiteral("Unknown");
}

QList<Role> assignableRoles(const QList<Role>& roles) {
  QList<Role> result;
  for (const Role& role : roles) {
    if (!role.name.startsWith(kCredentialRolePrefix)) result.append(role);
  }
  return result;
}

bool isOwnAccess(const AppUser& user, const QString& signedInUserId) {
  return !signedInUserId.isEmpty() && user.userId == signedInUserId;
}

QString accessChangeRefusal(const AppUser& user, const QString& signedInUserId,
                            const std::optional<QString>& staffOfOwner) {
  if (isOwnAccess(user, signedInUserId)) return kOwnAccessMessage;
  if (staffOfOwner && !staffOfOwner->isEmpty() && user.userId == *staffOfOwner) {
    return kOwnersAccessMessage;
  }
  return {};
}
