#pragma once
// How long ago something happened, as the devices and approvals lists say it. Both read the
// device clock; a time slightly in the future (clock skew between devices) reads as now.

#include <QString>
#include <optional>

#include "core/date_time.h"

// "59s ago", "1m ago", "23h ago", "1d ago"; each unit truncated.
QString relativeTime(const DateTime& then, const DateTime& now);

// "just now" under a minute, then as relativeTime; the empty text for no time.
QString ageText(const std::optional<DateTime>& then, const DateTime& now);
