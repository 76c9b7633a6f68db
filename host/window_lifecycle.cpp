/*
 * Filters one window's events and emits stateChanged, with inBackground_ remembering that hidden
 * was announced, so that minimising and then hiding reports it once. The filter only observes: it
 * returns false for each event.
 */
#include "window_lifecycle.h"

#include <QCoreApplication>
#include <QEvent>

WindowLifecycle::WindowLifecycle() {
  connect(qApp, &QCoreApplication::aboutToQuit, this,
          [this] { announce(AppLifecycleState::detached); });
}

void WindowLifecycle::watch(QWidget* window) {
  window_ = window;
  window->installEventFilter(this);
}

bool WindowLifecycle::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Hide:
      if (!inBackground_) {
        inBackground_ = true;
        announce(AppLifecycleState::hidden);
      }
      break;
    case QEvent::WindowStateChange:
      // A window no longer minimised but still not visible stays in the background; its Show event
      // announces the resume later.
      if (window_->isMinimized() && !inBackground_) {
        inBackground_ = true;
        announce(AppLifecycleState::hidden);
      } else if (!window_->isMinimized() && inBackground_ && window_->isVisible()) {
        inBackground_ = false;
        announce(AppLifecycleState::resumed);
      }
      break;
    case QEvent::Show:
      if (inBackground_ && !window_->isMinimized()) {
        inBackground_ = false;
        announce(AppLifecycleState::resumed);
      }
      break;
    case QEvent::WindowDeactivate:
      // Losing focus leaves inBackground_ alone, so a Hide that follows is still announced.
      announce(AppLifecycleState::inactive);
      break;
    default:
      break;
  }
  return false;
}

void WindowLifecycle::announce(AppLifecycleState state) { Q_EMIT stateChanged(state); }
