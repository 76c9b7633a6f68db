#pragma once
// The width thresholds of the home dashboard, as pure functions of a width in logical pixels.

namespace HomeLayout {

// Gap between the overview cards, across and down.
inline constexpr int kOverviewGap = 4;

inline bool isWide(int windowWidth) { return windowWidth > 700; }

inline int overviewColumns(int width) { return width >= 900 ? 4 : width >= 600 ? 3 : 2; }
// Cards per row: the columns, unless fewer cards are shown.
inline int overviewCardsPerRow(int width, int cardCount) {
  const int columns = overviewColumns(width);
  return cardCount < columns ? cardCount : columns;
}
inline double overviewCellWidth(int width, int perRow) {
  if (perRow <= 0) return width;
  return double(width - (perRow - 1) * kOverviewGap) / perRow;
}
inline bool overviewCardsCompact(int width, int cardCount) {
  return overviewCellWidth(width, overviewCardsPerRow(width, cardCount)) < 220;
}

inline int quickActionColumns(int width) {
  return width >= 1100 ? 5 : width >= 800 ? 4 : width >= 500 ? 3 : 2;
}

// The two figure cards of the retail-scoped home share the width less its margins.
inline bool retailCardsCompact(int width) { return (width - 44) / 2.0 < 220; }

}  // namespace HomeLayout
