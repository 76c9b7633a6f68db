// The realtime hub's caps: waiting sockets overall and per address, joined sockets and channels
// per session and per owner, and each socket's unsent output.
#include <QMetaObject>

#include "realtime_hub.h"

namespace cloud {

RealtimeHub::Client* RealtimeHub::unjoinedSocketToEvict(const QString& address) const {
  int waiting = 0;
  int waitingFromAddress = 0;
  Client* oldest = nullptr;
  Client* oldestFromAddress = nullptr;
  for (Client* c : std::as_const(clients_)) {
    if (c->closing || !c->channels.isEmpty()) continue;
    ++waiting;
    if (!oldest || c->arrival < oldest->arrival) oldest = c;
    if (c->address != address) continue;
    ++waitingFromAddress;
    if (!oldestFromAddress || c->arrival < oldestFromAddress->arrival) oldestFromAddress = c;
  }
  if (waitingFromAddress >= context_.settings.realtimeUnjoinedSocketsPerAddress) {
    return oldestFromAddress;
  }
  if (waiting >= context_.settings.realtimeUnjoinedSockets) return oldest;
  return nullptr;
}

QString RealtimeHub::joinRefusal(const Client* client, const QString& channelName,
                                 const Scope& scope) const {
  int sessionChannels = 0;
  int ownerChannels = 0;
  int otherSessionSockets = 0;
  int otherOwnerSockets = 0;
  bool holdsSession = false;
  bool holdsOwner = false;
  for (const Client* c : std::as_const(clients_)) {
    if (c->closing) continue;
    bool inSession = false;
    bool ofOwner = false;
    for (auto it = c->channels.constBegin(); it != c->channels.constEnd(); ++it) {
      if (c == client && it.key() == channelName) continue;  // joining again replaces it
      if (it->session == scope.session) {
        ++sessionChannels;
        inSession = true;
      }
      if (it->owner == scope.owner) {
        ++ownerChannels;
        ofOwner = true;
      }
    }
    if (c == client) {
      holdsSession = inSession;
      holdsOwner = ofOwner;
    } else {
      otherSessionSockets += inSession ? 1 : 0;
      otherOwnerSockets += ofOwner ? 1 : 0;
    }
  }
  const GatewaySettings& limits = context_.settings;
  if (sessionChannels >= limits.realtimeChannelsPerSession ||
      ownerChannels >= limits.realtimeChannelsPerOwner) {
    return QStringLiteral("too_many_channels");
  }
  if ((!holdsSession && otherSessionSockets >= limits.realtimeSocketsPerSession) ||
      (!holdsOwner && otherOwnerSockets >= limits.realtimeSocketsPerOwner)) {
    return QStringLiteral("too_many_sockets");
  }
  return {};
}

bool RealtimeHub::roomFor(QWebSocket* socket, qint64 bytes) const {
  // What the kernel takes now is not held here; only the rest counts.
  socket->flush();
  return socket->bytesToWrite() + bytes <= context_.settings.realtimeMaxUnsentBytes;
}

void RealtimeHub::dropSocket(Client* client) {
  client->closing = true;
  QWebSocket* socket = client->socket;
  // The loops over the sockets and their channels must not see it vanish under them.
  QMetaObject::invokeMethod(
      socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
}

}  // namespace cloud
