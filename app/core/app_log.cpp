#include "core/app_log.h"

#include <QDir>
#include <QMutexLocker>
#include <cstdio>

#include "core/log_redaction.h"

namespace {
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool openOwnerOnly(QFile& file) {
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return false;
  // Tightened on every open: a file left by an older build may carry wider rights.
  file.setPermissions(kOwnerOnly);
  return true;
}
}  // namespace

AppLog& AppLog::instance() {
  static AppLog log;
  return log;
}

void AppLog::openIn(const QString& folder) {
  QMutexLocker lock(&mutex_);
  if (file_.isOpen()) file_.close();
  const QString logDir = folder + QStringLiteral("/logs");
  QDir().mkpath(logDir);
  QFile::setPermissions(logDir, kOwnerOnly | QFileDevice::ExeOwner);
  file_.setFileName(logDir + QStringLiteral("/quorvane.log"));
  openOwnerOnly(file_);
}

void AppLog::close() {
  QMutexLocker lock(&mutex_);
  file_.close();
}

QString AppLog::path() const {
  QMutexLocker lock(&mutex_);
  return file_.isOpen() ? file_.fileName() : QString();
}

void AppLog::write(const QString& text) {
  const QByteArray line = (redactSecrets(text) + QLatin1Char('\n')).toUtf8();
  QMutexLocker lock(&mutex_);
  std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  std::fflush(stderr);
  if (!file_.isOpen()) return;
  rotateIfFull();
  file_.write(line);
  file_.flush();
}

void AppLog::rotateIfFull() {
  if (file_.size() < kRotateBytes) return;
  const QString current = file_.fileName();
  const QString old = current + QStringLiteral(".1");
  file_.close();
  QFile::remove(old);
  QFile::rename(current, old);
  file_.setFileName(current);
  openOwnerOnly(file_);
}
