#pragma once
// Waits for a task at most so long. A task that takes longer goes on in the background; an
// error it raises later reaches the zone hook.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <chrono>

class CappedWaitSignal : public QObject {
  Q_OBJECT

 Q_SIGNALS:
  void done();
};

// True when the task ended within the cap (its error, if any, is raised here); false when it
// is still running.
QCoro::Task<bool> awaitAtMost(QCoro::Task<> task, std::chrono::milliseconds cap);
