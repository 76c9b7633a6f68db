// Combo boxes under the program's theme (the test main applies it): the wheel over one without
// the focus scrolls the page, and the open list shows its current entry readable.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/QTest>

namespace {

// True when the combo box took the turn; an ignored one goes on to the parents (Qt passes a
// real wheel event up until one accepts it), and so to the scroll area.
bool turnWheel(QWidget* target) {
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &wheel);
  return wheel.isAccepted();
}

TEST(ComboWheel, AnUnfocusedComboLetsThePageScrollAndAFocusedOneChanges) {
  QScrollArea area;
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  // Another field holds the focus, as on a form where the pointer only passes the combo box.
  auto* field = new QLineEdit;
  column->addWidget(field);
  column->addSpacing(600);
  auto* combo = new QComboBox;
  combo->addItems(
      {QStringLiteral("Never"), QStringLiteral("1 minute"), QStringLiteral("5 minutes")});
  column->addWidget(combo);
  column->addSpacing(1200);
  area.setWidget(page);
  area.resize(320, 400);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  area.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
  field->setFocus();
  area.verticalScrollBar()->setValue(400);
  QApplication::processEvents();
  ASSERT_TRUE(combo->isVisible());
  ASSERT_FALSE(combo->hasFocus());

  EXPECT_FALSE(turnWheel(combo)) << "the turn goes on to the page";
  EXPECT_EQ(combo->currentIndex(), 0) << "the setting stays as it was";
  EXPECT_NE(combo->focusPolicy(), Qt::WheelFocus) << "the wheel does not give it the focus";

  combo->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(combo->hasFocus());
  EXPECT_TRUE(turnWheel(combo));
  EXPECT_EQ(combo->currentIndex(), 1);
}

// The highlighted entry of an open list keeps its text: the row is not one flat colour.
TEST(ComboPopup, TheCurrentEntryStaysReadable) {
  QWidget page;
  auto* column = new QVBoxLayout(&page);
  auto* combo = new QComboBox;
  combo->addItems(
      {QStringLiteral("Never"), QStringLiteral("1 minute"), QStringLiteral("5 minutes")});
  combo->setCurrentIndex(1);
  column->addWidget(combo);
  page.resize(320, 240);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  combo->showPopup();
  QAbstractItemView* list = combo->view();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 2000));
  QTest::qWait(50);
  const QImage popup = list->window()->grab().toImage();
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  popup.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/combo_popup.png"));
  const QRect row = list->visualRect(combo->model()->index(1, 0));
  const QImage current = list->viewport()->grab(row).toImage();
  QSet<QRgb> colours;
  for (int y = 0; y < current.height(); ++y) {
    for (int x = 0; x < current.width(); ++x) colours.insert(current.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 3) << "the highlighted row shows its text";
  combo->hidePopup();
}

}  // namespace
