/*
 * Signs out a session whose access has ended and, for a code-login session, leaves a process-wide
 * record of why and whose it was.
 */
#include "access_control/application/ended_access.h"

#include "access_control/application/auth_service.h"

namespace EndedAccessNotice {
namespace {
std::optional<EndedAccess>& slot() {
  static std::optional<EndedAccess> ended;
  return ended;
}
}  // namespace

const std::optional<EndedAccess>& current() { return slot(); }
void record(const EndedAccess& ended) { slot() = ended; }
void clear() { slot().reset(); }
}  // namespace EndedAccessNotice

QCoro::Task<> endAccess(AccessEndReason reason) {
  AuthService& auth = AuthService::instance();
  std::optional<EndedAccess> ended;
  if (auth.isQRUser()) {
    // Read before signOut, while the session still exists. The record is stored before the signal,
    // so its listeners find it in current().
    const QString owner = auth.qrOwnerUid().value_or(QString());
    const QString user = auth.qrTokenUserId().value_or(auth.currentUserId().value_or(QString()));
    ended = EndedAccess{reason, owner, user};
  }
  co_await auth.signOut();
  if (!ended) co_return;
  EndedAccessNotice::record(*ended);
  Q_EMIT auth.staffAccessRevoked();
}
