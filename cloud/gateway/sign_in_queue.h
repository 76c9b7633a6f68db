// Password sign-ins waiting for the sign-in workers. Each one costs a deliberately slow password
// hash, so the queue is bounded, one client address holds at most a share of it, and the next
// sign-in is taken from the waiting addresses in turn: a burst from one address delays another
// address's sign-in by at most about one hash per worker. A full queue still takes a sign-in of
// an address that holds fewer places than another: the newest waiting sign-in of the address
// holding most gives way, so a few addresses cannot keep everyone else out.
// An account's sign-in from an address it signed in from lately waits apart, in places of its
// own shared in turn by accounts, and takes every other free worker ahead of the rest: however
// many addresses hold one place each, the owner signs in where it usually does.
#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <utility>

#include "db_pool.h"
#include "http_types.h"
#include "turns_by_key.h"

namespace cloud {

class SignInQueue {
 public:
  using Work = std::function<HttpReply(PgConnection&)>;
  using Done = std::function<void(HttpReply)>;

  // capacity: sign-ins waiting or running at once; perAddress: of them from one address;
  // gaveWay: the answer of a waiting sign-in that gives its place to another address's. Known
  // sign-ins have as many places again, perAddress of them per account (its live tokens
  // together, and its known addresses apart).
  SignInQueue(DbPool& pool, int workers, int capacity, int perAddress, HttpReply gaveWay);

  enum class Admission { Queued, AddressFull, QueueFull };
  // Queues the sign-in of the address, or says why it was not taken. known names what its known
  // places are counted by (the account whose device token the cloud still counts, or the
  // account that signed in from the address lately), else it is empty.
  Admission submit(const QString& address, const QString& known, Work work, Done done);

 private:
  struct Job {
    Work work;
    Done done;
  };
  // Places shared in turn by the keys (addresses, or accounts) that hold them.
  class Lane {
   public:
    Lane(int capacity, int perKey) : capacity_(capacity), perKey_(perKey) {}
    Admission admit(const QString& key, Job job, const HttpReply& gaveWay);
    bool hasWaiting() const { return !waiting_.empty(); }
    // The next waiting sign-in in turn, and its key; its place stays held until release.
    std::pair<QString, Job> next();
    void release(const QString& key);

   private:
    bool makeRoomFor(const QString& key, const HttpReply& gaveWay);

    const int capacity_;
    const int perKey_;
    int held_ = 0;                   // waiting or running
    QHash<QString, int> heldByKey_;  // waiting or running, per key
    TurnsByKey<Job> waiting_;
  };
  void startWaiting();

  DbPool& pool_;
  const int workers_;
  const HttpReply gaveWay_;
  int running_ = 0;
  bool knownTurn_ = true;  // whether a known sign-in takes the next free worker
  Lane known_;
  Lane others_;
};

}  // namespace cloud
