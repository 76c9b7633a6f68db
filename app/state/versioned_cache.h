#pragma once
// A value derived from the working set that is rebuilt only when one of the counters it watches
// has moved since it was built or seeded.

#include <QList>
#include <functional>
#include <optional>

#include "state/value_notifier.h"

template <class T>
class VersionedCache {
 public:
  using Builder = std::function<T()>;

  VersionedCache(QList<const VersionCounter*> versions, Builder builder)
      : versions_(std::move(versions)), builder_(std::move(builder)) {}

  // Compares the counters in place: a caller may ask once per record of a large list.
  const T& value() {
    if (value_ && isCurrent()) return *value_;
    QList<qint64> current = readVersions();
    value_ = builder_();
    snapshot_ = std::move(current);
    return *value_;
  }

  // Takes a value computed elsewhere as if it had just been built.
  void seed(T value) {
    value_ = std::move(value);
    snapshot_ = readVersions();
  }

  void invalidate() {
    value_.reset();
    snapshot_.reset();
  }

 private:
  bool isCurrent() const {
    if (!snapshot_ || snapshot_->size() != versions_.size()) return false;
    for (qsizetype i = 0; i < versions_.size(); ++i) {
      if (snapshot_->at(i) != versions_.at(i)->value()) return false;
    }
    return true;
  }

  QList<qint64> readVersions() const {
    QList<qint64> read;
    read.reserve(versions_.size());
    for (const VersionCounter* counter : versions_) read.append(counter->value());
    return read;
  }

  QList<const VersionCounter*> versions_;
  Builder builder_;
  std::optional<T> value_;
  std::optional<QList<qint64>> snapshot_;
};
