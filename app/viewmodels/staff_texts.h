#pragma once
// The labels, colours and amount texts shared by the staff screens: attendance and payment
// statuses, whole rounded amounts and the two-decimal "Rs. " amounts.

#include <QColor>
#include <QString>
#include <QStringList>

namespace StaffTexts {
// "present", "absent", "half_day", "leave", in the order the sheets offer them.
const QStringList& attendanceStatuses();
// "Present", "Absent", "Half Day", "Leave"; any other status as stored.
QString attendanceLabel(const QString& status);
// Green, red, orange, blue; grey for any other status.
QColor attendanceColour(const QString& status);
// The themed icon name of a status choice.
QString attendanceIcon(const QString& status);

// "Pending", "Partially Paid", "Paid"; any other status as stored.
QString paymentLabel(const QString& status);
// Orange, blue, green; orange for any other status.
QColor paymentColour(const QString& status);

// Rounded half away from zero, no grouping: 12345.6 -> "12346", 12344.5 -> "12345".
QString wholeAmount(double amount);
// "Rs. " and two decimals.
QString rupees(double amount);

inline const QColor kPresentGreen{0x4C, 0xAF, 0x50};
inline const QColor kAbsentRed{0xF4, 0x43, 0x36};
inline const QColor kHalfDayOrange{0xFF, 0x98, 0x00};
inline const QColor kLeaveBlue{0x21, 0x96, 0xF3};
inline const QColor kAccentBlue{0x1E, 0x90, 0xFF};
}  // namespace StaffTexts
