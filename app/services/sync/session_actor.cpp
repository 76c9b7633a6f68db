/*
 * The token user is asked for first, so it wins even when a user is signed in.
 */
#include "services/sync/session_actor.h"

#include "services/cloud/session_view.h"

QString sessionActorUid(const SessionView& session, const QString& scope) {
  if (const auto tokenUser = session.qrTokenUserId()) return *tokenUser;
  if (const auto signedIn = session.currentUserId()) return *signedIn;
  return scope;
}
