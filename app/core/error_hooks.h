#pragma once
// The hooks that catch what no code handles: the zone hook (detached tasks and start-up), the
// framework hook (what escapes a Qt event handler) and the platform hook (Qt's critical and
// fatal messages, and std::terminate as the last resort). Each writes the error and a stack
// trace to the log.

#include <QString>
#include <exception>

namespace ErrorHooks {

// "UNCAUGHT ZONE ERROR: <text>" and the trace.
void reportZoneError(const QString& text);
// "UNCAUGHT QT ERROR: <text>" and the trace.
void reportFrameworkError(const QString& text);
// "UNCAUGHT PLATFORM ERROR: <text>" and the trace.
void reportPlatformError(const QString& text);

// The text of an error in flight: AppError::toString, std::exception::what, or a placeholder.
QString describe(std::exception_ptr error);

// Installs the Qt message handler (critical and fatal messages) and std::set_terminate.
void installPlatformHook();

// The current call stack, one frame per line.
QString stackTrace();

}  // namespace ErrorHooks
