/*
 * Checks the desktop shell around the pages: service registration, command-line parsing, the save
 * dialog's folder, quitting on close and the single running instance. The first four tests run
 * inside the test process, so those that change process-wide state, the service registry and HOME,
 * put it back when they end. The last one starts the built program twice as child processes over
 * one temporary data folder and follows the first through its log file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "main_window.h"
#include "platform/platform_services.h"
#include "platform_registration.h"
#include "program_options.h"
#include "save_folder.h"

namespace {

TEST(HostRegistration, RegistersTheServicesInTheirFixedOrder) {
  // The registry is shared by the process; emptying it first keeps an earlier test's entries out
  // of the compared order.
  PlatformServices::resetForTests();
  registerPlatformServices();
  EXPECT_EQ(PlatformServices::instance().registrationOrder(),
            (QStringList{QStringLiteral("deep links"), QStringLiteral("connectivity"),
                         QStringLiteral("device info"), QStringLiteral("file dialogs"),
                         QStringLiteral("package info"), QStringLiteral("report printing"),
                         QStringLiteral("vector animation"), QStringLiteral("preferences"),
                         QStringLiteral("url opening"), QStringLiteral("app lifecycle")}));
  PlatformServices::resetForTests();
}

TEST(HostOptions, SeparatesOurSwitchFromLinks) {
  // The whole list is compared below, so neither the program's own name nor an unknown switch may
  // end up among the links.
  const ProgramOptions options =
      ProgramOptions::parse({QStringLiteral("quorvane"), QStringLiteral("--quit-when-home-shown"),
                             QStringLiteral("quorvane://open"), QStringLiteral("--unknown")});
  EXPECT_TRUE(options.quitWhenHomeShown);
  EXPECT_EQ(options.links, QStringList{QStringLiteral("quorvane://open")});
}

// The save dialog opens in the user's own folders, then where the last file was saved; never in
// the folder the program happened to start from.
TEST(HostSaveFolder, StartsInPicturesOrDocumentsThenRemembersTheLastFolder) {
  // A home of its own (the test main's configuration folder holds no user-dirs file, so the
  // folders are Pictures and Documents in it); put back when the test ends.
  QTemporaryDir home;
  const QByteArray realHome = qgetenv("HOME");
  // Declared after the temporary home, so it runs first on every way out, failed assertions
  // included: HOME is back before the folder is removed.
  const auto restore = qScopeGuard([&realHome] { qputenv("HOME", realHome); });
  // Has to come before the two lookups below, which derive their paths from HOME.
  qputenv("HOME", home.path().toUtf8());
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  ASSERT_TRUE(QDir().mkpath(documents));
  EXPECT_EQ(SaveFolder::startFolder({}), documents) << "no Pictures folder yet";
  ASSERT_TRUE(QDir().mkpath(pictures));
  EXPECT_EQ(SaveFolder::startFolder({}), pictures);
  EXPECT_NE(SaveFolder::startFolder({}), QDir::currentPath());

  QSettings settings(home.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
  EXPECT_EQ(SaveFolder::remembered(settings), QString());
  const QString receipts = home.filePath(QStringLiteral("receipts"));
  ASSERT_TRUE(QDir().mkpath(receipts));
  // A file's full path goes in and its folder comes out: receipts/sale_12.jpg is read back as
  // receipts.
  SaveFolder::remember(settings, receipts + QStringLiteral("/sale_12.jpg"));
  EXPECT_EQ(SaveFolder::startFolder(SaveFolder::remembered(settings)), receipts);
  // The settings still name the folder after this, so the next check covers the fallback to
  // Pictures.
  ASSERT_TRUE(QDir(receipts).removeRecursively());
  EXPECT_EQ(SaveFolder::startFolder(SaveFolder::remembered(settings)), pictures)
      << "a folder that is gone is not offered";
}

TEST(HostWindow, ClosingTheMainWindowQuits) {
  // Without this setting the close would not end the loop, and only the 5-second timer would.
  ASSERT_TRUE(QApplication::quitOnLastWindowClosed());
  MainWindow window;
  EXPECT_EQ(window.size(), MainWindow::kDefaultSize);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Quorvane"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QSignalSpy quit(qApp, &QCoreApplication::aboutToQuit);
  bool loopEnded = false;
  // A zero timer fires only once the event loop runs, so the close happens inside exec().
  QTimer::singleShot(0, &window, [&] { window.close(); });
  // The way out if closing does not quit: exec() then returns 2 instead of 0, and the test fails
  // rather than hangs.
  QTimer::singleShot(5000, qApp, [&] { qApp->exit(2); });
  loopEnded = QApplication::exec() == 0;
  EXPECT_TRUE(loopEnded) << "the event loop ended through the last window closing";
  EXPECT_EQ(quit.count(), 1);
}

// Two processes given the same folder share data and configuration, which is how the second start
// finds the first. The rest of the environment is inherited, and the offscreen platform needs no
// display.
QProcessEnvironment environmentFor(const QTemporaryDir& data) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), data.path() + QStringLiteral("/data"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), data.path() + QStringLiteral("/config"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

// An unreadable file gives empty text, so a poll just tries again.
QString readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

TEST(HostSingleInstance, SecondStartHandsItsLinkToTheFirstAndExitsWithZero) {
  QTemporaryDir data;
  // Follows from XDG_DATA_HOME in environmentFor: for a folder /tmp/x the log lies under
  // /tmp/x/data.
  const QString log = data.path() + QStringLiteral("/data/Quorvane/quorvane/logs/quorvane.log");
  QProcess first;
  first.setProcessEnvironment(environmentFor(data));
  first.start(QStringLiteral(QUORVANE_PROGRAM), {});
  ASSERT_TRUE(first.waitForStarted());
  // The first one serves the folder once its log is open.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(log); }, 20000));
  // The log file may exist a moment before the first process listens, hence the short extra wait.
  QTest::qWait(300);

  QProcess second;
  second.setProcessEnvironment(environmentFor(data));
  second.start(QStringLiteral(QUORVANE_PROGRAM), {QStringLiteral("quorvane://open/sales")});
  ASSERT_TRUE(second.waitForFinished(20000));
  // Checked along with the code because an exit code means something only after a normal exit.
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return readFile(log).contains(QStringLiteral("deep link received: quorvane://open/sales"));
      },
      10000));
  // The first instance must survive taking the link; only then is it told to end.
  EXPECT_EQ(first.state(), QProcess::Running);
  first.terminate();
  first.waitForFinished(10000);
}

}  // namespace
