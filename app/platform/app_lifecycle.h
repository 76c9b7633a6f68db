#pragma once
// The program's lifecycle as the window system shows it: hidden (minimised or hidden), resumed
// (shown again), inactive (focus lost) and detached (about to quit).

#include <QObject>

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

class AppLifecycle : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kServiceName = "app lifecycle";

 Q_SIGNALS:
  void stateChanged(AppLifecycleState state);
};

// The window maps its own events onto this; tests announce states directly.
class AnnouncedAppLifecycle : public AppLifecycle {
  Q_OBJECT

 public:
  void announce(AppLifecycleState state) { Q_EMIT stateChanged(state); }
};
