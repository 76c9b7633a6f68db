/*
 * Checks that start-up refuses to run while a platform service is unregistered: the bare check
 * throws, and the full start hands the cause to a callback and shows a failure message with
 * buttons in the window.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include "backend/support/run_task.h"
#include "core/detached.h"
#include "core/errors.h"
#include "platform/package_info.h"
#include "platform/platform_services.h"
#include "startup.h"

namespace {

TEST(StartupServices, RefusesToStartWithoutAPlatformService) {
  PlatformServices::resetForTests();
  // With the package info registered, the refusal has to name a different service.
  PlatformServices::instance().registerService<PackageInfo>(
      std::make_unique<FixedPackageInfo>(QStringLiteral("1.0")));
  try {
    Startup::requirePlatformServices();
    // Reached only if nothing was thrown; an exception of another type escapes the catch and also
    // fails the test.
    FAIL() << "start-up must refuse";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(),
              QStringLiteral("The platform service \"deep links\" is not registered."));
  }
}

TEST(StartupServices, AFailedStartShowsTheCauseWithRetryAndQuit) {
  PlatformServices::resetForTests();
  QMainWindow window;
  window.show();
  QString reported;
  // The start is detached, so its failure arrives through the last callback; the wait below runs
  // the event loop until the cause is non-empty or 5 seconds pass.
  detached(Startup::start(
      &window, StartupOptions{}, [](MyApp*) {}, [&](QString cause) { reported = cause; }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !reported.isEmpty(); }, 5000));
  EXPECT_TRUE(reported.contains(QStringLiteral("deep links")));
  QStringList texts;
  for (QLabel* label : window.findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("Quorvane could not start")));
  QStringList buttons;
  for (QPushButton* button : window.findChildren<QPushButton*>()) buttons << button->text();
  EXPECT_TRUE(buttons.contains(QStringLiteral("Retry")));
  EXPECT_TRUE(buttons.contains(QStringLiteral("Quit")));
}

}  // namespace
