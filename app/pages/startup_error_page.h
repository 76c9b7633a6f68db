#pragma once
// Shown in place of the program when a start-up step failed: the cause, Retry and Quit.

#include <QWidget>

class StartupErrorPage : public QWidget {
  Q_OBJECT

 public:
  // `cause` must already be free of secrets.
  explicit StartupErrorPage(const QString& cause, QWidget* parent = nullptr);

 Q_SIGNALS:
  void retryRequested();
};
