// The memory request bodies may hold at once: a budget for all connections and one per client
// address. A connection reserves a body's bytes as they arrive (a declared length costs nothing
// until it is sent) and returns them when the request is answered or the connection ends.
#pragma once

#include <QHash>
#include <QString>

namespace cloud {

class BodyBudget {
 public:
  BodyBudget(qint64 total, qint64 perAddress) : total_(total), perAddress_(perAddress) {}

  // False, reserving nothing, when the body would not fit.
  bool reserve(const QString& address, qint64 bytes);
  void release(const QString& address, qint64 bytes);
  qint64 used() const { return used_; }

 private:
  qint64 total_;
  qint64 perAddress_;
  qint64 used_ = 0;
  QHash<QString, qint64> byAddress_;
};

// Hands freed memory back to the system soon after large bodies were let go, so a burst of
// uploads does not leave the process holding gigabytes it no longer uses.
void returnFreedMemorySoon();

// Very large blocks come straight from the system and go straight back when freed; freed heap
// memory is kept for reuse up to a bound.
void keepLargeBlocksOutOfTheHeap();

}  // namespace cloud
