#include "access_control/application/detached_task.h"

#include <QDebug>
#include <exception>

#include "core/errors.h"

namespace {
QCoro::Task<> runAndLog(QCoro::Task<> task, QString what) {
  try {
    co_await std::move(task);
  } catch (const AppError& e) {
    qWarning().noquote() << what << "failed:" << e.toString();
  } catch (const std::exception& e) {
    qWarning().noquote() << what << "failed:" << e.what();
  }
}
}  // namespace

void startDetached(QCoro::Task<> task, QString what) {
  // The returned task is dropped at once; QCoro frees the frame when the work ends.
  runAndLog(std::move(task), std::move(what));
}
