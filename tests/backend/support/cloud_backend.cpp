/*
 * Gives tests a handle on a running gateway and database that are described by small text files in
 * one directory. load() reads the paths and addresses, get() shares the result with the whole
 * process, and the member functions run the gateway binary or pg_ctl as separate processes.
 * stopGateway and startGateway work together through gateway.pid and gateway.direct.url in that
 * directory, so a gateway started by one call can be found by the next. A file that cannot be read
 * or a child process that fails surfaces as std::runtime_error.
 */
#include "backend/support/cloud_backend.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <QUuid>
#include <csignal>
#include <stdexcept>

namespace {

QString readTrimmed(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing " + path.toStdString());
  return QString::fromUtf8(file.readAll()).trimmed();
}

void writeText(const QString& path, const QString& text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
  file.write(text.toUtf8());
}

// Signal 0 delivers nothing; kill only checks that the process exists and may be signalled.
bool processAlive(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

CloudBackend load() {
  // The variable names a file whose content is the directory, not the directory itself; the other
  // paths are built from what that file says.
  const QString state = qEnvironmentVariable("QUORVANE_TEST_CLOUD_STATE");
  if (state.isEmpty()) throw std::runtime_error("QUORVANE_TEST_CLOUD_STATE is not set");
  CloudBackend backend;
  backend.dir = readTrimmed(state);
  backend.url = readTrimmed(backend.dir + QStringLiteral("/gateway.https.url"));
  backend.caFile = backend.dir + QStringLiteral("/ca.pem");
  backend.plainUrl = readTrimmed(backend.dir + QStringLiteral("/gateway.url"));
  backend.clientKey = readTrimmed(backend.dir + QStringLiteral("/client_key"));
  backend.settingsPath = backend.dir + QStringLiteral("/quorvane-cloud.ini");
  backend.gatewayBin = readTrimmed(backend.dir + QStringLiteral("/gateway.bin"));
  return backend;
}

}  // namespace

const CloudBackend& CloudBackend::get() {
  // Loaded on the first call. If load() throws, the static stays uninitialised and the next call
  // tries again.
  static const CloudBackend backend = load();
  return backend;
}

BackendConfig CloudBackend::config() const {
  BackendConfig config;
  config.endpoint = QUrl(url);
  config.clientKey = clientKey;
  config.caFile = caFile;
  config.requestTimeout = std::chrono::seconds(15);
  config.reconnectMinDelay = std::chrono::milliseconds(200);
  config.reconnectMaxDelay = std::chrono::seconds(2);
  return config;
}

QString CloudBackend::addOwner(const QString& password) const {
  // The random id (32 hex digits) keeps addresses distinct, so repeated calls against the same
  // database do not collide.
  const QString email =
      QStringLiteral("owner-%1@quorvane.test").arg(QUuid::createUuid().toString(QUuid::Id128));
  QProcess process;
  // The password travels in the environment, not on a command line others can read.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QUORVANE_CLOUD_USER_PASSWORD"), password);
  process.setProcessEnvironment(env);
  process.start(gatewayBin,
                {QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("--settings"),
                 settingsPath, QStringLiteral("--email"), email});
  // waitForFinished is also false when the binary could not be started, so that case ends in the
  // same exception as a timeout after 30 s.
  if (!process.waitForFinished(30000) || process.exitCode() != 0) {
    throw std::runtime_error("user add failed: " + process.readAllStandardError().toStdString());
  }
  return email;
}

void CloudBackend::restartGateway(bool killed) const {
  stopGateway(killed);
  startGateway();
}

void CloudBackend::stopGateway(bool killed) const {
  const QString pidFile = dir + QStringLiteral("/gateway.pid");
  const qint64 oldPid = readTrimmed(pidFile).toLongLong();
  ::kill(static_cast<pid_t>(oldPid), killed ? SIGKILL : SIGTERM);
  // Polls for at most 100 x 50 ms = 5 s, which gives SIGTERM time for an orderly exit before the
  // SIGKILL below.
  for (int i = 0; i < 100 && processAlive(oldPid); ++i) QThread::msleep(50);
  if (processAlive(oldPid)) ::kill(static_cast<pid_t>(oldPid), SIGKILL);
}

void CloudBackend::startGateway() const {
  const QString pidFile = dir + QStringLiteral("/gateway.pid");
  // The gateway's own address (behind the front) stays the same, so the front finds it again.
  const QString directUrlFile = dir + QStringLiteral("/gateway.direct.url");
  QString settings = readTrimmed(settingsPath);
  // The port has to be read before the URL file is removed below. If the file ends in :41234, the
  // line port=0 becomes port=41234. After that the settings hold no port=0 line, so later restarts
  // replace nothing and keep the port.
  const QString port = QString::number(QUrl(readTrimmed(directUrlFile)).port());
  settings.replace(QStringLiteral("\nport=0\n"),
                   QStringLiteral("\nport=") + port + QLatin1Char('\n'));
  // readTrimmed dropped the final newline, so it is put back.
  writeText(settingsPath, settings + QLatin1Char('\n'));
  // The file's return is the sign that the new gateway is up; a leftover one would end the wait
  // below at once.
  QFile::remove(directUrlFile);

  QProcess gateway;
  gateway.setProgram(gatewayBin);
  gateway.setArguments({QStringLiteral("serve"), QStringLiteral("--settings"), settingsPath});
  gateway.setStandardOutputFile(dir + QStringLiteral("/gateway.log"), QIODevice::Append);
  gateway.setStandardErrorFile(dir + QStringLiteral("/gateway.log"), QIODevice::Append);
  qint64 pid = 0;
  // Detached, so the gateway outlives this function's QProcess object; its pid goes to the file
  // that stopGateway reads.
  if (!gateway.startDetached(&pid)) throw std::runtime_error("gateway did not start again");
  writeText(pidFile, QString::number(pid) + QLatin1Char('\n'));
  // Waits at most 200 x 50 ms = 10 s.
  for (int i = 0; i < 200 && !QFile::exists(directUrlFile); ++i) {
    QThread::msleep(50);
  }
  if (!QFile::exists(directUrlFile)) {
    throw std::runtime_error("gateway did not come back");
  }
}

void CloudBackend::restartDatabase(const QString& mode) const {
  // The cluster belongs to the postgres user when the fixture ran as root.
  const QString pgCtl = QStringLiteral("/usr/lib/postgresql/15/bin/pg_ctl");
  // With -w pg_ctl returns only once the restart is done or its own 60 s limit has passed. That
  // limit is shorter than the 90 s wait below, so pg_ctl gets to report the failure itself.
  QStringList arguments{QStringLiteral("-D"), dir + QStringLiteral("/pg/data"),
                        QStringLiteral("-l"), dir + QStringLiteral("/pg/server.log"),
                        QStringLiteral("-m"), mode,
                        QStringLiteral("-w"), QStringLiteral("-t"),
                        QStringLiteral("60"), QStringLiteral("restart")};
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  // pg_ctl reuses the options the cluster was started with (port, listen address).
  if (::geteuid() == 0) {
    // pg_ctl refuses to run as root. The command becomes "runuser -u postgres -- pg_ctl -D ...",
    // where the -- keeps runuser from taking pg_ctl's options as its own.
    arguments.prepend(pgCtl);
    arguments =
        QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} +
        arguments;
    process.start(QStringLiteral("runuser"), arguments);
  } else {
    process.start(pgCtl, arguments);
  }
  if (!process.waitForFinished(90000) || process.exitCode() != 0) {
    throw std::runtime_error("database restart failed: " +
                             process.readAllStandardError().toStdString());
  }
}
