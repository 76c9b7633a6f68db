#pragma once
// What the credentials list shows of each staff credential, which credentials it lists, and
// their order.

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "models/app_user.h"
#include "models/qr_login_token.h"
#include "models/role.h"

// Where a credential stands for the owner. A claim opens a sign-in that lives on past the
// credential's expiry (a one-time code's session outlives the code) until it is revoked or its
// device signs out; a login token's session ends with the token.
enum class CredentialStanding {
  unclaimed,  // can still be claimed
  expired,    // ran out without being claimed
  signedIn,   // claimed, and the sign-in it opened still lives
  ended,      // claimed (or revoked), and nothing of it lives any more
};

// `user` is the staff user the claim made, when this device holds that user's row: an inactive
// or deleted one means the sign-in ended.
CredentialStanding credentialStanding(const QRLoginToken& token, const std::optional<AppUser>& user,
                                      const DateTime& now);

// The list shows what can still be used or ended: unclaimed credentials and live sign-ins.
bool isListed(CredentialStanding standing);

// A credential the list shows, with where it stands.
struct ListedCredential {
  QRLoginToken token;
  CredentialStanding standing = CredentialStanding::unclaimed;
};

struct CredentialRow {
  QString tokenId;
  bool isOtp = false;
  // The trimmed name, else the display name of a listed role, else "Employee access".
  QString title;
  // "Role: " + the role's display name (roleDisplayName); "Unknown" when the role is not known.
  QString roleLine;
  // "Status: Unclaimed"/"Claimed" + " - Expires: " + formatExpiry; a live sign-in whose code has
  // expired reads "Status: Claimed - Signed in, code expired"; "Status: Expired" and
  // "Status: Ended" for credentials the list leaves out.
  QString statusLine;
};

// `customModuleCounts` holds the module count of each per-credential role by role id. Without a
// standing, the credential's own fields decide it (as for a user this device does not hold).
CredentialRow credentialRow(const QRLoginToken& token, const QList<Role>& roles,
                            const DateTime& now, const QHash<QString, int>& customModuleCounts = {},
                            std::optional<CredentialStanding> standing = std::nullopt);

// Earliest expiry first; a credential without one sorts last. Stable for equal expiries.
void sortByExpiry(QList<QRLoginToken>& tokens);
void sortByExpiry(QList<ListedCredential>& credentials);
