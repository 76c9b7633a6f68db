/*
 * Keeps the window's geometry in the preferences: the constructor reads it back over the default
 * size, and closing writes it.
 */
#include "main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "platform/platform_services.h"
#include "platform/preferences.h"
#include "widgets/app_icons.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Quorvane"));
  setWindowIcon(AppIcons::storefront());
  resize(kDefaultSize);
  restoreSavedGeometry();
}

void MainWindow::setRoot(QWidget* root) {
  const QRect frame = geometry();
  setCentralWidget(root);
  setGeometry(frame);
}

void MainWindow::restoreSavedGeometry() {
  auto& services = PlatformServices::instance();
  if (!services.has<Preferences>()) return;
  const QRect saved = services.get<Preferences>().value(QLatin1String(kGeometryKey)).toRect();
  // With nothing saved yet, the value converts to a null rectangle, which is not valid, so the
  // default size stays.
  if (!saved.isValid()) return;
  for (const QScreen* screen : QGuiApplication::screens()) {
    // The whole rectangle must fit one screen: 1280 wide at x 1000 ends beyond a 1920 screen and
    // is ignored.
    if (screen->availableGeometry().contains(saved)) {
      setGeometry(saved);
      return;
    }
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  auto& services = PlatformServices::instance();
  if (services.has<Preferences>()) {
    services.get<Preferences>().setValue(QLatin1String(kGeometryKey), geometry());
  }
  QMainWindow::closeEvent(event);
}
