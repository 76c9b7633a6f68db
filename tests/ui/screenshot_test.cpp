// Renders screens at the window's default size into the build folder's "screenshots/", so a
// person can look at them. Only the size and that the picture is not one flat colour are
// checked: fonts differ between machines.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include "access_control/presentation/pages/access_denied_page.h"
#include "pages/page_registry.h"
#include "pages/splash_screen.h"
#include "support/image_checks.h"
#include "widgets/navigator.h"

namespace {

const QSize kWindow(1280, 800);

void shoot(QWidget* page, const QString& name) {
  Navigator navigator;
  navigator.push(new QWidget);
  navigator.push(page, name);
  navigator.resize(kWindow);
  navigator.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigator));
  QTest::qWait(50);
  const QImage image = navigator.grab().toImage();
  EXPECT_EQ(image.size(), kWindow);
  EXPECT_FALSE(isFlat(image)) << name.toStdString();
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  EXPECT_TRUE(
      image.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")));
}

TEST(Screenshots, Splash) {
  shoot(new SplashScreen(std::chrono::hours(1)), QStringLiteral("splash"));
}

TEST(Screenshots, AccessDenied) { shoot(new AccessDeniedPage, QStringLiteral("access_denied")); }

}  // namespace
