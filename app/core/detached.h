#pragma once
// Starts a task without waiting for it. An error that escapes it goes to the zone hook, the
// one place that sees what nobody awaits.

#include <qcoro/qcorotask.h>
#include <QString>

void detached(QCoro::Task<> task);

// The same for background work whose failure is expected now and then (a network that is
// away): the error is logged as a warning under `what` rather than reported as a fault.
void startDetached(QCoro::Task<> task, QString what);
