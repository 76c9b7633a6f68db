#pragma once
// How long a staff credential stays valid, as the generator's countdown and the credentials list
// show it. Both read the device clock; the server alone decides expiry when a credential is
// claimed.

#include <QString>
#include <optional>

#include "core/date_time.h"

// "No expiry", "Expired", "14:05" below one hour, else "1:00:00" (hours without a leading zero).
QString formatRemaining(const std::optional<DateTime>& expiry, const DateTime& now);

// "Never", "Expired", else whole minutes below an hour ("59m"), whole days from 24 hours ("1d"),
// otherwise whole hours ("23h"); every unit truncated.
QString formatExpiry(const std::optional<DateTime>& expiry, const DateTime& now);
