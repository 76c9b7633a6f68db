#pragma once
// Turns the main window's state changes into lifecycle states: minimised or hidden is the
// background, shown or restored after that is a resume, focus lost is inactive, and the end of
// the event loop is detached.

#include <QPointer>
#include <QWidget>

#include "platform/app_lifecycle.h"

class WindowLifecycle : public AppLifecycle {
  Q_OBJECT

 public:
  WindowLifecycle();
  void watch(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void announce(AppLifecycleState state);

  QPointer<QWidget> window_;
  bool inBackground_ = false;
};
