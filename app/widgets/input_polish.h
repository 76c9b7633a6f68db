#pragma once
// Installed on the application by the theme. Combo boxes and number fields take the mouse wheel
// only while they have the focus; otherwise the wheel scrolls the page under them, as a person
// moving down a form expects, instead of changing a setting that passes under the pointer. And
// a combo box's open list draws its entries with the standard item delegate, so the theme's
// selection colours apply: the menu-style delegate drew the current entry white on white.
// Esc while a list or menu is open belongs to it alone: it closes the list, never the page.
// A one-line field is as tall as a line of the tallest Urdu face in its font needs: a field
// sizes itself by the first family (the English one), and a Nastaliq name would show only its
// dots and lower ends.

#include <QObject>

class InputPolish : public QObject {
 public:
  explicit InputPolish(QObject* parent = nullptr) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
