/*
 * Limits how many pre-hash checks each client has under way and shares the pool's workers between
 * checks with and without a token. A job is counted under its keys in submit, waits in one of two
 * queues, and goes to the pool through startWaiting and start. The completion callback gives the
 * counts back, then calls startWaiting again, so finished checks keep the queues moving.
 */
#include "sign_in_checks.h"

#include <utility>

namespace cloud {
namespace {

// Ended tokens remembered; past it the oldest are forgotten and asked about again.
constexpr int kEndedTokensKept = 8192;

}  // namespace

SignInChecks::SignInChecks(DbPool& pool, int workers, int perAddress, int perNetwork)
    : pool_(pool), workers_(workers), perAddress_(perAddress), perNetwork_(perNetwork) {}

bool SignInChecks::submit(const QString& address, const QString& network,
                          const QString& tokenAccount, Work work, Done done) {
  Job job{{}, !tokenAccount.isEmpty(), std::move(work), std::move(done)};
  if (job.withToken) {
    // The prefixes keep accounts, addresses and networks apart in the one map of counts.
    const QString key = QStringLiteral("tokens of ") + tokenAccount;
    if (held_.value(key) >= perAddress_) return false;
    job.keys = {key};
  } else {
    const QString addressKey = QStringLiteral("address ") + address;
    const QString networkKey = QStringLiteral("network ") + network;
    if (held_.value(addressKey) >= perAddress_) return false;
    // An IPv4 address is its own network: its address share bounds it.
    if (network != address && held_.value(networkKey) >= perNetwork_) return false;
    job.keys = {addressKey};
    if (network != address) job.keys.append(networkKey);
  }
  // Counted only once every limit has passed, so a refused check leaves no count behind.
  for (const QString& key : job.keys) ++held_[key];
  if (job.withToken) {
    // Copied out first, because the push moves the job and its keys away.
    const QString account = job.keys.front();
    withToken_.push(account, std::move(job));
  } else {
    withoutToken_.push_back(std::move(job));
  }
  startWaiting();
  return true;
}

void SignInChecks::noteEnded(const QString& tokenKey) {
  // A repeat must not enter the order twice, or dropping its older entry would forget a token
  // still listed.
  if (tokenKey.isEmpty() || ended_.contains(tokenKey)) return;
  ended_.insert(tokenKey);
  endedOrder_.push_back(tokenKey);
  if (int(endedOrder_.size()) > kEndedTokensKept) {
    ended_.remove(endedOrder_.front());
    endedOrder_.pop_front();
  }
}

void SignInChecks::startWaiting() {
  while (running_ < workers_) {
    // Checks without a live token leave one worker to those with one; while both kinds wait,
    // they take the free workers in turn.
    const bool othersMayRun = !withoutToken_.empty() && runningWithoutToken_ < workers_ - 1;
    // With 4 workers and 3 tokenless checks running, othersMayRun is false: a token check goes
    // even out of turn, and without one the fourth worker stays idle.
    const bool takeToken = !withToken_.empty() && (tokenTurn_ || !othersMayRun);
    if (!takeToken && !othersMayRun) return;
    tokenTurn_ = !takeToken;
    if (takeToken) {
      start(withToken_.next().second);
    } else {
      Job job = std::move(withoutToken_.front());
      withoutToken_.pop_front();
      start(std::move(job));
    }
  }
}

void SignInChecks::start(Job job) {
  ++running_;
  if (!job.withToken) ++runningWithoutToken_;
  pool_.run<SignInCheck>(std::move(job.work), [this, keys = job.keys, withToken = job.withToken,
                                               done = std::move(job.done)](SignInCheck check) {
    --running_;
    if (!withToken) --runningWithoutToken_;
    // The share is returned before done runs, so a submit made from done already finds the place
    // free.
    for (const QString& key : keys) {
      if (--held_[key] <= 0) held_.remove(key);
    }
    done(std::move(check));
    startWaiting();
  });
}

}  // namespace cloud
