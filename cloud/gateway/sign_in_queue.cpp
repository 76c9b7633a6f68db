#include "sign_in_queue.h"

#include <algorithm>

namespace cloud {

SignInQueue::SignInQueue(DbPool& pool, int workers, int capacity, int perAddress, HttpReply gaveWay)
    : pool_(pool),
      workers_(workers),
      capacity_(capacity),
      perAddress_(perAddress),
      gaveWay_(std::move(gaveWay)) {}

SignInQueue::Admission SignInQueue::submit(const QString& address, Work work, Done done) {
  if (heldByAddress_.value(address) >= perAddress_) return Admission::AddressFull;
  if (held_ >= capacity_ && !makeRoomFor(address)) return Admission::QueueFull;
  ++held_;
  ++heldByAddress_[address];
  std::deque<Job>& jobs = waiting_[address];
  if (jobs.empty()) turns_.push_back(address);
  jobs.push_back(Job{std::move(work), std::move(done)});
  startWaiting();
  return Admission::Queued;
}

bool SignInQueue::makeRoomFor(const QString& address) {
  // The waiting address holding most places; among equals, the one whose turn comes last.
  QString holder;
  int most = 0;
  for (const QString& waitingAddress : turns_) {
    const int held = heldByAddress_.value(waitingAddress);
    if (held >= most) {
      most = held;
      holder = waitingAddress;
    }
  }
  // It gives way only while it would still hold as many places as the newcomer.
  if (holder.isEmpty() || most <= heldByAddress_.value(address) + 1) return false;
  std::deque<Job>& jobs = waiting_[holder];
  Job newest = std::move(jobs.back());
  jobs.pop_back();
  if (jobs.empty()) {
    waiting_.remove(holder);
    turns_.erase(std::find(turns_.begin(), turns_.end(), holder));
  }
  release(holder);
  newest.done(gaveWay_);
  return true;
}

void SignInQueue::startWaiting() {
  // The pool gets no more than it has workers, so nothing queues there behind a burst.
  while (running_ < workers_ && !turns_.empty()) {
    const QString address = turns_.front();
    turns_.pop_front();
    std::deque<Job>& jobs = waiting_[address];
    Job job = std::move(jobs.front());
    jobs.pop_front();
    if (jobs.empty()) {
      waiting_.remove(address);
    } else {
      turns_.push_back(address);  // its next sign-in waits for the other addresses' turns
    }
    ++running_;
    pool_.run<HttpReply>(std::move(job.work),
                         [this, address, done = std::move(job.done)](HttpReply reply) {
                           --running_;
                           release(address);
                           done(std::move(reply));
                           startWaiting();
                         });
  }
}

void SignInQueue::release(const QString& address) {
  --held_;
  if (--heldByAddress_[address] <= 0) heldByAddress_.remove(address);
}

}  // namespace cloud
