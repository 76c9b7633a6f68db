/*
 * Drives a Navigator with plain labels as pages and checks the list of routes it keeps: what hides
 * what, when a route finishes and with which value, and when going back is refused. Each navigator
 * test builds its own navigator, shows it, and reads the outcome from routes(), top() and the
 * finished signal. The signal is connected before the call that ends the route, since a later
 * connection would miss it. The closing test is separate and pins the window width thresholds with
 * the padding and spacing that go with them.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "widgets/navigator.h"

namespace {

QWidget* page(const QString& text) { return new QLabel(text); }

TEST(NavigatorRoutes, PagesHideWhatIsBelowAndDialogsDoNot) {
  Navigator navigator;
  navigator.resize(800, 600);
  // A child widget counts as visible only while its window is shown, so without this call the
  // checks for a visible route would fail.
  navigator.show();
  Route* home = navigator.push(page(QStringLiteral("home")), QStringLiteral("/home"));
  Route* sales = navigator.push(page(QStringLiteral("sales")));
  EXPECT_FALSE(home->isVisible());
  EXPECT_TRUE(sales->isVisible());

  Route* dialog = navigator.pushDialog(page(QStringLiteral("card")));
  EXPECT_TRUE(sales->isVisible()) << "a dialog leaves the page under it on screen";
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(navigator.top(), dialog);
}

TEST(NavigatorRoutes, PopFinishesWithTheResultAndKeepsTheLastRoute) {
  Navigator navigator;
  navigator.show();
  navigator.push(page(QStringLiteral("home")));
  Route* second = navigator.push(page(QStringLiteral("second")));
  QVariant result;
  int finishedCount = 0;
  QObject::connect(second, &Route::finished, [&](const QVariant& value) {
    result = value;
    ++finishedCount;
  });
  // The value given to maybePop() comes out as the argument of finished; the counter shows that it
  // is emitted once, not again during cleanup of the route.
  EXPECT_TRUE(navigator.maybePop(QStringLiteral("logout")));
  EXPECT_EQ(result.toString(), QStringLiteral("logout"));
  EXPECT_EQ(finishedCount, 1);
  EXPECT_FALSE(navigator.maybePop()) << "the first page is never popped by a back action";
  EXPECT_EQ(navigator.routes().size(), 1);
}

TEST(NavigatorRoutes, ReplaceAndRemoveFinishTheOldRouteWithoutResult) {
  Navigator navigator;
  navigator.show();
  Route* splash = navigator.push(page(QStringLiteral("splash")), QStringLiteral("/"));
  Route* dialog = navigator.pushDialog(page(QStringLiteral("dialog")));
  Route* lock = navigator.push(page(QStringLiteral("lock")), QStringLiteral("_app_lock"));
  bool dialogFinished = false;
  QObject::connect(dialog, &Route::finished, [&](const QVariant& v) {
    dialogFinished = true;
    // An invalid QVariant means no result at all, which differs from a valid but empty value.
    EXPECT_FALSE(v.isValid());
  });
  // Removing a route from the middle leaves the others in order.
  navigator.remove(dialog);
  EXPECT_TRUE(dialogFinished);
  // An assertion, not an expectation, because the two lines after it index into the list.
  ASSERT_EQ(navigator.routes().size(), 2);
  EXPECT_EQ(navigator.routes()[0], splash);
  EXPECT_EQ(navigator.routes()[1], lock);

  // With the lock gone the splash is on top, so replace() swaps out the splash and home is the one
  // route left.
  navigator.remove(lock);
  Route* home = navigator.replace(page(QStringLiteral("home")), QStringLiteral("/home"));
  ASSERT_EQ(navigator.routes().size(), 1);
  EXPECT_EQ(navigator.top(), home);
  EXPECT_EQ(home->name(), QStringLiteral("/home"));
}

TEST(NavigatorRoutes, PushAsOnlyRouteFinishesEveryOtherRoute) {
  Navigator navigator;
  navigator.show();
  // A braced list is evaluated left to right, so the routes stack up as home, settings, dialog,
  // login.
  QList<Route*> old{navigator.push(page(QStringLiteral("home"))),
                    navigator.push(page(QStringLiteral("settings"))),
                    navigator.pushDialog(page(QStringLiteral("dialog"))),
                    navigator.push(page(QStringLiteral("login")))};
  int finished = 0;
  for (Route* route : old) {
    QObject::connect(route, &Route::finished, [&](const QVariant& v) {
      ++finished;
      EXPECT_FALSE(v.isValid());
    });
  }
  Route* home =
      navigator.pushAsOnlyRoute(page(QStringLiteral("fresh home")), QStringLiteral("/home"));
  // All four finish, the dialog and the former top route included.
  EXPECT_EQ(finished, 4);
  ASSERT_EQ(navigator.routes().size(), 1);
  EXPECT_EQ(navigator.top(), home);
  EXPECT_TRUE(home->isVisible());
  EXPECT_FALSE(navigator.maybePop()) << "nothing is left to go back to";
}

TEST(NavigatorRoutes, NamedAccessDeniedRouteShowsItsPageAndGoBackPops) {
  Navigator navigator;
  navigator.show();
  navigator.push(page(QStringLiteral("home")));
  // A known name gives a route; an unknown one gives null, as the last check shows.
  Route* denied = navigator.pushNamed(QStringLiteral("/access-denied"));
  ASSERT_NE(denied, nullptr);
  QStringList texts;
  for (QLabel* label : denied->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("Access Denied")));
  EXPECT_TRUE(
      texts.contains(QStringLiteral("You do not have permission to access this resource.")));
  EXPECT_TRUE(texts.contains(
      QStringLiteral("Contact your administrator if you believe this is an error.")));
  QPushButton* back = nullptr;
  for (QPushButton* button : denied->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("Go Back")) back = button;
  }
  ASSERT_NE(back, nullptr);
  back->click();
  // Two routes were open, and the click takes off the denied one, leaving home.
  EXPECT_EQ(navigator.routes().size(), 1);
  EXPECT_EQ(navigator.pushNamed(QStringLiteral("/nowhere")), nullptr);
}

}  // namespace

#include "widgets/breakpoints.h"

namespace {

// The rows sit on both sides of a step: 499 is not tablet but 500 is, 700 is not wide but 701 is,
// and at 1200 desktop takes over from tablet. Padding goes from 16 to 32 by 800 and to 48 at 1100.
TEST(WidthThresholds, BreakpointsAndSpacingTable) {
  const struct {
    int width;
    bool desktop, tablet, wide;
    int padding, spacing;
  } cases[] = {
      {499, false, false, false, 16, 12}, {500, false, true, false, 16, 12},
      {700, false, true, false, 16, 12},  {701, false, true, true, 16, 12},
      {800, false, true, true, 32, 16},   {1099, false, true, true, 32, 16},
      {1100, false, true, true, 48, 24},  {1199, false, true, true, 48, 24},
      {1200, true, false, true, 48, 24},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Breakpoints::isDesktopWidth(c.width), c.desktop) << c.width;
    EXPECT_EQ(Breakpoints::isTabletWidth(c.width), c.tablet) << c.width;
    EXPECT_EQ(Breakpoints::isWideWidth(c.width), c.wide) << c.width;
    EXPECT_EQ(ResponsiveSpacing::pagePaddingFor(c.width), c.padding) << c.width;
    EXPECT_EQ(ResponsiveSpacing::cardSpacingFor(c.width), c.spacing) << c.width;
  }
}

}  // namespace
