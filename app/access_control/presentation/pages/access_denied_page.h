#pragma once
// The page shown when the signed-in user lacks the permission a screen needs.

#include <QWidget>

class AccessDeniedPage : public QWidget {
  Q_OBJECT

 public:
  explicit AccessDeniedPage(QWidget* parent = nullptr);
};
