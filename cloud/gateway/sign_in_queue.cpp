#include "sign_in_queue.h"

#include <algorithm>

namespace cloud {

SignInQueue::SignInQueue(DbPool& pool, int workers, int capacity, int perAddress, HttpReply gaveWay)
    : pool_(pool),
      workers_(workers),
      gaveWay_(std::move(gaveWay)),
      known_(capacity, perAddress),
      others_(capacity, perAddress) {}

SignInQueue::Admission SignInQueue::submit(const QString& address, const QString& known, Work work,
                                           Done done) {
  Job job{std::move(work), std::move(done)};
  // A known sign-in beyond its account's places still has what any sign-in of its address has.
  Admission admission = Admission::QueueFull;
  if (!known.isEmpty()) admission = known_.admit(known, job, gaveWay_);
  if (admission != Admission::Queued) admission = others_.admit(address, std::move(job), gaveWay_);
  if (admission == Admission::Queued) startWaiting();
  return admission;
}

SignInQueue::Admission SignInQueue::Lane::admit(const QString& key, Job job,
                                                const HttpReply& gaveWay) {
  if (heldByKey_.value(key) >= perKey_) return Admission::AddressFull;
  if (held_ >= capacity_ && !makeRoomFor(key, gaveWay)) return Admission::QueueFull;
  ++held_;
  ++heldByKey_[key];
  std::deque<Job>& jobs = waiting_[key];
  if (jobs.empty()) turns_.push_back(key);
  jobs.push_back(std::move(job));
  return Admission::Queued;
}

bool SignInQueue::Lane::makeRoomFor(const QString& key, const HttpReply& gaveWay) {
  // The waiting key holding most places; among equals, the one whose turn comes last.
  QString holder;
  int most = 0;
  for (const QString& waitingKey : turns_) {
    const int held = heldByKey_.value(waitingKey);
    if (held >= most) {
      most = held;
      holder = waitingKey;
    }
  }
  // It gives way only while it would still hold as many places as the newcomer.
  if (holder.isEmpty() || most <= heldByKey_.value(key) + 1) return false;
  std::deque<Job>& jobs = waiting_[holder];
  Job newest = std::move(jobs.back());
  jobs.pop_back();
  if (jobs.empty()) {
    waiting_.remove(holder);
    turns_.erase(std::find(turns_.begin(), turns_.end(), holder));
  }
  release(holder);
  newest.done(gaveWay);
  return true;
}

std::pair<QString, SignInQueue::Job> SignInQueue::Lane::next() {
  const QString key = turns_.front();
  turns_.pop_front();
  std::deque<Job>& jobs = waiting_[key];
  Job job = std::move(jobs.front());
  jobs.pop_front();
  if (jobs.empty()) {
    waiting_.remove(key);
  } else {
    turns_.push_back(key);  // its next sign-in waits for the other keys' turns
  }
  return {key, std::move(job)};
}

void SignInQueue::Lane::release(const QString& key) {
  --held_;
  if (--heldByKey_[key] <= 0) heldByKey_.remove(key);
}

void SignInQueue::startWaiting() {
  // The pool gets no more than it has workers, so nothing queues there behind a burst.
  while (running_ < workers_ && (known_.hasWaiting() || others_.hasWaiting())) {
    // While both lanes wait, they take the free workers in turn: a known sign-in waits for at
    // most one other, and no account's own sign-ins can keep everyone else waiting.
    const bool takeKnown = known_.hasWaiting() && (knownTurn_ || !others_.hasWaiting());
    Lane& lane = takeKnown ? known_ : others_;
    knownTurn_ = !takeKnown;
    auto [key, job] = lane.next();
    ++running_;
    pool_.run<HttpReply>(std::move(job.work),
                         [this, &lane, key = key, done = std::move(job.done)](HttpReply reply) {
                           --running_;
                           lane.release(key);
                           done(std::move(reply));
                           startWaiting();
                         });
  }
}

}  // namespace cloud
