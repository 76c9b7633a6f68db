#pragma once
// Which kinds of network connection the system reports; each change of that list is a signal.

#include <QObject>
#include <QStringList>

class Connectivity : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kServiceName = "connectivity";
  // The kinds are "ethernet", "wifi", "mobile", "other" and "none".
  virtual QStringList currentKinds() const = 0;

 Q_SIGNALS:
  void changed(const QStringList& kinds);
};

// QNetworkInformation. A reachability the backend cannot tell counts as online ("other").
class SystemConnectivity : public Connectivity {
  Q_OBJECT

 public:
  SystemConnectivity();
  QStringList currentKinds() const override;
};

// Test double: answers what the test sets and announces changes on demand.
class FakeConnectivity : public Connectivity {
  Q_OBJECT

 public:
  QStringList currentKinds() const override { return kinds_; }
  void announce(const QStringList& kinds) {
    kinds_ = kinds;
    Q_EMIT changed(kinds);
  }

 private:
  QStringList kinds_{QStringLiteral("other")};
};
