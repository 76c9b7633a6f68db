#pragma once
// A period of the dashboard's filters as local date-times: the start counts, the end does not.

#include "core/date_time.h"

struct PeriodRange {
  DateTime start;
  DateTime end;
};
