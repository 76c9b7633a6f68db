// Saving in the stamp designer: the render runs on a worker while the window stays live, every
// way out is refused meanwhile, a double click saves once, a failed render says so and keeps
// the design, and a designer closed during the render drops the result.
#include <QImage>

#include "stamp/stamp_builder_fixture.h"

namespace {

// Drives a save from click to result while the fixture's renderer waits at a gate, so a test
// decides when the render may end. The usual order is to start the save, act while isSaving()
// holds, release the gate, then run the event loop until the result has arrived. Some tests open
// the full designer and read the route's result; others host the bare body and read what its
// callbacks recorded. The last one uses no gate and checks the real picture.
class StampBuilderSaveTest : public StampBuilderTest {
 protected:
  // A bare body in the window, with the gated renderer, counting what it hands back.
  StampBuilderBody* showBody() {
    // The callbacks only record and close nothing, so the body stays on screen after a successful
    // save and its state can still be checked.
    auto* body =
        new StampBuilderBody({.onSaved = [this](const QByteArray& png) { saved_.append(png); },
                              .onCancel = [this] { ++cancelled_; },
                              .initialTopText = QStringLiteral("Ali Traders"),
                              .renderer = gated_.renderer()});
    navigator_->push(body);
    settle();
    return body;
  }

  // A list and not a single value, so a second call for the same save would show as a second
  // entry.
  QList<QByteArray> saved_;
  int cancelled_ = 0;
};

TEST_F(StampBuilderSaveTest, WhileSavingEveryWayOutIsRefusedAndADoubleClickSavesOnce) {
  StampBuilderPanel* panel = pushPanel();
  StampBuilderBody* body = panel->body();
  Route* route = navigator_->top();
  QPointer<Route> watched(route);
  QVariant result;
  bool finished = false;
  // The route hands over its result through this signal. As long as finished is false, no way out
  // has got through.
  QObject::connect(route, &Route::finished, [&](const QVariant& value) {
    result = value;
    finished = true;
  });
  type(body->centerField(), QStringLiteral("Paid"));

  // Three attempts in a row. The direct save() does not pass through the button, so disabling the
  // button is not enough: save() itself has to refuse while a render is running.
  QTest::mouseDClick(body->saveButton(), Qt::LeftButton);
  click(body->saveButton());
  body->save();
  ASSERT_TRUE(body->isSaving());
  EXPECT_EQ(body->saveButton()->text(), QStringLiteral("Saving…"));
  // The list type is spelled out as QWidget*, so the buttons need not share a more specific class.
  for (QWidget* b : std::initializer_list<QWidget*>{body->saveButton(), body->cancelButton(),
                                                    body->resetButton(), body->closeButton()}) {
    EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  }
  // The window answers while the worker renders.
  QTest::qWait(50);
  EXPECT_EQ(gated_.calls.load(), 1);

  // Escape, a direct close request, a reset, a click left of the sheet and a pop by the navigator
  // are all tried before anything is checked, so no single one may slip through.
  QTest::keyClick(body, Qt::Key_Escape);
  body->requestClose();
  body->reset();
  QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(40, 300));
  navigator_->maybePop();
  settle();
  EXPECT_TRUE(question().isEmpty()) << "nothing is asked while saving";
  EXPECT_FALSE(finished);
  EXPECT_EQ(navigator_->top(), route);
  EXPECT_EQ(body->design().centerText, QStringLiteral("Paid")) << "Reset does nothing";

  gated_.gate.release();
  ASSERT_TRUE(waitFor([&] { return finished; }));
  EXPECT_EQ(result.toByteArray(), gated_.bytes);
  settle();
  EXPECT_EQ(gated_.calls.load(), 1) << "one render for all the clicks";
  EXPECT_EQ(navigator_->top()->content(), home_);
}

