/*
 * Tests small shared widgets: the message bar, the stamp picture, the permission gates and guard,
 * the review buttons, and where a pop-up is placed. The message bar and the permission state are
 * shared by the whole process, so the Gates fixture resets the permission service around its tests
 * and the failing-action test closes the bar it caused. Gate and guard tests change the state with
 * publish() and then read what the widget shows. Results that arrive later are awaited with a time
 * limit.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "access_control/application/permission_service.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "access_control/presentation/widgets/review_controls.h"
#include "core/errors.h"
#include "widgets/popup_placement.h"
#include "widgets/snack_bar_helper.h"
#include "widgets/stamp_image.h"

namespace {

// Gives an empty string when no bar is up, so a comparison fails cleanly instead of reading
// through null.
QString barText() {
  QWidget* bar = SnackBarHelper::current();
  if (!bar) return {};
  return bar->findChild<QLabel*>()->text();
}

TEST(SnackBars, ANewBarReplacesTheOldOneAndKeepsItsFullDuration) {
  QMainWindow window;
  window.resize(800, 600);
  window.show();
  SnackBarHelper::show(
      &window, {.text = QStringLiteral("first"), .duration = std::chrono::milliseconds(150)});
  // A QPointer turns null if the bar is deleted, so the check below can accept an old bar that is
  // either deleted or just hidden.
  QPointer<QWidget> first = SnackBarHelper::current();
  QTest::qWait(100);
  SnackBarHelper::show(
      &window, {.text = QStringLiteral("second"), .duration = std::chrono::milliseconds(300)});
  EXPECT_TRUE(first.isNull() || !first->isVisible());
  // About 250 ms have passed since the first bar, which was due to end at 150, while the second
  // runs until about 400. If the first bar's timer closed whatever bar is current, the second
  // would be gone here.
  QTest::qWait(150);  // past the first bar's end
  EXPECT_EQ(barText(), QStringLiteral("second"));
  const QRect geometry = SnackBarHelper::current()->geometry();
  EXPECT_EQ(geometry.left(), 16);
  // QRect edges are inclusive: in a window 800 wide, a 16 pixel margin puts the last column at 800
  // - 16 - 1 = 783.
  EXPECT_EQ(geometry.right(), window.width() - 16 - 1);
  EXPECT_EQ(geometry.bottom(), window.height() - 16 - 1);
  EXPECT_TRUE(QTest::qWaitFor([] { return SnackBarHelper::current() == nullptr; }, 2000));
}

TEST(SnackBars, ABarWithAnActionStillGoesAfterItsDuration) {
  QMainWindow window;
  window.show();
  int undone = 0;
  SnackBarHelper::show(&window, {.text = QStringLiteral("Deleted"),
                                 .actionLabel = QStringLiteral("Undo"),
                                 .onAction = [&] { ++undone; },
                                 .duration = std::chrono::milliseconds(100)});
  ASSERT_NE(SnackBarHelper::current(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([] { return SnackBarHelper::current() == nullptr; }, 2000));

  SnackBarHelper::show(&window, {.text = QStringLiteral("Deleted"),
                                 .actionLabel = QStringLiteral("Undo"),
                                 .onAction = [&] { ++undone; }});
  SnackBarHelper::current()->findChild<QPushButton*>()->click();
  // One count in total: the click ran the action, and the earlier bar that timed out did not.
  EXPECT_EQ(undone, 1);
  EXPECT_EQ(SnackBarHelper::current(), nullptr);
}

TEST(SnackBars, NoMainWindowDropsTheMessage) {
  QWidget loose;
  // A bar is placed in a main window; a widget outside one, or a null widget, leaves nowhere to
  // show it.
  SnackBarHelper::show(&loose, {.text = QStringLiteral("lost")});
  EXPECT_EQ(SnackBarHelper::current(), nullptr);
  SnackBarHelper::show(nullptr, {.text = QStringLiteral("lost")});
  EXPECT_EQ(SnackBarHelper::current(), nullptr);
}

// Encodes a real 4×4 picture in memory, so the accepted case needs neither a file nor a network.
QString pngDataUrl() {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

TEST(StampImageSources, DataUrlsBlankAndRefusedAddresses) {
  StampImage::setBackendEndpointForTests(QUrl(QStringLiteral("https://api.example.com")));
  const auto fallback = [] { return new QLabel(QStringLiteral("no stamp")); };
  const struct {
    QString source;
    StampImage::Showing showing;
  } cases[] = {
      {pngDataUrl(), StampImage::Showing::picture},
      {QStringLiteral("data:image/png;base64,"), StampImage::Showing::fallback},
      {QStringLiteral("data:image/png;base64,@@not base64@@"), StampImage::Showing::fallback},
      {QStringLiteral("data:,") + QString::fromLatin1(QByteArray("plain text").toBase64()),
       StampImage::Showing::fallback},
      {QStringLiteral("http://evil.example.net/a.png"), StampImage::Showing::fallback},
      {QStringLiteral("assets/stamp.png"), StampImage::Showing::fallback},
  };
  for (const auto& c : cases) {
    StampImage image(c.source, 85, 85, StampImage::Fit::cover, fallback);
    // Read straight after construction, so the choice for these sources must be made without
    // waiting for the event loop.
    EXPECT_EQ(image.showing(), c.showing) << c.source.left(40).toStdString();
    // The fallback takes the same 85×85 as the picture would, so the layout around it does not
    // change.
    EXPECT_EQ(image.size(), QSize(85, 85));
  }
  // Spaces alone count as blank, which differs from a bad source: no fallback is built and no room
  // is taken.
  StampImage blank(QStringLiteral("   "), 85, 85, StampImage::Fit::cover, fallback);
  EXPECT_EQ(blank.showing(), StampImage::Showing::nothing);
  EXPECT_EQ(blank.size(), QSize(0, 0));
  EXPECT_EQ(blank.findChild<QLabel*>(), nullptr) << "a blank source shows no fallback";
}

class Gates : public ::testing::Test {
 protected:
  void SetUp() override { PermissionService::resetForTests(); }
  void TearDown() override { PermissionService::resetForTests(); }
  void publish(PermissionState state) {
    PermissionService::instance().stateNotifier().setValue(std::move(state));
  }
  static PermissionState holding(const QStringList& names) {
    return PermissionState::authenticated(QStringLiteral("u1"), PermissionSet(names), {}, 1);
  }
};

// The three gates are built once and the state is changed under them, so each later check also
// proves that an existing gate updates itself.
TEST_F(Gates, FollowTheStateAndShowNothingWhileLoading) {
  using Pick = PermissionGateBase::Pick;
  publish(PermissionState::loading(QStringLiteral("u1"), {}, {}));
  PermissionGate single(QStringLiteral("customers.update"), new QLabel, new QLabel);
  AnyPermissionGate anyEmpty({}, new QLabel, new QLabel);
  AllPermissionsGate all({QStringLiteral("a"), QStringLiteral("b")}, new QLabel);
  EXPECT_EQ(single.shown(), Pick::nothing) << "loading shows neither child nor fallback";
  EXPECT_EQ(anyEmpty.shown(), Pick::nothing);

  publish(holding({QStringLiteral("customers.update"), QStringLiteral("a")}));
  EXPECT_EQ(single.shown(), Pick::child);
  EXPECT_EQ(anyEmpty.shown(), Pick::fallback) << "an empty list grants nothing";
  // Only one of its two permissions is held, and this gate was given no fallback, so nothing
  // shows.
  EXPECT_EQ(all.shown(), Pick::nothing);

  publish(holding({QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(single.shown(), Pick::fallback);
  EXPECT_EQ(all.shown(), Pick::child);
}

// The name is taken by value because a coroutine copies its parameters into its own frame, where a
// reference could outlive the caller's temporary string.
QCoro::Task<> record(QStringList* calls, QString name) {
  calls->append(name);
  co_return;
}

// The co_return is never reached, but it makes this a coroutine: the exception is then kept in the
// task and thrown to whoever awaits it, not to the code that calls the function.
QCoro::Task<> failing() {
  throw StateError(QStringLiteral("Permission denied: sales.delete"));
  co_return;
}

TEST(ReviewControlsTest, OwnerButtonsRunTheirActionsAndShowErrors) {
  QStringList calls;
  // Status 0 has nothing to review, so the controls hold no buttons and take no space.
  ReviewControls none(
      0, [&] { return record(&calls, "confirm"); }, [&] { return record(&calls, "restore"); });
  EXPECT_EQ(none.size(), QSize(0, 0));
  EXPECT_TRUE(none.findChildren<QToolButton*>().isEmpty());

  ReviewControls edit(
      2, [&] { return record(&calls, "confirm"); }, [&] { return record(&calls, "restore"); });
  const auto buttons = edit.findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("Confirm edit"));
  EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("Revert edit"));
  buttons[1]->click();  // no revert action given: restore runs
  buttons[0]->click();
  // The order follows the clicks, not the order of the buttons. The recording tasks never suspend,
  // so no waiting is needed before this check.
  EXPECT_EQ(calls, (QStringList{QStringLiteral("restore"), QStringLiteral("confirm")}));

  QMainWindow window;
  auto* failingControls = new ReviewControls(
      1, [] { return failing(); }, [] { return failing(); });
  // The window takes ownership of the controls, and it also gives the error bar a main window to
  // appear in.
  window.setCentralWidget(failingControls);
  window.show();
  EXPECT_EQ(failingControls->findChildren<QToolButton*>()[1]->toolTip(), QStringLiteral("Restore"));
  failingControls->findChildren<QToolButton*>()[0]->click();
  EXPECT_TRUE(QTest::qWaitFor([] { return SnackBarHelper::current() != nullptr; }, 2000));
  // The text of the thrown error, with its permission name, is replaced by wording meant for the
  // user.
  EXPECT_EQ(barText(),
            QStringLiteral("You do not have permission to do this. Ask the owner for access."));
  // The bar would otherwise stay current for the tests that follow.
  SnackBarHelper::close();
}

// Which colour the drawn pixels of an icon are: "green", "blue" or "other" (black, yellow,
// or nothing drawn).
QString inkOf(const QIcon& icon) {
  const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  int green = 0, blue = 0, other = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Skips the background and the faint, smoothed edges of the drawing.
      if (c.alpha() < 128) continue;
      // The margins keep greys and mixed colours out: (50, 160, 70) counts as green since 160
      // exceeds both 90 and 110, and (30, 120, 220) as blue since 220 exceeds both 90 and 140.
      if (c.green() > c.red() + 40 && c.green() > c.blue() + 40) {
        ++green;
      } else if (c.blue() > c.red() + 60 && c.blue() > c.green() + 20) {
        ++blue;
      } else {
        ++other;
      }
    }
  }
  // The winner needs more than 20 pixels and more than four times all the rest: 100 green pixels
  // allow 24 others, but not 25.
  if (green > 20 && green > 4 * (blue + other)) return QStringLiteral("green");
  if (blue > 20 && blue > 4 * (green + other)) return QStringLiteral("blue");
  return QStringLiteral("other");
}

// Confirm is green and restore or revert blue whatever the icon theme draws.
TEST(ReviewControlsTest, ConfirmIsGreenAndRestoreOrRevertBlue) {
  for (const int status : {1, 2}) {
    SCOPED_TRACE(status);
    QStringList calls;
    ReviewControls controls(
        status, [&] { return record(&calls, "confirm"); },
        [&] { return record(&calls, "restore"); });
    const auto buttons = controls.findChildren<QToolButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(inkOf(buttons[0]->icon()), QStringLiteral("green")) << "confirm";
    EXPECT_EQ(inkOf(buttons[1]->icon()), QStringLiteral("blue")) << "restore or revert";
  }
}

TEST(ReviewControlsTest, TintByStatus) {
  EXPECT_FALSE(reviewTint(0));
  EXPECT_FALSE(reviewTint(3));
  ASSERT_TRUE(reviewTint(1));
  EXPECT_EQ(reviewTint(1)->red(), 255);
  // A tolerance is needed because alpha may be stored in steps of 1/255: 0.06 becomes 15/255,
  // about 0.0588.
  EXPECT_NEAR(reviewTint(1)->alphaF(), 0.06, 0.005);
  ASSERT_TRUE(reviewTint(2));
  EXPECT_NEAR(reviewTint(2)->alphaF(), 0.07, 0.005);
  EXPECT_EQ(reviewTint(2)->green(), 165);
}

}  // namespace

#include "access_control/presentation/guards/permission_guard.h"

namespace {

// Either of the guard's two permissions is enough: the first case holds only devices.view and
// still gets the page.
TEST_F(Gates, GuardShowsProgressThenThePageOrAccessDenied) {
  const struct {
    QStringList held;
    PermissionGuard::Showing expected;
  } cases[] = {
      {{QStringLiteral("devices.view")}, PermissionGuard::Showing::child},
      {{QStringLiteral("sales.view")}, PermissionGuard::Showing::denied},
  };
  for (const auto& c : cases) {
    publish(holding(c.held));
    PermissionGuard guard({QStringLiteral("devices.view"), QStringLiteral("devices.manage")},
                          new QLabel(QStringLiteral("devices")));
    QSignalSpy done(&guard, &PermissionGuard::reloadDone);
    // The spy is attached after the guard is built, so a reload that has already ended would never
    // reach it; waiting only while progress shows avoids a false timeout.
    if (guard.showing() == PermissionGuard::Showing::progress) {
      ASSERT_TRUE(done.wait(5000));
    }
    EXPECT_EQ(guard.showing(), c.expected);
    // The guard follows later permission changes.
    publish(holding({QStringLiteral("devices.manage")}));
    // In the second case this turns a denied page into the real one; in the first the page stays
    // although the permission that opened it was swapped for the other.
    EXPECT_EQ(guard.showing(), PermissionGuard::Showing::child);
  }
}

}  // namespace

// A pop-up asked for near the window's edge opens toward the inside, by no more than it must.
TEST(PopupPlacement, APopUpStaysInsideTheWindow) {
  const QRect window(100, 50, 1280, 800);  // right edge x 1379, bottom y 849
  const QSize menu(220, 130);
  const struct {
    const char* where;
    QPoint at;
    QPoint expected;
  } cases[] = {
      {"room enough", {600, 300}, {600, 300}},
      {"the right edge", {1350, 300}, {1379 + 1 - 220, 300}},
      {"the bottom right", {1350, 800}, {1160, 849 + 1 - 130}},
      {"left of the window", {20, 10}, {100, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    // At x 1350 a menu 220 wide would run to 1569, so it moves left to 1160 and its last column is
    // 1379, the window's own. Each axis is handled separately: near the right edge alone, y stays
    // at 300.
    const QPoint placed = PopupPlacement::inside(window, c.at, menu);
    EXPECT_EQ(placed, c.expected);
    EXPECT_TRUE(window.contains(QRect(placed, menu)));
  }
  // Larger than the window: its top-left corner shows.
  EXPECT_EQ(PopupPlacement::inside(QRect(0, 0, 200, 100), {150, 80}, menu), QPoint(0, 0));
}
