/*
 * Sends each text, with secrets masked, to stderr and, once openIn() has succeeded, to a file that
 * is rotated by size. One process-wide instance holds the file behind a mutex that its public
 * members take. Qt's messages are formatted by the installed handler and then take the same way
 * through write().
 */
#include "core/app_log.h"

#include <QDir>
#include <QMutexLocker>
#include <cstdio>

#include "core/log_redaction.h"

namespace {
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

const char* levelName(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return "DEBUG";
    case QtInfoMsg:
      return "INFO";
    case QtWarningMsg:
      return "WARNING";
    case QtCriticalMsg:
      return "ERROR";
    case QtFatalMsg:
      return "FATAL";
  }
  return "DEBUG";
}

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

// May be called again for another folder: the open file is closed first, since a QFile must not be
// renamed while open. If opening fails, file_ stays closed and write() goes on with stderr alone.
void AppLog::openIn(const QString& folder) {
  QMutexLocker lock(&mutex_);
  if (file_.isOpen()) file_.close();
  const QString logDir = folder + QStringLiteral("/logs");
  QDir().mkpath(logDir);
  // A folder needs the execute right to be entered, so the owner gets it here as well.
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
  // Masking and encoding come before the lock, so other threads wait only for the output.
  const QByteArray line = (redactSecrets(text) + QLatin1Char('\n')).toUtf8();
  QMutexLocker lock(&mutex_);
  std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
  std::fflush(stderr);
  if (!file_.isOpen()) return;
  rotateIfFull();
  // Rotation closes the file and may fail to open a new one.
  if (!file_.isOpen()) return;
  file_.write(line);
  file_.flush();
}

// Runs with the lock held and the file open. The size is checked before a write, so the last text
// may carry the file past the limit.
void AppLog::rotateIfFull() {
  if (file_.size() < kRotateBytes) return;
  const QString current = file_.fileName();
  const auto old = [&current](int n) { return current + QLatin1Char('.') + QString::number(n); };
  file_.close();
  QFile::remove(old(kKeptOldFiles));
  // Goes from the oldest name down because QFile::rename() never overwrites: with .3 removed, .2
  // becomes .3, then .1 becomes .2, which frees .1 for the current file.
  for (int n = kKeptOldFiles - 1; n >= 1; --n) QFile::rename(old(n), old(n + 1));
  QFile::rename(current, old(1));
  file_.setFileName(current);
  openOwnerOnly(file_);
}

QString AppLog::formatMessage(QtMsgType type, const char* category, const QString& text,
                              const QDateTime& at) {
  QString line = at.toString(Qt::ISODateWithMs) + QLatin1Char(' ') + QLatin1String(levelName(type));
  if (category && *category && qstrcmp(category, "default") != 0) {
    line += QLatin1Char(' ') + QLatin1String(category);
  }
  return line + QStringLiteral(": ") + text;
}

void AppLog::installMessageHandler() {
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                            const QString& text) {
    // A message raised while a line is written (by the file itself) would wait on the lock.
    static thread_local bool writing = false;
    const QString line = formatMessage(type, context.category, text, QDateTime::currentDateTime());
    // The flag is per thread, so messages from other threads still go through write() and wait
    // their turn.
    if (writing) {
      std::fprintf(stderr, "%s\n", qPrintable(redactSecrets(line)));
      return;
    }
    writing = true;
    instance().write(line);
    writing = false;
  });
}

void AppLog::removeMessageHandler() { qInstallMessageHandler(nullptr); }
