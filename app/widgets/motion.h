#pragma once
// Durations of screen transitions. Tests and screenshots switch motion off, so every
// transition ends at once and pictures are taken of a still screen.

#include <chrono>

namespace Motion {
void setEnabled(bool enabled);
bool enabled();
// The duration, or 0 while motion is off.
int ms(std::chrono::milliseconds duration);
}  // namespace Motion
