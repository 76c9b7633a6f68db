#pragma once
// Combo boxes and number fields take the mouse wheel only while they have the focus; otherwise
// the wheel scrolls the page under them, as a person moving down a form expects, instead of
// changing a setting that happens to pass under the pointer.

#include <QObject>

class WheelGuard : public QObject {
 public:
  explicit WheelGuard(QObject* parent = nullptr) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
