#pragma once
// Display formats shared by screens and documents, in English (United States).

#include <QString>

#include "core/date_time.h"

// "2024-03-07": the value's own calendar fields, the year unpadded; no zone conversion.
QString formatDate(const DateTime& value);
// "01:07 PM": two-digit hour of the 12-hour clock, two-digit minute, the day-half marker.
QString formatTime(const DateTime& value);
// formatDate, one blank, formatTime.
QString formatDateTime(const DateTime& value);
// "1,234,567.89": grouped by thousands, always two decimals, no currency symbol.
QString formatAmount(double value);
