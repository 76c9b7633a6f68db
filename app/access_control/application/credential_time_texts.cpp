/*
 * Turns the microseconds between now and an expiry into short texts, by integer division that
 * drops the unfinished part of a unit.
 */
#include "access_control/application/credential_time_texts.h"

namespace {
constexpr qint64 kMicrosPerSecond = 1000000;

QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
}  // namespace

QString formatRemaining(const std::optional<DateTime>& expiry, const DateTime& now) {
  if (!expiry) return QStringLiteral("No expiry");
  const qint64 micros = expiry->microsecondsSinceEpoch() - now.microsecondsSinceEpoch();
  // Exactly zero microseconds left is not yet past and reads "00:00".
  if (micros < 0) return QStringLiteral("Expired");
  const qint64 totalSeconds = micros / kMicrosPerSecond;
  const qint64 totalMinutes = totalSeconds / 60;
  // With 3725 seconds left there are 62 whole minutes, so 1 hour, 2 minutes and 5 seconds, shown
  // as "1:02:05".
  const qint64 hours = totalMinutes / 60;
  const qint64 minutes = totalMinutes - hours * 60;
  const qint64 seconds = totalSeconds - totalMinutes * 60;
  if (hours < 1) return twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds);
  return QString::number(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') +
         twoDigits(seconds);
}

QString formatExpiry(const std::optional<DateTime>& expiry, const DateTime& now) {
  if (!expiry) return QStringLiteral("Never");
  const qint64 micros = expiry->microsecondsSinceEpoch() - now.microsecondsSinceEpoch();
  if (micros < 0) return QStringLiteral("Expired");
  const qint64 minutes = micros / kMicrosPerSecond / 60;
  if (minutes < 60) return QString::number(minutes) + QLatin1Char('m');
  const qint64 hours = minutes / 60;
  // With 1500 minutes left there are 25 whole hours, shown as "1d"; 1439 minutes are 23 hours and
  // read "23h".
  if (hours > 23) return QString::number(hours / 24) + QLatin1Char('d');
  return QString::number(hours) + QLatin1Char('h');
}
