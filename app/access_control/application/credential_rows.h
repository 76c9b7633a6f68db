#pragma once
// What the credentials list shows of each live staff credential, and its order.

#include <QList>
#include <QString>

#include "core/date_time.h"
#include "models/qr_login_token.h"
#include "models/role.h"

struct CredentialRow {
  QString tokenId;
  bool isOtp = false;
  // The trimmed name, else the role's name, else "Employee access".
  QString title;
  // "Role: " + the role's name or "Unknown".
  QString roleLine;
  // "Status: Claimed"/"Unclaimed" + " - Expires: " + formatExpiry.
  QString statusLine;
};

CredentialRow credentialRow(const QRLoginToken& token, const QList<Role>& roles,
                            const DateTime& now);

// Earliest expiry first; a credential without one sorts last. Stable for equal expiries.
void sortByExpiry(QList<QRLoginToken>& tokens);
