/*
 * Reads the updater's flag file once, deletes it, and reports the version it names. The error log
 * is looked at only after a usable flag, and decides whether that version is marked with an error.
 */
#include "services/app_update_service.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "core/app_log.h"

AppUpdateService& AppUpdateService::instance() {
  static AppUpdateService service;
  return service;
}

UpdateCheck AppUpdateService::checkUpdateFlag() const {
  return checkUpdateFlag(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

UpdateCheck AppUpdateService::checkUpdateFlag(const QString& folder) const {
  if (folder.isEmpty()) return {};
  QFile flag(folder + QLatin1Char('/') + QLatin1String(kFlagFileName));
  if (!flag.exists() || !flag.open(QIODevice::ReadOnly)) return {};
  const QJsonDocument document = QJsonDocument::fromJson(flag.readAll());
  flag.close();
  if (!document.isObject()) return {};
  // Removed before the value is judged, so an object with an unusable value is not met again at
  // the next check.
  flag.remove();

  const QJsonValue value = document.object().value(QStringLiteral("updated_to"));
  // Null or missing passes and leaves updatedTo empty; a number, for example, ends the check here
  // with the error log untouched.
  if (!value.isString() && !value.isNull() && !value.isUndefined()) return {};

  UpdateCheck result;
  if (value.isString()) result.updatedTo = value.toString();

  QFile errorLog(folder + QLatin1Char('/') + QLatin1String(kErrorLogName));
  if (errorLog.exists()) {
    QString text;
    if (errorLog.open(QIODevice::ReadOnly)) text = QString::fromUtf8(errorLog.readAll());
    errorLog.close();
    errorLog.remove();
    if (!text.trimmed().isEmpty()) {
      // Without a version there is no update message to correct.
      result.reportedError = result.updatedTo.has_value();
      AppLog::instance().write(QStringLiteral("update: the updater reported an error:\n") + text);
    }
  }
  return result;
}
