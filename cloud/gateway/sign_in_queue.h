// Password sign-ins waiting for the sign-in workers. Each one costs a deliberately slow password
// hash, so the queue is bounded, one client address holds at most a share of it, and the next
// sign-in is taken from the waiting addresses in turn: a burst from one address delays another
// address's sign-in by at most about one hash per worker. A full queue still takes a sign-in of
// an address that holds fewer places than another: the newest waiting sign-in of the address
// holding most gives way, so a few addresses cannot keep everyone else out.
#pragma once

#include <QHash>
#include <QString>
#include <deque>
#include <functional>

#include "db_pool.h"
#include "http_types.h"

namespace cloud {

class SignInQueue {
 public:
  using Work = std::function<HttpReply(PgConnection&)>;
  using Done = std::function<void(HttpReply)>;

  // capacity: sign-ins waiting or running at once; perAddress: of them from one address;
  // gaveWay: the answer of a waiting sign-in that gives its place to another address's.
  SignInQueue(DbPool& pool, int workers, int capacity, int perAddress, HttpReply gaveWay);

  enum class Admission { Queued, AddressFull, QueueFull };
  // Queues the sign-in of the address, or says why it was not taken.
  Admission submit(const QString& address, Work work, Done done);

 private:
  struct Job {
    Work work;
    Done done;
  };
  bool makeRoomFor(const QString& address);
  void startWaiting();
  void release(const QString& address);

  DbPool& pool_;
  const int workers_;
  const int capacity_;
  const int perAddress_;
  const HttpReply gaveWay_;
  int running_ = 0;
  int held_ = 0;                       // waiting or running
  QHash<QString, int> heldByAddress_;  // waiting or running, per address
  QHash<QString, std::deque<Job>> waiting_;
  std::deque<QString> turns_;  // addresses with sign-ins waiting, in the order they are served
};

}  // namespace cloud
