/*
 * Prepares the user list for the screen: order, texts, standing, and the rules on who may change
 * whom. The functions keep no state and read only their arguments, so the caller supplies roles,
 * sign-in and the signed-in user's id.
 */
#include "access_control/application/user_list.h"

#include <algorithm>

#include "access_control/application/role_display_name.h"

QString userDisplayName(const AppUser& user) {
  if (user.name && !user.name->isEmpty()) return *user.name;
  return user.email;
}

QList<AppUser> sortUsersForDisplay(QList<AppUser> users) {
  // The shown name is compared, so a user without a name sorts under the e-mail. Users equal in
  // name and creation time keep their given order.
  std::stable_sort(users.begin(), users.end(), [](const AppUser& a, const AppUser& b) {
    const int byName = QString::compare(userDisplayName(a), userDisplayName(b), Qt::CaseSensitive);
    if (byName != 0) return byName < 0;
    return a.createdAt > b.createdAt;
  });
  return users;
}

QString roleNameOf(const AppUser& user, const QList<Role>& roles,
                   const QHash<QString, int>& customModuleCounts) {
  return roleDisplayNameOf(user.roleId, roles, customModuleCounts);
}

UserStanding userStanding(const AppUser& user, const std::optional<StaffSignIn>& signIn) {
  // A live sign-in is tested first, so it wins even for a deactivated or deleted user.
  if (signIn && signIn->live) return UserStanding::signedInNow;
  // A deactivated user's open session comes back with Activate; an ended one never does.
  if (signIn && (signIn->endedAt || user.isActive)) return UserStanding::ended;
  // Reached without a sign-in, or with one that is neither live nor ended while the user is
  // deactivated, which reads inactive.
  return user.isActive && !user.deleted ? UserStanding::active : UserStanding::inactive;
}

QString standingLabel(UserStanding standing) {
  switch (standing) {
    case UserStanding::signedInNow:
      return QStringLiteral("SIGNED IN NOW");
    case UserStanding::ended:
      return QStringLiteral("ENDED");
    case UserStanding::inactive:
      return QStringLiteral("INACTIVE");
    case UserStanding::active:
      break;
  }
  return {};
}

namespace {
QString localTimeText(const DateTime& time) {
  return time.toLocal().toQDateTime().toString(QStringLiteral("d MMM yyyy, HH:mm"));
}
}  // namespace

QString signInLine(const StaffSignIn& signIn) {
  if (!signIn.signedInAt) return {};
  QString line = QStringLiteral("Signed in ") + localTimeText(*signIn.signedInAt);
  if (!signIn.deviceName.trimmed().isEmpty()) {
    line += QStringLiteral(" on ") + signIn.deviceName.trimmed();
  }
  // A live sign-in shows no end, even if it carries an end time.
  if (!signIn.live && signIn.endedAt) {
    line += QStringLiteral(" · Ended ") + localTimeText(*signIn.endedAt);
  }
  return line;
}

QList<Role> assignableRoles(const QList<Role>& roles) {
  QList<Role> result;
  for (const Role& role : roles) {
    if (!role.name.startsWith(kCredentialRolePrefix)) result.append(role);
  }
  return result;
}

bool isOwnAccess(const AppUser& user, const QString& signedInUserId) {
  // An empty signed-in id matches nobody, not even a user whose own id is empty.
  return !signedInUserId.isEmpty() && user.userId == signedInUserId;
}

QString accessChangeRefusal(const AppUser& user, const QString& signedInUserId,
                            const std::optional<QString>& staffOfOwner) {
  // Own access comes first, so its message is the one shown when both refusals apply.
  if (isOwnAccess(user, signedInUserId)) return kOwnAccessMessage;
  if (staffOfOwner && !staffOfOwner->isEmpty() && user.userId == *staffOfOwner) {
    return kOwnersAccessMessage;
  }
  return {};
}
