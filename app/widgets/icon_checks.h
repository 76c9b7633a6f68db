#pragma once
// Whether an icon shows anything: a theme can answer "found" for a name it only half has, and
// such an icon paints nothing.

#include <QIcon>

namespace IconChecks {
// True when the icon paints something at `size`: not null and not fully transparent.
bool drawsSomething(const QIcon& icon, int size = 24);
}  // namespace IconChecks
