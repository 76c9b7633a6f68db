// Jobs waiting under keys (addresses, accounts) and served a key at a time in turn: a key with
// many jobs waiting has its next one taken only after every other waiting key had one.
#pragma once

#include <QHash>
#include <QString>
#include <algorithm>
#include <deque>
#include <utility>

namespace cloud {

template <class Job>
class TurnsByKey {
 public:
  bool empty() const { return turns_.empty(); }
  // The keys with jobs waiting, in the order they are served.
  const std::deque<QString>& keysInTurn() const { return turns_; }

  void push(const QString& key, Job job) {
    std::deque<Job>& jobs = waiting_[key];
    if (jobs.empty()) turns_.push_back(key);
    jobs.push_back(std::move(job));
  }

  // The oldest job of the key whose turn it is, and that key. Not on an empty queue.
  std::pair<QString, Job> next() {
    const QString key = turns_.front();
    turns_.pop_front();
    std::deque<Job>& jobs = waiting_[key];
    Job job = std::move(jobs.front());
    jobs.pop_front();
    if (jobs.empty()) {
      waiting_.remove(key);
    } else {
      turns_.push_back(key);  // its next job waits for the other keys' turns
    }
    return {key, std::move(job)};
  }

  // Takes back the newest job of a waiting key.
  Job takeNewest(const QString& key) {
    std::deque<Job>& jobs = waiting_[key];
    Job newest = std::move(jobs.back());
    jobs.pop_back();
    if (jobs.empty()) {
      waiting_.remove(key);
      turns_.erase(std::find(turns_.begin(), turns_.end(), key));
    }
    return newest;
  }

 private:
  QHash<QString, std::deque<Job>> waiting_;
  std::deque<QString> turns_;
};

}  // namespace cloud