TEST_F(StampBuilderSaveTest, OnSavedIsCalledOncePerSuccessfulSave) {
  StampBuilderBody* body = showBody();
  QTest::mouseDClick(body->saveButton(), Qt::LeftButton);
  body->save();
  // More permits than the one render needs: an unwanted second render would run through and be
  // counted instead of hanging at the gate unseen.
  gated_.gate.release(3);
  ASSERT_TRUE(waitFor([&] { return !saved_.isEmpty(); }));
  QTest::qWait(50);
  // The first result alone does not prove there is no second. The pool is drained first, then
  // settle() lets through what the workers left for the window's thread.
  QThreadPool::globalInstance()->waitForDone();
  settle();
  EXPECT_EQ(saved_, QList<QByteArray>{gated_.bytes});
  EXPECT_EQ(gated_.calls.load(), 1);
  EXPECT_TRUE(body->isSaving()) << "stays on: the designer is closing";
  EXPECT_EQ(cancelled_, 0);
}

TEST_F(StampBuilderSaveTest, AFailedRenderShowsTheErrorAndKeepsTheDesign) {
  // Two kinds of failure: an exception, where the bytes at hand must not be used, and a normal
  // return with empty bytes, which counts as a failure too.
  const struct {
    const char* name;
    bool throws;
    QByteArray bytes;
  } failures[] = {{"raises", true, QByteArrayLiteral("x")}, {"gives no bytes", false, {}}};
  StampBuilderBody* body = showBody();
  type(body->centerField(), QStringLiteral("Paid"));
  click(body->templateTiles()[1]);
  const StampDesign before = body->design();
  // The second round starts with the first round's message still showing, so it is the one that
  // proves a new save clears it.
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    gated_.fail = f.throws;
    gated_.bytes = f.bytes;
    click(body->saveButton());
    EXPECT_EQ(body->errorText(), std::nullopt) << "cleared when a save starts";
    gated_.gate.release();
    ASSERT_TRUE(waitFor([&] { return !body->isSaving(); }));
    EXPECT_EQ(body->errorText(),
              QStringLiteral("Could not create the stamp image. Please try again."));
    EXPECT_TRUE(body->errorLabel()->isVisible());
    EXPECT_EQ(body->errorLabel()->text(), *body->errorText());
    for (QPushButton* b : {body->saveButton(), body->cancelButton(), body->resetButton()}) {
      EXPECT_TRUE(b->isEnabled());
    }
    EXPECT_EQ(body->saveButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(body->design(), before);
    EXPECT_TRUE(saved_.isEmpty());
  }
  // Reset clears the message.
  click(body->resetButton());
  EXPECT_FALSE(body->errorLabel()->isVisible());
}

TEST_F(StampBuilderSaveTest, ADesignerClosedDuringTheRenderDropsTheResult) {
  StampBuilderBody* body = showBody();
  // Becomes null when the body is destroyed, which the test requires before it lets the render
  // finish.
  QPointer<StampBuilderBody> alive(body);
  click(body->saveButton());
  ASSERT_TRUE(body->isSaving());
  // remove() takes the route away without asking the body, so it works even while saving, when the
  // ordinary ways out are refused.
  navigator_->remove(navigator_->top());
  settle();
  ASSERT_TRUE(alive.isNull());
  gated_.gate.release();
  QThreadPool::globalInstance()->waitForDone();
  QTest::qWait(50);
  settle();
  EXPECT_TRUE(saved_.isEmpty());
  EXPECT_EQ(cancelled_, 0);
}

TEST_F(StampBuilderSaveTest, TheRealRendererHandsBackTheTransparentSquarePng) {
  auto outcome = openFromHome();
  StampBuilderBody* body = shownBody();
  ASSERT_NE(body, nullptr);
  type(body->centerField(), QStringLiteral("Paid"));
  click(body->saveButton());
  ASSERT_TRUE(waitFor([&] { return outcome->done; }));
  ASSERT_TRUE(outcome->png.has_value());
  QImage image;
  ASSERT_TRUE(image.loadFromData(*outcome->png, "PNG"));
  EXPECT_EQ(image.size(), QSize(1024, 1024));
  EXPECT_TRUE(image.hasAlphaChannel());
  // The stamp is round, so the corners of the square must stay fully transparent.
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(image.pixel(1023, 1023)), 0);
  EXPECT_EQ(navigator_->top()->content(), home_);
}

}  // namespace
