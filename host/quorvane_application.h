#pragma once
// The application object. Its notify catches what escapes an event handler, so one faulty
// handler is logged instead of ending the program.

#include <QApplication>

class QuorvaneApplication : public QApplication {
  Q_OBJECT

 public:
  QuorvaneApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
