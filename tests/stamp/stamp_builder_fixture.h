#pragma once
// The stamp designer in a main window with the shell's navigator over a plain home route, on
// the real business state (which gives the business name), with motion off.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSemaphore>
#include <QThreadPool>
#include <QToolButton>
#include <QtTest/QTest>
#include <atomic>
#include <memory>

#include "core/detached.h"
#include "pages/stamp/stamp_builder_body.h"
#include "pages/stamp/stamp_builder_page.h"
#include "pages/stamp/stamp_preview.h"
#include "state/app_state.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

// What openStampBuilder completed with, once it has.
struct BuilderOutcome {
  bool done = false;
  std::optional<QByteArray> png;
};

inline QCoro::Task<> captureBuilder(QWidget* context, std::shared_ptr<BuilderOutcome> outcome) {
  outcome->png = co_await openStampBuilder(context);
  outcome->done = true;
}

// A renderer that waits on the worker until the test lets it finish, and counts its calls.
struct GatedRenderer {
  QSemaphore gate;
  std::atomic<int> calls{0};
  QByteArray bytes = QByteArrayLiteral("\x89PNG-test");
  bool fail = false;

  StampRenderer renderer() {
    return [this](const StampDesign&, const std::optional<QString>&, const QStringList&) {
      ++calls;
      gate.acquire();
      if (fail) throw std::runtime_error("render failed");
      return bytes;
    };
  }
};

class StampBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Motion::setEnabled(false);
    AppState::resetForTests();
    AppState::instance().appNameNotifier.setValue(QStringLiteral("Ali Traders"));
    window_ = std::make_unique<QMainWindow>();
    navigator_ = new Navigator;
    window_->setCentralWidget(navigator_);
    setAppNavigator(navigator_);
    home_ = new QLabel(QStringLiteral("home"));
    navigator_->push(home_, QStringLiteral("/home"));
    resize(1280);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    // A gated render still running must finish before its renderer goes away.
    gated_.fail = true;
    gated_.gate.release(100);
    QThreadPool::globalInstance()->waitForDone();
    setAppNavigator(nullptr);
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppState::resetForTests();
  }

  void resize(int width) {
    window_->resize(width, 800);
    settle();
  }
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Runs the event loop until `done` holds or about five seconds have passed.
  template <class Done>
  static bool waitFor(Done done) {
    for (int i = 0; i < 250 && !done(); ++i) QTest::qWait(20);
    return done();
  }

  std::shared_ptr<BuilderOutcome> openFromHome() {
    auto outcome = std::make_shared<BuilderOutcome>();
    detached(captureBuilder(home_, outcome));
    settle();
    return outcome;
  }
  StampBuilderBody* shownBody() const {
    Route* top = navigator_->top();
    return top ? top->findChild<StampBuilderBody*>() : nullptr;
  }
  // A panel or page of our own, with the gated renderer.
  StampBuilderPanel* pushPanel() {
    auto* panel = new StampBuilderPanel(QStringLiteral("Ali Traders"), gated_.renderer());
    navigator_->pushOverlay(panel, QStringLiteral("stamp_builder"));
    settle();
    return panel;
  }
  // The text of the question on top, or empty when none is asked.
  QString question() const {
    Route* top = navigator_->top();
    if (!top || top->kind() != Route::Kind::dialog) return {};
    QLabel* title = top->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    QLabel* text = top->findChild<QLabel*>(QStringLiteral("dialogText"));
    return (title ? title->text() : QString()) + QStringLiteral(" / ") +
           (text ? text->text() : QString());
  }
  QAbstractButton* dialogButton(const QString& text) const {
    for (QAbstractButton* b : navigator_->top()->findChildren<QAbstractButton*>()) {
      if (b->text() == text) return b;
    }
    return nullptr;
  }
  static void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
  }
  static void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    QTest::keyClicks(field, text);
    settle();
  }

  std::unique_ptr<QMainWindow> window_;
  Navigator* navigator_ = nullptr;
  QLabel* home_ = nullptr;
  GatedRenderer gated_;
};
