#pragma once
// Observable values of the business state: screens connect to `changed`, which fires only when a
// different value is stored, and the version counters, which only ever move up by one.

#include <QObject>
#include <utility>

// The signal half; a class template cannot declare signals itself.
class ChangeNotifier : public QObject {
  Q_OBJECT

 Q_SIGNALS:
  void changed();

 protected:
  void notifyChanged() { Q_EMIT changed(); }
};

template <class T>
class ValueNotifier : public ChangeNotifier {
 public:
  explicit ValueNotifier(T initial = T{}) : value_(std::move(initial)) {}

  const T& value() const { return value_; }
  void setValue(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    notifyChanged();
  }

 private:
  T value_;
};

// A version counter: raised by exactly one by its notify operation, never written otherwise.
class VersionCounter : public ChangeNotifier {
 public:
  qint64 value() const { return value_; }
  void raise() {
    ++value_;
    notifyChanged();
  }

 private:
  qint64 value_ = 0;
};
