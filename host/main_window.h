#pragma once
// The program's one window. It keeps its geometry across runs (restored only when it fits a
// present screen) and keeps it when the root becomes its central widget.

#include <QMainWindow>

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr QSize kDefaultSize{1280, 800};
  static constexpr const char* kGeometryKey = "window/geometry";

  explicit MainWindow(QWidget* parent = nullptr);
  // Puts `root` in the window without letting it change the window's size.
  void setRoot(QWidget* root);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void restoreSavedGeometry();
};
