/*
 * Works out where a staff credential stands and turns it into the texts of a list row.
 * credentialStanding judges the token, its user and the given time; credentialRow takes that
 * result from its caller or works it out itself, and picks the status line from it. isListed and
 * sortByExpiry then serve to choose and order what is shown. The time is passed in, so a caller
 * can judge a whole list by one moment.
 */
#include "access_control/application/credential_rows.h"

#include <algorithm>

#include "access_control/application/credential_roles.h"
#include "access_control/application/credential_time_texts.h"
#include "access_control/application/role_display_name.h"

CredentialStanding credentialStanding(const QRLoginToken& token, const std::optional<AppUser>& user,
                                      const DateTime& now) {
  // Either sign is enough for a claim: a use count of at least 1 or a non-empty user.
  const bool claimed = token.useCount >= 1 || !token.usedBy.value_or(QString()).isEmpty();
  // A credential expires at the very instant of its expiry, not after it; one without an expiry
  // never does.
  const bool expired = token.expiresAt && *token.expiresAt <= now;
  if (!claimed) return expired ? CredentialStanding::expired : CredentialStanding::unclaimed;
  // An inactive or deleted user ends the sign-in even while the token is still within its time, so
  // this comes before the expiry check.
  if (user && (!user->isActive || user->deleted)) return CredentialStanding::ended;
  if (!expired) return CredentialStanding::signedIn;
  // Past its expiry only a code's sign-in lives on, and only one this device knows of: a revoked
  // credential names no live user.
  return token.isOtp() && user ? CredentialStanding::signedIn : CredentialStanding::ended;
}

bool isListed(CredentialStanding standing) {
  return standing == CredentialStanding::unclaimed || standing == CredentialStanding::signedIn;
}

CredentialRow credentialRow(const QRLoginToken& token, const QList<Role>& roles,
                            const DateTime& now, const QHash<QString, int>& customModuleCounts,
                            std::optional<CredentialStanding> standing) {
  const QString roleId = token.roleId.value_or(QString());
  // Stays null when the role is not in the list. Otherwise it points into the caller's list, so it
  // must not outlive this call.
  const Role* role = nullptr;
  for (const Role& candidate : roles) {
    if (candidate.roleId == roleId) {
      role = &candidate;
      break;
    }
  }
  CredentialRow row;
  row.tokenId = token.tokenId;
  row.isOtp = token.isOtp();
  const QString name = token.name.value_or(QString()).trimmed();
  if (!name.isEmpty()) {
    row.title = name;
  } else if (role && !CredentialRoles::isPerCredentialRole(role->name)) {
    // The stored name of a per-credential role is no title for people, so such a role falls
    // through to the general text below.
    row.title = roleDisplayName(*role, std::nullopt);
  } else {
    row.title = QStringLiteral("Employee access");
  }
  row.roleLine = QStringLiteral("Role: ") + roleDisplayNameOf(roleId, roles, customModuleCounts);
  const QString expires = QStringLiteral(" - Expires: ") + formatExpiry(token.expiresAt, now);
  const bool expired = token.expiresAt && *token.expiresAt <= now;
  // Without a standing no user is known either, so a claimed one-time code past its expiry reads
  // "Status: Ended". The same code passed in as signedIn reads "Signed in, code expired".
  switch (standing.value_or(credentialStanding(token, std::nullopt, now))) {
    case CredentialStanding::unclaimed:
      row.statusLine = QStringLiteral("Status: Unclaimed") + expires;
      break;
    case CredentialStanding::expired:
      row.statusLine = QStringLiteral("Status: Expired");
      break;
    case CredentialStanding::signedIn:
      row.statusLine = QStringLiteral("Status: Claimed") +
                       (expired ? QStringLiteral(" - Signed in, code expired") : expires);
      break;
    case CredentialStanding::ended:
      row.statusLine = QStringLiteral("Status: Ended");
      break;
  }
  return row;
}

namespace {
// Two tokens without an expiry compare false both ways and so count as equal, which the sort needs
// for a consistent order.
bool expiresBefore(const QRLoginToken& a, const QRLoginToken& b) {
  if (!a.expiresAt) return false;
  if (!b.expiresAt) return true;
  return *a.expiresAt < *b.expiresAt;
}
}  // namespace

void sortByExpiry(QList<QRLoginToken>& tokens) {
  std::stable_sort(tokens.begin(), tokens.end(), expiresBefore);
}

void sortByExpiry(QList<ListedCredential>& credentials) {
  std::stable_sort(credentials.begin(), credentials.end(),
                   [](const ListedCredential& a, const ListedCredential& b) {
                     return expiresBefore(a.token, b.token);
                   });
}
