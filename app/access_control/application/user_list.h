#pragma once
// The users of the user-management list: how they are named, ordered and described, and which
// roles may be handed out.

#include <QList>
#include <QString>
#include <optional>

#include "models/app_user.h"
#include "models/role.h"

// Roles made for one login credential carry this prefix; they are never offered as choices.
inline const QString kCredentialRolePrefix = QStringLiteral("__qr_custom_");

// The user's name, or the e-mail when there is none.
QString userDisplayName(const AppUser& user);

// By display name in plain code-unit order: capitals before small letters (Alice, Zed, bob).
QList<AppUser> sortUsersForDisplay(QList<AppUser> users);

// The role's name; "Unknown" for a role id no role has, "Custom Role (QR)" for a credential role.
QString roleNameOf(const AppUser& user, const QList<Role>& roles);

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
