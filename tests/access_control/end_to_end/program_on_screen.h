#pragma once
// The whole program in this process, as its own main starts it: the platform services, the main
// window and start-up over this process's data folder, against the backend that the environment
// names. Helpers find and press what a person sees on the top route.

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QtTest/QTest>
#include <chrono>
#include <functional>
#include <memory>

class MainWindow;
class MyApp;
class Navigator;
class Route;

class ProgramOnScreen {
 public:
  ProgramOnScreen();
  ~ProgramOnScreen();

  // Starts the program and waits for its home page; the failure's cause, or empty.
  QString start();
  // From the next start on, secrets are kept in this file, as a desktop keychain keeps them:
  // a sign-in outlasts a restart of the program.
  void rememberSecretsIn(const QString& file) { secretsFile_ = file; }

  Navigator& navigator() const;
  Route* top() const;
  QWidget* window() const;

  // The first visible widget of the top route with that object name.
  template <class W = QWidget>
  W* find(const QString& name) const {
    QWidget* root = searchRoot();
    if (!root) return nullptr;
    for (W* widget : root->findChildren<W*>(name)) {
      if (widget->isVisibleTo(root)) return widget;
    }
    return nullptr;
  }
  // A visible button of the top route by its text or, failing that, its accessible name.
  QAbstractButton* button(const QString& text) const;
  // Presses the widget as a mouse would, then lets the queued work and deletions run.
  void click(QWidget* widget) const;
  static void settle();
  // Runs the event loop until `done` holds or the time is up; the last answer of `done`.
  static bool waitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20));
  static QString snackText();
  // The visible texts and buttons of the top route, for a failure message.
  QString describeTop() const;
  // Lets every sync run that is going or starts within a short pause end.
  static bool waitForSyncsToEnd(std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  QWidget* searchRoot() const;

  std::unique_ptr<MainWindow> window_;
  MyApp* root_ = nullptr;
  QString secretsFile_;
};
