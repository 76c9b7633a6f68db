#include "sign_in_queue.h"

namespace cloud {

SignInQueue::SignInQueue(DbPool& pool, int workers, int capacity, int perAddress)
    : pool_(pool), workers_(workers), capacity_(capacity), perAddress_(perAddress) {}

SignInQueue::Admission SignInQueue::submit(const QString& address, Work work, Done done) {
  if (heldByAddress_.value(address) >= perAddress_) return Admission::AddressFull;
  if (held_ >= capacity_) return Admission::QueueFull;
  ++held_;
  ++heldByAddress_[address];
  std::deque<Job>& jobs = waiting_[address];
  if (jobs.empty()) turns_.push_back(address);
  jobs.push_back(Job{std::move(work), std::move(done)});
  startWaiting();
  return Admission::Queued;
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
                           finished(address);
                           done(std::move(reply));
                           startWaiting();
                         });
  }
}

void SignInQueue::finished(const QString& address) {
  --running_;
  --held_;
  if (--heldByAddress_[address] <= 0) heldByAddress_.remove(address);
}

}  // namespace cloud
