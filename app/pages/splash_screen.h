#pragma once
// The first page: the product's name on the brand blue for a moment, then the home page, after
// the update note was picked up and the app lock (when set) was opened.

#include <QWidget>
#include <chrono>

class SplashScreen : public QWidget {
  Q_OBJECT

 public:
  explicit SplashScreen(std::chrono::milliseconds pause, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void runSequence();

  std::chrono::milliseconds pause_;
  bool started_ = false;
  class QLabel* icon_;
};
