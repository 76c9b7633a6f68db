#pragma once
// Starting work without waiting for it: the task runs on, and its errors are logged here
// because nobody else will ever see them.

#include <qcoro/qcorotask.h>
#include <QString>

void startDetached(QCoro::Task<> task, QString what);
