#include "sign_in_queue.h"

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
  waiting_.push(key, std::move(job));
  return Admission::Queued;
}

bool SignInQueue::Lane::makeRoomFor(const QString& key, const HttpReply& gaveWay) {
  // The waiting key holding most places; among equals, the one whose turn comes last.
  QString holder;
  int most = 0;
  for (const QString& waitingKey : waiting_.keysInTurn()) {
    const int held = heldByKey_.value(waitingKey);
    if (held >= most) {
      most = held;
      holder = waitingKey;
    }
  }
  // It gives way only while it would still hold as many places as the newcomer.
  if (holder.isEmpty() || most <= heldByKey_.value(key) + 1) return false;
  Job newest = waiting_.takeNewest(holder);
  release(holder);
  newest.done(gaveWay);
  return true;
}

std::pair<QString, SignInQueue::Job> SignInQueue::Lane::next() { return waiting_.next(); }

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
