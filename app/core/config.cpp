#include "core/config.h"

#include <QLocale>

namespace {
const QLocale& englishUs() {
  static const QLocale locale(QLocale::English, QLocale::UnitedStates);
  return locale;
}

// Each local-time conversion asks the C library for the zone again (a stat of the zone file),
// so a text reads its calendar fields from one conversion.
QString dateText(const QDate& date) {
  // Written by hand: QDate pads the year to four digits.
  return QStringLiteral("%1-%2-%3")
      .arg(date.year())
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString timeText(const QTime& time) {
  const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  const QString marker = time.hour() < 12 ? englishUs().amText() : englishUs().pmText();
  return QStringLiteral("%1:%2 %3")
      .arg(hour12, 2, 10, QLatin1Char('0'))
      .arg(time.minute(), 2, 10, QLatin1Char('0'))
      .arg(marker);
}
}  // namespace

QString formatDate(const DateTime& value) { return dateText(value.date()); }

QString formatTime(const DateTime& value) { return timeText(value.time()); }

QString formatDateTime(const DateTime& value) {
  const QDateTime at = value.toQDateTime();
  return dateText(at.date()) + QLatin1Char(' ') + timeText(at.time());
}

QString formatAmount(double value) { return englishUs().toString(value, 'f', 2); }
