/*
 * Maps stored attendance and payment words to labels, colours and icon names, and writes amounts
 * as text. Matching is exact and case-sensitive, so "Present" is not taken for "present". Labels
 * hand an unknown word back, while colours and icons fall to a fixed choice. Only the spelling
 * ties the status list to the lookups, so a new status has to be added to each of them.
 */
#include "viewmodels/staff_texts.h"

#include <cmath>

namespace StaffTexts {

const QStringList& attendanceStatuses() {
  // Built once on the first call and kept, so the returned reference stays valid.
  static const QStringList statuses{QStringLiteral("present"), QStringLiteral("absent"),
                                    QStringLiteral("half_day"), QStringLiteral("leave")};
  return statuses;
}

QString attendanceLabel(const QString& status) {
  if (status == QLatin1String("present")) return QStringLiteral("Present");
  if (status == QLatin1String("absent")) return QStringLiteral("Absent");
  if (status == QLatin1String("half_day")) return QStringLiteral("Half Day");
  if (status == QLatin1String("leave")) return QStringLiteral("Leave");
  return status;
}

QColor attendanceColour(const QString& status) {
  if (status == QLatin1String("present")) return kPresentGreen;
  if (status == QLatin1String("absent")) return kAbsentRed;
  if (status == QLatin1String("half_day")) return kHalfDayOrange;
  if (status == QLatin1String("leave")) return kLeaveBlue;
  return QColor(0x75, 0x75, 0x75);
}

QString attendanceIcon(const QString& status) {
  if (status == QLatin1String("present")) return QStringLiteral("emblem-ok-symbolic");
  if (status == QLatin1String("absent")) return QStringLiteral("process-stop-symbolic");
  if (status == QLatin1String("half_day")) return QStringLiteral("appointment-soon-symbolic");
  if (status == QLatin1String("leave")) return QStringLiteral("weather-clear-symbolic");
  return QStringLiteral("dialog-question-symbolic");
}

QString paymentLabel(const QString& status) {
  if (status == QLatin1String("pending")) return QStringLiteral("Pending");
  if (status == QLatin1String("partial")) return QStringLiteral("Partially Paid");
  if (status == QLatin1String("paid")) return QStringLiteral("Paid");
  return status;
}

QColor paymentColour(const QString& status) {
  if (status == QLatin1String("partial")) return kLeaveBlue;
  if (status == QLatin1String("paid")) return kPresentGreen;
  // Pending has no test of its own and shares this colour with unknown words.
  return kHalfDayOrange;
}

QString wholeAmount(double amount) {
  // Rounding NaN or an infinity to an integer has no defined result, so these are answered before
  // the call.
  if (!std::isfinite(amount)) return QStringLiteral("0");
  return QString::number(static_cast<qint64>(std::llround(amount)));
}

QString rupees(double amount) {
  // The sign follows the prefix: -5 reads "Rs. -5.00". A value that is not finite reads "Rs.
  // 0.00".
  return QStringLiteral("Rs. ") + QString::number(std::isfinite(amount) ? amount : 0, 'f', 2);
}

}  // namespace StaffTexts
