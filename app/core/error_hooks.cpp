/*
 * Funnels each reporter into one log write that adds the stack trace of the reporting call.
 * Installing the platform hook routes Qt messages and std::terminate here; critical and fatal
 * messages are logged, and other messages go on to the handler that was in place before.
 */
#include "core/error_hooks.h"

#include <execinfo.h>

#include <QStringList>
#include <QtGlobal>
#include <cstdlib>

#include "core/app_log.h"
#include "core/errors.h"

namespace ErrorHooks {
namespace {

void report(const QString& kind, const QString& text) {
  AppLog::instance().write(
      QStringLiteral("UNCAUGHT %1 ERROR: %2\nSTACK TRACE:\n%3").arg(kind, text, stackTrace()));
}

QtMessageHandler previousHandler = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    reportPlatformError(message);
    // A fatal message ends the process inside Qt after this returns.
    return;
  }
  if (previousHandler) previousHandler(type, context, message);
}

[[noreturn]] void onTerminate() {
  reportPlatformError(describe(std::current_exception()));
  // Nothing can resume after terminate: the report is written, then the process ends.
  std::abort();
}

}  // namespace

void reportZoneError(const QString& text) { report(QStringLiteral("ZONE"), text); }
void reportFrameworkError(const QString& text) { report(QStringLiteral("QT"), text); }
void reportPlatformError(const QString& text) { report(QStringLiteral("PLATFORM"), text); }

QString describe(std::exception_ptr error) {
  // std::terminate can run with no exception in flight, and rethrowing a null pointer is undefined
  // behaviour.
  if (!error) return QStringLiteral("no active exception");
  // AppError must be caught before its base std::exception, or its text would take the detour
  // through what().
  try {
    std::rethrow_exception(error);
  } catch (const AppError& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

void installPlatformHook() {
  previousHandler = qInstallMessageHandler(messageHandler);
  std::set_terminate(onTerminate);
}

QString stackTrace() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, count);
  QStringList lines;
  for (int i = 0; i < count; ++i) {
    lines.append(symbols ? QString::fromLocal8Bit(symbols[i]) : QStringLiteral("?"));
  }
  // backtrace_symbols allocates one block for the array and its strings, so one free releases
  // both; free accepts null.
  std::free(symbols);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace ErrorHooks
