#pragma once
// Why the owner ended a staff session on this device, and whose it was: the staff login screen
// tells the person at the device and counts the changes that user left unsent. The record lives
// until the next session opens.

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

// In rising gravity: when one burst of changes holds several, the gravest is told.
enum class AccessEndReason {
  // The user's own app-user row moved to another role.
  roleChanged,
  deactivated,
  deleted,
  // The server refused the session: its credential was revoked (or the user deactivated while
  // the device was not listening).
  revoked,
};

struct EndedAccess {
  AccessEndReason reason = AccessEndReason::revoked;
  QString ownerUid;
  // The user id the session's writes were recorded under.
  QString userId;

  friend bool operator==(const EndedAccess&, const EndedAccess&) = default;
};

namespace EndedAccessNotice {
const std::optional<EndedAccess>& current();
void record(const EndedAccess& ended);
// The auth service forgets it when a session opens.
void clear();
}  // namespace EndedAccessNotice

// Signs the session out because the owner ended its access. A code-login session is remembered
// with the reason, and AuthService::staffAccessRevoked follows; a password session is only
// signed out.
QCoro::Task<> endAccess(AccessEndReason reason);
