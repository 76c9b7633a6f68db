#pragma once
// What a tap on a calendar day opens: the mark sheet, the edit sheet or the refusal message.

#include <QString>

#include "state/staff_summaries.h"

enum class DaySheet { mark, edit, message };

namespace AttendanceDayFlow {
DaySheet sheetFor(const AttendanceValidationResult& result, bool hasRecord);
// The refusal shown unchanged, or the general one when the check gave none.
QString refusalText(const AttendanceValidationResult& result);
}  // namespace AttendanceDayFlow
