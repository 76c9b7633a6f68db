// Test entry point for code that lays out text or paints: a GUI application object (offscreen)
// and a private data folder.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  QTemporaryDir dataHome;
  qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (dataHome.path() + QStringLiteral("/config")).toUtf8());
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QGuiApplication::setOrganizationName(QStringLiteral("Quorvane"));
  QGuiApplication::setApplicationName(QStringLiteral("quorvane-tests"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
