/*
 * Keeps one program-wide switch, on at start, and answers durations as 0 while it is off.
 */
#include "widgets/motion.h"

namespace {
bool& motionFlag() {
  static bool flag = true;
  return flag;
}
}  // namespace

void Motion::setEnabled(bool enabled) { motionFlag() = enabled; }
bool Motion::enabled() { return motionFlag(); }
int Motion::ms(std::chrono::milliseconds duration) {
  return motionFlag() ? int(duration.count()) : 0;
}
