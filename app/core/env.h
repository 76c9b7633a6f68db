#pragma once
// The running environment. The program always runs as `app`; nothing selects `test`.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

enum class AppEnv { app, test };

QString toString(AppEnv env);

class AppEnvNotifier : public QObject {
  Q_OBJECT

 public:
  AppEnv value() const { return value_; }
  void setValue(AppEnv env);

 Q_SIGNALS:
  void changed();

 private:
  AppEnv value_ = AppEnv::app;
};

class EnvService {
 public:
  static EnvService& instance();

  AppEnvNotifier& env() { return env_; }
  QCoro::Task<AppEnv> loadForStartup();

 private:
  EnvService() = default;
  AppEnvNotifier env_;
};
