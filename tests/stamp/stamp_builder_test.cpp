// The stamp designer on screen: a panel on wide windows and a page on narrow ones, the form's
// edits redrawing the preview and thumbnails, when leaving asks first, and screenshots.
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>

#include "stamp/stamp_builder_fixture.h"
#include "support/image_checks.h"
#include "widgets/share_service.h"

namespace {

// Works the designer as a user would, through keys, clicks and window widths, and compares the
// form, the design and the pictures after each step. A test sets the window width if it needs
// another, opens the designer from the home screen, fetches the body now shown and acts on it.
// Closing goes through the discard question once the design has changed, and the outcome then
// reports done without a picture. Each opening has its own body, so a body pointer is good only
// until its designer closes. The checkerboard painter is tested by itself, without a window.
class StampBuilderOpenTest : public StampBuilderTest {};

TEST(CheckerPainter, ShadesElevenPixelCellsWhereColumnAndRowAddUpEven) {
  QImage image(40, 30, QImage::Format_RGB32);
  // Red is neither of the two shades, so a checked pixel that the painter left alone fails.
  image.fill(Qt::red);
  {
    // The inner scope ends the painter before the pixels are read.
    QPainter painter(&image);
    CheckerPainter().paint(painter, QSizeF(image.size()));
  }
  const QRgb shade = 0xFFE8E8E8;
  const QRgb white = 0xFFFFFFFF;
  // A cell index is the coordinate divided by 11, rounded down. (10, 10) is still in cell (0, 0),
  // while (39, 29) falls in column 3, row 2, a cell cut off by the image edge; 3 + 2 is odd, so it
  // is white.
  const struct {
    QPoint at;
    QRgb colour;
  } cases[] = {{{0, 0}, shade},   {{10, 10}, shade}, {{11, 0}, white},  {{0, 11}, white},
               {{11, 11}, shade}, {{22, 0}, shade},  {{33, 22}, white}, {{39, 29}, white}};
  for (const auto& c : cases) {
    EXPECT_EQ(image.pixel(c.at), c.colour) << c.at.x() << "," << c.at.y();
  }
  // The painter has no settings that could differ, so a new one never calls for a repaint.
  EXPECT_FALSE(CheckerPainter().shouldRepaint(CheckerPainter()));
}

TEST_F(StampBuilderOpenTest, WideWindowsGetTheSidePanelAndNarrowOnesThePage) {
  // 1100 and 1099 are the two sides of the threshold. 2000 would halve to 1000 but is capped at
  // 760. The sheet width is read only for panels.
  const struct {
    int width;
    bool panel;
    int sheetWidth;
  } cases[] = {{1100, true, 550}, {2000, true, 760}, {1099, false, 0}, {420, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // The width is set before opening, so the choice between panel and page is made for it.
    resize(c.width);
    const auto outcome = openFromHome();
    Route* route = navigator_->top();
    ASSERT_EQ(route->name(), QStringLiteral("stamp_builder"));
    StampBuilderBody* body = shownBody();
    ASSERT_NE(body, nullptr);
    if (c.panel) {
      EXPECT_EQ(route->kind(), Route::Kind::overlay);
      auto* panel = qobject_cast<StampBuilderPanel*>(route->content());
      ASSERT_NE(panel, nullptr);
      EXPECT_EQ(panel->sheet()->width(), c.sheetWidth);
      // QRect::right() is the last column inside the rectangle, hence the minus one: at 1100 the
      // sheet covers columns 550 to 1099.
      EXPECT_EQ(panel->sheet()->geometry().right(), c.width - 1) << "against the right edge";
      EXPECT_EQ(panel->sheet()->height(), navigator_->height());
      EXPECT_TRUE(home_->isVisible()) << "the screen stays under the panel";
      ASSERT_NE(body->closeButton(), nullptr);
      EXPECT_EQ(body->closeButton()->toolTip(), QStringLiteral("Close"));
    } else {
      EXPECT_EQ(route->kind(), Route::Kind::page);
      ASSERT_NE(qobject_cast<StampBuilderPage*>(route->content()), nullptr);
      EXPECT_EQ(route->findChild<QLabel*>(QStringLiteral("appBarTitle"))->text(),
                QStringLiteral("Create Stamp"));
      EXPECT_EQ(body->closeButton(), nullptr) << "the page has its own back button";
    }
    EXPECT_EQ(body->design().topText, QStringLiteral("Ali Traders"));
    EXPECT_TRUE(body->hasFocus()) << "Escape works at once";

    // Opened and left at once: nothing is asked and nothing comes back.
    QTest::keyClick(body, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(question().isEmpty());
    ASSERT_TRUE(waitFor([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->png.has_value());
    // Back on the home screen, which the next round needs as its starting point.
    EXPECT_EQ(navigator_->top()->content(), home_);
  }
}

TEST_F(StampBuilderOpenTest, TheDesignIsDirtyOnlyWhileItDiffersFromTheStart) {
  resize(420);
  openFromHome();
  StampBuilderBody* body = shownBody();
  ASSERT_NE(body, nullptr);
  QLineEdit* center = body->centerField();
  EXPECT_TRUE(center->text().isEmpty());
  EXPECT_EQ(body->topField()->text(), QStringLiteral("Ali Traders"));

  type(center, QStringLiteral("Paid"));
  EXPECT_EQ(body->design().centerText, QStringLiteral("Paid"));
  EXPECT_TRUE(body->isDirty());
  // One Backspace for each letter of "Paid". Dirty compares the design with the starting one and
  // is no record of edits, so undoing by hand makes it clean again.
  for (int i = 0; i < 4; ++i) QTest::keyClick(center, Qt::Key_Backspace);
  EXPECT_FALSE(body->isDirty()) << "typed and deleted again";

  // Changes text, template, ink and stars together, so the reset has to restore every kind of
  // control.
  type(body->bottomField(), QStringLiteral("Lahore"));
  click(body->templateTiles()[2]);
  click(body->inkSwatches()[0]);
  body->starsSwitch()->click();
  ASSERT_TRUE(body->isDirty());
  click(body->resetButton());
  EXPECT_FALSE(body->isDirty()) << "a reset form is the starting design";
  EXPECT_EQ(body->design(), body->initialDesign());
  // The design could be right while a control still shows the old value, so the widgets are
  // checked as well.
  EXPECT_EQ(body->bottomField()->text(), QString());
  EXPECT_EQ(body->topField()->text(), QStringLiteral("Ali Traders"));
  EXPECT_TRUE(body->starsSwitch()->isChecked());
  EXPECT_TRUE(body->templateTiles()[0]->isSelected());
  EXPECT_TRUE(body->inkSwatches()[2]->isSelected()) << "blue";

  // A quick word replaces whatever the centre held.
  type(center, QStringLiteral("XYZ"));
  QPushButton* received = nullptr;
  for (QPushButton* chip : body->quickWordChips()) {
    if (chip->text() == QStringLiteral("RECEIVED")) received = chip;
  }
  click(received);
  EXPECT_EQ(center->text(), QStringLiteral("RECEIVED"));
  EXPECT_EQ(body->design().centerText, QStringLiteral("RECEIVED"));

  // The 25th character is refused, in every text field.
  for (QLineEdit* field : {body->topField(), body->subField()}) {
    // Emptied first, since the limit counts what the field already holds. Of the 26 letters typed,
    // the first 24 stay, and Y and Z are dropped.
    field->clear();
    type(field, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    EXPECT_EQ(field->text(), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX"));
  }
  EXPECT_EQ(body->design().topText, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX"));
  EXPECT_EQ(body->design().subText, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX"));
}

TEST_F(StampBuilderOpenTest, EveryEditRedrawsThePreviewAndTheThumbnails) {
  openFromHome();
  StampBuilderBody* body = shownBody();
  ASSERT_NE(body, nullptr);
  // Run after each edit. Every thumbnail must show the current design with only the template
  // swapped for its own, so texts, ink and switches have to reach all the tiles and not just the
  // selected one.
  auto expectPicturesFollow = [body](const char* step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(body->preview()->painter().design(), body->design());
    for (StampTemplateTile* tile : body->templateTiles()) {
      EXPECT_EQ(tile->painter().design(),
                body->design().copyWith({.stampTemplate = tile->stampTemplate()}));
      EXPECT_EQ(tile->isSelected(), tile->stampTemplate() == body->design().stampTemplate);
    }
    for (InkSwatch* swatch : body->inkSwatches()) {
      EXPECT_EQ(swatch->isSelected(), swatch->color() == body->design().color);
    }
  };
  expectPicturesFollow("opened");
  type(body->centerField(), QStringLiteral("Approved"));
  expectPicturesFollow("centre text");
  click(body->templateTiles()[3]);
  EXPECT_EQ(body->design().stampTemplate, StampTemplate::diagonalBanner);
  expectPicturesFollow("template");
  click(body->inkSwatches()[4]);
  EXPECT_EQ(body->design().color, StampColor::gold);
  expectPicturesFollow("ink");
  // The starting design is distressed, so one click turns it off.
  body->distressedSwitch()->click();
  EXPECT_FALSE(body->design().distressed);
  expectPicturesFollow("distress off");

  // This order is what the tests' swatch indexes rely on: 0 is red, 2 blue and 4 gold.
  QStringList tips;
  for (InkSwatch* swatch : body->inkSwatches()) tips << swatch->toolTip();
  EXPECT_EQ(tips, (QStringList{"Red", "Black", "Blue", "Green", "Gold"}));
  EXPECT_EQ(body->preview()->size(), QSize(220, 220));
}

TEST_F(StampBuilderOpenTest, LeavingAChangedDesignAsksFirstFromEveryClosePath) {
  auto outcome = openFromHome();
  StampBuilderBody* body = shownBody();
  ASSERT_NE(body, nullptr);
  auto* panel = qobject_cast<StampBuilderPanel*>(navigator_->top()->content());
  ASSERT_NE(panel, nullptr);
  type(body->centerField(), QStringLiteral("Paid"));

  const QString asked = QStringLiteral("Discard stamp? / Your stamp design will be lost.");
  // Each way out asks, and "Keep editing" stays.
  const std::function<void()> ways[] = {
      [&] { QTest::keyClick(body, Qt::Key_Escape); },
      [&] { click(body->cancelButton()); },
      [&] { click(body->closeButton()); },
      [&] { QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(40, 300)); },
      [&] { navigator_->maybePop(); },
  };
  // Every round needs the same body and panel alive, which holds because "Keep editing" closes
  // only the question. The pointer comparison below confirms that the body was not rebuilt.
  for (const auto& way : ways) {
    way();
    settle();
    ASSERT_EQ(question(), asked);
    click(dialogButton(QStringLiteral("Keep editing")));
    EXPECT_FALSE(outcome->done);
    EXPECT_EQ(shownBody(), body);
    EXPECT_EQ(body->design().centerText, QStringLiteral("Paid"));
  }
  // A click on the sheet itself is no close request.
  QTest::mouseClick(panel->sheet(), Qt::LeftButton, {}, QPoint(panel->sheet()->width() / 2, 200));
  settle();
  EXPECT_TRUE(question().isEmpty());

  click(body->cancelButton());
  ASSERT_EQ(question(), asked);
  click(dialogButton(QStringLiteral("Discard")));
  EXPECT_TRUE(question().isEmpty());
  ASSERT_TRUE(waitFor([&] { return outcome->done; }));
  EXPECT_FALSE(outcome->png.has_value());
  EXPECT_EQ(navigator_->top()->content(), home_);
}

// Renders the window at one pixel per point, so the expected size does not depend on the screen's
// scale. The picture is checked for its size and for not being flat, then written out for a person
// to look at; it is not compared with a stored one.
void saveShot(QWidget* window, const QString& name, QSize size) {
  const QImage shot = ShareService::renderAtOnePixelPerPoint(window);
  EXPECT_EQ(shot.size(), size);
  EXPECT_FALSE(isFlat(shot));
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  // The directory macro has to be a string literal, as it is joined with the slash at compile
  // time.
  EXPECT_TRUE(shot.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/") + name + ".png"));
}

TEST_F(StampBuilderOpenTest, ScreenshotsOfThePanelThePageAndAnUrduTopText) {
  home_->setAlignment(Qt::AlignCenter);
  openFromHome();
  StampBuilderBody* body = shownBody();
  ASSERT_NE(body, nullptr);
  type(body->centerField(), QStringLiteral("Paid"));
  type(body->bottomField(), QStringLiteral("Lahore"));
  type(body->subField(), QStringLiteral("14 Dec 2026"));
  saveShot(window_.get(), QStringLiteral("stamp_builder_panel_1280"), QSize(1280, 800));
  // The design has changed, so Cancel opens the question and Discard has to answer it before the
  // next opening.
  click(body->cancelButton());
  click(dialogButton(QStringLiteral("Discard")));

  resize(420);
  openFromHome();
  // The earlier body went with its designer, so the pointer is fetched again after each opening.
  body = shownBody();
  ASSERT_NE(body, nullptr);
  // Picking another template is a change too, so this designer also asks when it is cancelled.
  click(body->templateTiles()[2]);
  saveShot(window_.get(), QStringLiteral("stamp_builder_page_420"), QSize(420, 800));
  click(body->cancelButton());
  click(dialogButton(QStringLiteral("Discard")));

  resize(1280);
  openFromHome();
  body = shownBody();
  ASSERT_NE(body, nullptr);
  body->topField()->clear();
  // Urdu arrives through the input method, as a keyboard layout would commit it.
  body->topField()->setFocus();
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("علی ٹریڈرز"));
  // sendEvent delivers at once, so the event can live on the stack and the field holds the text
  // when the call returns.
  QCoreApplication::sendEvent(body->topField(), &commit);
  type(body->centerField(), QStringLiteral("Received"));
  // Makes sure that the screenshot shows the intended case: right-to-left text at the top is set
  // as a straight band and not letter by letter along the arc.
  EXPECT_EQ(resolveStampLayout(body->design()).top.render, SlotRender::straightBand);
  saveShot(window_.get(), QStringLiteral("stamp_builder_panel_urdu"), QSize(1280, 800));
}

}  // namespace
