/*
 * Builds the one service on first use through a function static; its notifier signals only when a
 * set value differs from the held one.
 */
#include "core/env.h"

QString toString(AppEnv env) {
  return env == AppEnv::app ? QStringLiteral("AppEnv.app") : QStringLiteral("AppEnv.test");
}

void AppEnvNotifier::setValue(AppEnv env) {
  if (env == value_) return;
  value_ = env;
  Q_EMIT changed();
}

EnvService& EnvService::instance() {
  static EnvService service;
  return service;
}

QCoro::Task<AppEnv> EnvService::loadForStartup() {
  env_.setValue(AppEnv::app);
  co_return AppEnv::app;
}
