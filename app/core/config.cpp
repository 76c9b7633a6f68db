#include "core/config.h"

QString formatDate(const DateTime& value) {
  return QStringLiteral("%1-%2-%3")
      .arg(value.year())
      .arg(value.month(), 2, 10, QLatin1Char('0'))
      .arg(value.day(), 2, 10, QLatin1Char('0'));
}
