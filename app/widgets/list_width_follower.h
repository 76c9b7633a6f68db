#pragma once
// Keeps a one-column list's rows as wide as its viewport. A list view lays its rows out again when
// its height changes but not its width, so rows laid out in a wide window kept that width when
// the window narrowed, and their texts and buttons went out of sight.

class QListView;

namespace ListWidthFollower {
// From now on, a change of the viewport's width lays the rows out again.
void follow(QListView* list);
}  // namespace ListWidthFollower
