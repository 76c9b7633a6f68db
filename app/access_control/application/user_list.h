#pragma once
// The users of the user-management list: how they are named, ordered and described, and which
// roles may be handed out.

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "models/app_user.h"
#include "models/role.h"
#include "models/staff_sign_in.h"

// Roles made for one login credential carry this prefix; they are never offered as choices.
inline const QString kCredentialRolePrefix = QStringLiteral("__qr_custom_");

// The user's name, or the e-mail when there is none.
QString userDisplayName(const AppUser& user);

// By display name in plain code-unit order: capitals before small letters (Alice, Zed, bob);
// users of one name (sign-ins with codes of one name) newest first.
QList<AppUser> sortUsersForDisplay(QList<AppUser> users);

// The role's display name (roleDisplayName); "Unknown" for a role id no role has.
// `customModuleCounts` holds the module count of each per-credential role by role id.
QString roleNameOf(const AppUser& user, const QList<Role>& roles,
                   const QHash<QString, int>& customModuleCounts = {});

// Where a user of the list stands. A staff sign-in the cloud reports decides: it lives, or it
// ended (revoked, signed out, its login token expired, its business closed); a deactivated user
// whose session is still open reads inactive (Activate brings it back). Without a sign-in, the
// user's own flag decides.
enum class UserStanding { active, signedInNow, ended, inactive };
UserStanding userStanding(const AppUser& user, const std::optional<StaffSignIn>& signIn);
// The mark beside the name: "SIGNED IN NOW", "ENDED", "INACTIVE", or empty for an active user.
QString standingLabel(UserStanding standing);
// "Signed in 17 Dec 2026, 05:12 on Till 2", with " · Ended 17 Dec 2026, 05:40" once it ended;
// local times. Empty when the sign-in's time is not known.
QString signInLine(const StaffSignIn& signIn);

// Every role except the credential roles, in the given order.
QList<Role> assignableRoles(const QList<Role>& roles);

// Nobody changes their own role, overrides or active state.
bool isOwnAccess(const AppUser& user, const QString& signedInUserId);

inline const QString kOwnAccessMessage = QStringLiteral("You cannot change your own access.");
inline const QString kOwnersAccessMessage = QStringLiteral("You cannot change the owner's access.");

// Why the signed-in user may not change `user`'s role, overrides or active state, or empty when
// they may. Nobody changes their own access, and a staff admin never changes the owner's
// (`staffOfOwner`: the business owner of a code-login session, absent for the owner's own).
QString accessChangeRefusal(const AppUser& user, const QString& signedInUserId,
                            const std::optional<QString>& staffOfOwner);
