/*
 * Checks how the application's root widget reacts to connectivity, lifecycle changes, back keys,
 * start-up and font choices. The root reaches sync, realtime, lock and clock through hooks, and a
 * recorder supplies these, so a test sets the conditions, triggers one event and compares the
 * logged calls. Most tests give the splash an hour's pause so that it cannot be replaced while
 * they run. The font tests work through the shared application state instead, and need the event
 * loop to run before a new choice shows.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "pages/my_app.h"
#include "widgets/navigator.h"

namespace {

// Logs hook calls as text, in the order they come. The closures read these fields through this
// each time they run, so a test can move the clock or set the lock after building the root. For
// the same reason the recorder must outlive the root and must not be moved; the tests declare it
// first.
struct Recorder {
  QStringList calls;
  QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
  bool offline = false;
  bool locked = false;
  std::optional<QString> owner = QStringLiteral("owner-1");

  RootHooks hooks() {
    RootHooks h;
    h.isOfflineMode = [this] { return offline; };
    h.syncOwnerUid = [this] { return owner; };
    h.startSync = [this](const QString& o) { calls << QStringLiteral("sync ") + o; };
    h.startRealtime = [this](const QString& o) { calls << QStringLiteral("realtime ") + o; };
    h.stopRealtime = [this] { calls << QStringLiteral("stop realtime"); };
    h.isLocked = [this] { return locked; };
    h.lockDidEnterBackground = [this] { calls << QStringLiteral("background"); };
    h.lockDidResume = [this] { calls << QStringLiteral("resume"); };
    h.now = [this] { return now; };
    return h;
  }
};

const QStringList kWifi{QStringLiteral("wifi")};

// The first wifi event syncs at t, although a lone none came at the same instant. The events at
// t+5 and t+10 are refused and do not restart the wait: at t+11 the gap counts from t, so 11 > 10
// lets the second sync through. A list that holds none beside a real connection counts as online.
TEST(RootConnectivity, SyncsAtMostOncePerTenSecondsAndNeverForNone) {
  Recorder r;
  MyApp root(r.hooks(), std::chrono::hours(1));
  const QDateTime start = r.now;
  root.onConnectivityChanged({QStringLiteral("none")});
  EXPECT_TRUE(r.calls.isEmpty()) << "only 'none' starts nothing and is not remembered";
  root.onConnectivityChanged(kWifi);  // t
  r.now = start.addSecs(5);
  root.onConnectivityChanged(kWifi);  // t+5: too soon
  r.now = start.addSecs(10);
  root.onConnectivityChanged(kWifi);  // t+10: not strictly more than 10 s
  r.now = start.addSecs(11);
  root.onConnectivityChanged({QStringLiteral("none"), QStringLiteral("ethernet")});  // t+11
  EXPECT_EQ(r.calls, (QStringList{QStringLiteral("sync owner-1"), QStringLiteral("sync owner-1")}));
}

TEST(RootConnectivity, NothingWithoutOwnerOrInOfflineMode) {
  Recorder r;
  MyApp root(r.hooks(), std::chrono::hours(1));
  r.owner.reset();
  root.onConnectivityChanged(kWifi);
  r.owner = QStringLiteral("owner-1");
  r.offline = true;
  root.onConnectivityChanged(kWifi);
  EXPECT_TRUE(r.calls.isEmpty());
}

TEST(RootLifecycle, CallsEachLifecycleStepInItsOrder) {
  const struct {
    AppLifecycleState state;
    bool offline;
    QStringList expected;
  } cases[] = {
      {AppLifecycleState::hidden, false, {QStringLiteral("background")}},
      {AppLifecycleState::paused,
       false,
       {QStringLiteral("background"), QStringLiteral("stop realtime")}},
      {AppLifecycleState::resumed,
       false,
       {QStringLiteral("resume"), QStringLiteral("sync owner-1"),
        QStringLiteral("realtime owner-1")}},
      {AppLifecycleState::inactive, false, {}},
      {AppLifecycleState::detached, false, {QStringLiteral("stop realtime")}},
      // Offline: the lock still hears about the background, nothing else runs.
      {AppLifecycleState::resumed, true, {QStringLiteral("resume")}},
      {AppLifecycleState::hidden, true, {QStringLiteral("background")}},
  };
  // Each case gets a new recorder and root, so neither the log nor the time of an earlier sync
  // carries over.
  for (const auto& c : cases) {
    Recorder r;
    r.offline = c.offline;
    MyApp root(r.hooks(), std::chrono::hours(1));
    root.onLifecycleChanged(c.state);
    EXPECT_EQ(r.calls, c.expected) << int(c.state) << " offline " << c.offline;
  }
}

// The pushed page lies on top of the first route, giving two. Escape and Alt+Left must both leave
// that count alone while locked; after unlocking, one Escape brings it down to one.
TEST(RootBackAction, SwallowedWhileLockedAndPopsOtherwise) {
  Recorder r;
  MyApp root(r.hooks(), std::chrono::hours(1));
  root.resize(800, 600);
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  root.navigator().push(new QLabel(QStringLiteral("sales")));
  ASSERT_EQ(root.navigator().routes().size(), 2);

  r.locked = true;
  QTest::keyClick(&root, Qt::Key_Escape);
  QTest::keyClick(&root, Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(root.navigator().routes().size(), 2);

  r.locked = false;
  QTest::keyClick(&root, Qt::Key_Escape);
  EXPECT_EQ(root.navigator().routes().size(), 1);
}

TEST(RootStart, SplashGivesWayToHomeAfterItsPause) {
  Recorder r;
  MyApp root(r.hooks(), std::chrono::milliseconds(0));
  // The spy has to exist before the signal can fire. Its wait() counts only signals that arrive
  // while it waits, so nothing between show() and wait() may run the event loop, not even a wait
  // for the window to be exposed.
  QSignalSpy shown(&root, &MyApp::homeShown);
  root.resize(800, 600);
  root.show();
  EXPECT_EQ(root.navigator().top()->name(), QStringLiteral("/"));
  ASSERT_TRUE(shown.wait(5000));
  EXPECT_EQ(root.navigator().top()->name(), QStringLiteral("/home"));
  // Home takes the place of the splash, so going back cannot return to it.
  EXPECT_EQ(root.navigator().routes().size(), 1);
}

}  // namespace

#include <QApplication>
#include <QFontInfo>

#include <vector>

#include "state/app_state.h"
#include "state/font_fallbacks.h"
#include "widgets/app_theme.h"

namespace {

TEST(RootFonts, AFontChoiceRestylesAnOpenPage) {
  Recorder r;
  MyApp root(r.hooks(), std::chrono::hours(1));
  auto* page = new QLabel(QStringLiteral("Sales"));
  root.navigator().push(page);
  root.show();
  AppState::instance().fontSettingsNotifier.setValue(
      FontSettings{.english = QStringLiteral("Roboto"), .urdu = QStringLiteral("noto")});
  // The restyle runs from the event loop.
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::font().families(),
            (QStringList{QStringLiteral("Roboto"), QStringLiteral("Noto Sans"),
                         QStringLiteral("Noto Nastaliq Urdu"), QStringLiteral("DejaVu Sans")}));
  EXPECT_EQ(page->font().families().value(0), QStringLiteral("Roboto"));
  // The second choice must replace the first completely: Roboto goes, and with system as the Urdu
  // choice the Nastaliq face leaves the list too.
  AppState::instance().fontSettingsNotifier.setValue(
      FontSettings{.english = QStringLiteral("Lato"), .urdu = QStringLiteral("system")});
  QCoreApplication::processEvents();
  EXPECT_EQ(page->font().families(),
            (QStringList{QStringLiteral("Lato"), QStringLiteral("Noto Sans"),
                         QStringLiteral("DejaVu Sans")}));
  // The state is shared by the whole process, so it is reset for the tests that follow. The checks
  // above are EXPECTs, so a failed one still reaches this line.
  AppState::resetForTests();
}

// Widgets the application's sheet styles take a new font as well, each keeping the size and
// weight its rule gives; so does a window kept hidden for later (a cached page).
TEST(RootFonts, AFontChoiceReachesSheetStyledWidgetsAndKeepsTheirRules) {
  Recorder r;
  MyApp root(r.hooks(), std::chrono::hours(1));
  auto* page = new QWidget;
  auto* bar = new QWidget(page);
  bar->setObjectName(QStringLiteral("appBar"));
  auto* title = new QLabel(QStringLiteral("Sales"), bar);
  title->setObjectName(QStringLiteral("appBarTitle"));
  auto* field = new QLineEdit(page);
  root.navigator().push(page);
  root.show();
  QWidget kept;
  auto* keptField = new QLineEdit(&kept);
  // These widgets are never shown, and Qt normally polishes a widget when it is first shown, so
  // the style is applied by hand.
  kept.ensurePolished();
  keptField->ensurePolished();
  for (const char* family : {"Roboto", "Lato", "Open Sans"}) {
    SCOPED_TRACE(family);
    AppState::instance().fontSettingsNotifier.setValue(
        FontSettings{.english = QString::fromLatin1(family), .urdu = QStringLiteral("system")});
    QCoreApplication::processEvents();
    EXPECT_EQ(field->font().families().value(0), QLatin1String(family));
    EXPECT_EQ(keptField->font().families().value(0), QLatin1String(family));
    EXPECT_EQ(title->font().families().value(0), QLatin1String(family));
    EXPECT_EQ(title->font().pixelSize(), 18);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
  }
  AppState::resetForTests();
}

// A chosen family that is not installed falls to an installed sans-serif, not to a serif, nor
// to the Latin letters of an Urdu face (the default choice: an English family that is not
// installed, then the Nastaliq faces).
TEST(RootFonts, AMissingFamilyFallsToAnInstalledSansSerif) {
  const std::vector<QStringList> urduChoices{{},
                                             FontFallbacks::urduFallback(QStringLiteral("jameel")),
                                             FontFallbacks::urduFallback(QStringLiteral("noto"))};
  for (const QStringList& urdu : urduChoices) {
    QFont font;
    font.setFamilies(AppTheme::fontFamilies(QStringLiteral("No Such Family Here"), urdu));
    // QFont::family() would return the name asked for; QFontInfo gives the family that the system
    // really matched.
    const QString shown = QFontInfo(font).family();
    EXPECT_TRUE(shown == QLatin1String("Noto Sans") || shown == QLatin1String("DejaVu Sans"))
        << shown.toStdString() << " with " << urdu.join(',').toStdString();
  }
  // Noto Sans and DejaVu Sans are also the built-in fallbacks, so choosing them must not list
  // either one twice.
  EXPECT_EQ(AppTheme::fontFamilies(QStringLiteral("Noto Sans"), {QStringLiteral("DejaVu Sans")}),
            (QStringList{QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")}));
}

}  // namespace
