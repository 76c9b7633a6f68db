/*
 * Brings the navigator in line with the lock state. Change notices only arm a zero-interval timer;
 * syncRoute() then reads the current state and pushes or removes the route, with lockRoute_
 * telling whether one is up.
 */
#include "widgets/app_lock_gate.h"

#include "ports/screen_app_lock.h"
#include "ports/screen_ports.h"
#include "widgets/app_lock_screen.h"
#include "widgets/navigator.h"

AppLockGate::AppLockGate(Navigator* navigator, QObject* parent)
    : QObject(parent), navigator_(navigator) {
  syncTimer_.setSingleShot(true);
  syncTimer_.setInterval(0);
  connect(&syncTimer_, &QTimer::timeout, this, &AppLockGate::syncRoute);
  ScreenPorts::appLock().whenChanged(this, [this] { scheduleRouteSync(); });
  // Covers an app that is already locked at construction, before any notice.
  scheduleRouteSync();
}

void AppLockGate::scheduleRouteSync() {
  if (!syncTimer_.isActive()) syncTimer_.start();
}

void AppLockGate::syncRoute() {
  if (!navigator_) return;
  const bool locked = ScreenPorts::appLock().locked();
  if (!locked) {
    if (Route* route = lockRoute_) {
      // Cleared before the removal, so the finished handler sees a different route and does not
      // schedule another push.
      lockRoute_ = nullptr;
      navigator_->remove(route);
    }
    return;
  }
  if (lockRoute_) return;
  Route* route = navigator_->push(new AppLockScreen, QString::fromLatin1(kRouteName));
  lockRoute_ = route;
  connect(route, &Route::finished, this, [this, route] {
    if (lockRoute_ != route) return;
    lockRoute_ = nullptr;
    // Navigation took the lock screen away while the lock holds: it comes back.
    if (ScreenPorts::appLock().locked()) scheduleRouteSync();
  });
}
