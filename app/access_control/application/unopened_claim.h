#pragma once
// A code this device claimed whose session has not opened yet (the sync failed, or the program
// stopped on the way). It is kept in the secure store under a hash of the code until the session
// opens, so the same code typed again signs in with the claim instead of being lost as used.

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "models/app_user.h"

struct UnopenedClaim {
  AppUser user;
  QString sessionToken;
};

namespace UnopenedClaims {

// `code` is the normalized code as claimed.
QCoro::Task<> remember(QString code, UnopenedClaim claim);
QCoro::Task<std::optional<UnopenedClaim>> find(QString code);
QCoro::Task<> forget(QString code);

}  // namespace UnopenedClaims
