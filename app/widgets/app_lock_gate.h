#pragma once
// Keeps the lock screen on top of the navigator while the app lock controller is locked:
// pushes the "_app_lock" route when it locks, removes it when it unlocks, and pushes it again
// when navigation took it away while the lock holds. Notifications are coalesced into one
// route update per turn of the event loop.

#include <QObject>
#include <QPointer>
#include <QTimer>

class Navigator;
class Route;

class AppLockGate : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kRouteName = "_app_lock";

  AppLockGate(Navigator* navigator, QObject* parent = nullptr);

 private:
  void scheduleRouteSync();
  void syncRoute();

  QPointer<Navigator> navigator_;
  QPointer<Route> lockRoute_;
  QTimer syncTimer_;
};
