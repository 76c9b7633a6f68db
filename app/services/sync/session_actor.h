#pragma once
// Whose writes a session records and sends: the user id every outbox row is stamped with, and
// the only rows a session's replay sends.

#include <QString>

class SessionView;

// The code-login session's token user, else the signed-in user, else the scope owner (an offline
// guest writes as its own owner).
QString sessionActorUid(const SessionView& session, const QString& scope);
