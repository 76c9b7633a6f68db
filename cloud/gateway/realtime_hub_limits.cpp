// The realtime hub's caps: waiting sockets overall and per address.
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

}  // namespace cloud
