#pragma once
// What the credentials list shows of each live staff credential, and its order.

#include <QHash>
#include <QList>
#include <QString>

#include "core/date_time.h"
#include "models/qr_login_token.h"
#include "models/role.h"

struct CredentialRow {
  QString tokenId;
  bool isOtp = false;
  // The trimmed name, else the name of a listed role, else "Employee access".
  QString title;
  // "Role: " + the role's name, or for a role made for one credential the generator's words for
  // it ("Custom (n access)", "Retail"); "Unknown" when the role is not known.
  QString roleLine;
  // "Status: Claimed"/"Unclaimed" + " - Expires: " + formatExpiry.
  QString statusLine;
};

// `customModuleCounts` holds the module count of each per-credential role by role id.
CredentialRow credentialRow(const QRLoginToken& token, const QList<Role>& roles,
                            const DateTime& now,
                            const QHash<QString, int>& customModuleCounts = {});

// Earliest expiry first; a credential without one sorts last. Stable for equal expiries.
void sortByExpiry(QList<QRLoginToken>& tokens);
