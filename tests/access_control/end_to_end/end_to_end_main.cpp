// Entry point of the end-to-end test program: a QApplication (offscreen) with a private data
// folder, running either the owner's tests or, with the staff option, the staff device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstring>

#include "access_control/end_to_end/staff_device.h"
#include "widgets/app_theme.h"

int main(int argc, char** argv) {
  // Every process, the staff device included, gets a data folder of its own, unless it is told
  // one: a staff device started again on the folder it had.
  QTemporaryDir dataHome;
  const QString given = qEnvironmentVariable(StaffDevice::kDataFolderVariable);
  const QString folder = given.isEmpty() ? dataHome.path() : given;
  qputenv("XDG_DATA_HOME", folder.toUtf8());
  qputenv("XDG_CONFIG_HOME", (folder + QStringLiteral("/config")).toUtf8());
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Quorvane"));
  QApplication::setApplicationName(QStringLiteral("quorvane"));
  AppTheme::apply(app);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], StaffDevice::kOption) == 0) return StaffDevice::run();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
