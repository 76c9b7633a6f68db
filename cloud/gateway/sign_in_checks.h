// The checks a password sign-in passes before its hash (an address that must wait, a malformed
// grant): quick database questions on a few connections of their own. Each client holds a share
// of the checks under way, so a flood waits or is refused before it piles up in front of others:
// an address (an IPv6 /64) its share, the /64s of one IPv6 /48 together a few shares, and the
// device tokens issued for one account together a share of their own, which grants without
// such a token never take. Checks without a token use all connections but one, so a sign-in
// with one is never queued behind a flood it did not make; checks with one are served an account
// at a time in turn, so one account's tokens, however many it holds or has seen end, keep
// another account's sign-in waiting for at most one check.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <deque>
#include <functional>

#include "api.h"
#include "db_pool.h"
#include "turns_by_key.h"

namespace cloud {

class SignInChecks {
 public:
  using Work = std::function<SignInCheck(PgConnection&)>;
  using Done = std::function<void(SignInCheck)>;

  // workers: connections of the pool (at least 2); perAddress: checks under way of one address
  // or one token; perNetwork: of one network (an IPv6 /48).
  SignInChecks(DbPool& pool, int workers, int perAddress, int perNetwork);

  // Starts the check when a worker is free, else keeps it waiting; false when the account whose
  // token it presents (when tokenAccount is not empty), else its address or network, holds its
  // share already.
  bool submit(const QString& address, const QString& network, const QString& tokenAccount,
              Work work, Done done);

  // Whether the database answered that this token no longer counts. A token that stopped
  // counting never counts again (failed out, evicted or unused too long), so its grants are
  // counted by their address from then on.
  bool hasEnded(const QString& tokenKey) const { return ended_.contains(tokenKey); }
  void noteEnded(const QString& tokenKey);

 private:
  struct Job {
    QStringList keys;  // what it holds a share of while waiting or running
    bool withToken = false;
    Work work;
    Done done;
  };
  void startWaiting();
  void start(Job job);

  DbPool& pool_;
  const int workers_;
  const int perAddress_;
  const int perNetwork_;
  int running_ = 0;
  int runningWithoutToken_ = 0;
  bool tokenTurn_ = true;
  QHash<QString, int> held_;   // checks waiting or running, per key
  TurnsByKey<Job> withToken_;  // per account, served in turn
  std::deque<Job> withoutToken_;
  QSet<QString> ended_;
  std::deque<QString> endedOrder_;  // oldest first, so the set stays bounded
};

}  // namespace cloud
