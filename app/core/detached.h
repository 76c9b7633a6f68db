#pragma once
// Starts a task without waiting for it. An error that escapes it goes to the zone hook, the
// one place that sees what nobody awaits.

#include <qcoro/qcorotask.h>

void detached(QCoro::Task<> task);
