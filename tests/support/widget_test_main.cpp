// Test entry point for widget tests: a QApplication (offscreen) with the program's theme and a
// private data folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "ports/screen_ports.h"
#include "widgets/app_theme.h"
#include "wiring/screen_port_adapters.h"

int main(int argc, char** argv) {
  QTemporaryDir dataHome;
  qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (dataHome.path() + QStringLiteral("/config")).toUtf8());
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quorvane"));
  QApplication::setApplicationName(QStringLiteral("quorvane-tests"));
  AppTheme::apply(app);
  // The program's own services behind the screens' ports, as start-up installs them.
  ScreenPorts::install(ScreenPortAdapters::program());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
