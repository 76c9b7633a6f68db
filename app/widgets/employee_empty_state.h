#pragma once
// The notice shown in place of an empty staff list: an icon, a title, a message and, when an
// action is given, its button.

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

class EmployeeEmptyState : public QWidget {
  Q_OBJECT

 public:
  EmployeeEmptyState(const QString& iconName, const QString& actionLabel,
                     QWidget* parent = nullptr);
  // No button without an action.
  void setContent(const QString& title, const QString& message, std::function<void()> onAction);

  QString title() const;
  QString message() const;
  QPushButton* actionButton() const { return action_; }

 private:
  QLabel* title_;
  QLabel* message_;
  QPushButton* action_;
  std::function<void()> onAction_;
};
