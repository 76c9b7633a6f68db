#pragma once
// Installed on the application by the theme. Combo boxes and number fields take the mouse wheel
// only while they have the focus; otherwise the wheel scrolls the page under them, as a person
// moving down a form expects, instead of changing a setting that passes under the pointer. And
// a combo box's open list draws its entries with the standard item delegate, so the theme's
// selection colours apply: the menu-style delegate drew the current entry white on white.
// Esc while a list or menu is open belongs to it alone: it closes the list, never the page.

#include <QObject>

class InputPolish : public QObject {
 public:
  explicit InputPolish(QObject* parent = nullptr) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
