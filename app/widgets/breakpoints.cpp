/*
 * Measures the top-level window around a widget; null gives 0.
 */
#include "widgets/breakpoints.h"

int Breakpoints::windowWidth(const QWidget* widget) {
  return widget ? widget->window()->width() : 0;
}
