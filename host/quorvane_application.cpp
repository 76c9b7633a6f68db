/*
 * Runs every handler inside a try block; what escapes is described, reported through ErrorHooks
 * and answered with false, meaning not handled.
 */
#include "quorvane_application.h"

#include "core/error_hooks.h"

QuorvaneApplication::QuorvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QuorvaneApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ErrorHooks::reportFrameworkError(ErrorHooks::describe(std::current_exception()));
    return false;
  }
}
