/*
 * Turns the distance between two times into a short text, using the largest fitting unit. Both
 * public functions share the clamped seconds and the longer units, and differ only below one
 * minute.
 */
#include "access_control/application/access_age_texts.h"

namespace {
constexpr qint64 kMicrosPerSecond = 1000000;

// Whole seconds from `then` to `now`, never below zero.
qint64 secondsSince(const DateTime& then, const DateTime& now) {
  const qint64 micros = then.microsecondsTo(now);
  return micros <= 0 ? 0 : micros / kMicrosPerSecond;
}

QString minutesHoursDays(qint64 seconds) {
  const qint64 minutes = seconds / 60;
  if (minutes < 60) return QString::number(minutes) + QStringLiteral("m ago");
  const qint64 hours = minutes / 60;
  // Integer division drops the rest: 5400 seconds are 90 minutes and read "1h ago", and 47 hours
  // read "1d ago".
  if (hours > 23) return QString::number(hours / 24) + QStringLiteral("d ago");
  return QString::number(hours) + QStringLiteral("h ago");
}
}  // namespace

QString relativeTime(const DateTime& then, const DateTime& now) {
  const qint64 seconds = secondsSince(then, now);
  if (seconds < 60) return QString::number(seconds) + QStringLiteral("s ago");
  return minutesHoursDays(seconds);
}

QString ageText(const std::optional<DateTime>& then, const DateTime& now) {
  if (!then) return {};
  const qint64 seconds = secondsSince(*then, now);
  if (seconds < 60) return QStringLiteral("just now");
  return minutesHoursDays(seconds);
}
