#include "core/config.h"

#include <QLocale>

namespace {
const QLocale& englishUs() {
  static const QLocale locale(QLocale::English, QLocale::UnitedStates);
  return locale;
}
}  // namespace

QString formatDate(const DateTime& value) {
  // Written by hand: QDate pads the year to four digits.
  return QStringLiteral("%1-%2-%3")
      .arg(value.year())
      .arg(value.month(), 2, 10, QLatin1Char('0'))
      .arg(value.day(), 2, 10, QLatin1Char('0'));
}

QString formatTime(const DateTime& value) {
  const int hour12 = value.hour() % 12 == 0 ? 12 : value.hour() % 12;
  const QString marker = value.hour() < 12 ? englishUs().amText() : englishUs().pmText();
  return QStringLiteral("%1:%2 %3")
      .arg(hour12, 2, 10, QLatin1Char('0'))
      .arg(value.minute(), 2, 10, QLatin1Char('0'))
      .arg(marker);
}

QString formatDateTime(const DateTime& value) {
  return formatDate(value) + QLatin1Char(' ') + formatTime(value);
}

QString formatAmount(double value) { return englishUs().toString(value, 'f', 2); }
