/*
 * Opens the stamp designer as a route and waits for it to close, giving the caller PNG bytes or
 * none. The route's widget is a full page or a side panel, both built on one host that handles
 * closing. A back action is refused at first and passed to the body; when the body saves or
 * cancels, the host marks itself as closing and pops its route with the result. That result
 * arrives through the route's finished signal, which wakes the waiting coroutine.
 */
#include "pages/stamp/stamp_builder_page.h"

#include <qcoro/qcorofuture.h>
#include <QEasingCurve>
#include <QFuture>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QVBoxLayout>
#include <chrono>

#include "state/app_state.h"
#include "viewmodels/stamp_builder_rules.h"
#include "widgets/breakpoints.h"
#include "widgets/motion.h"
#include "widgets/page_scaffold.h"

namespace {

constexpr std::chrono::milliseconds kSlideTime{280};
constexpr int kBarrierAlpha = 90;
constexpr int kShadowWidth = 14;

Navigator* navigatorFor(QWidget* context) {
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  return navigator ? navigator : appNavigator();
}

// The route's result, taken at once when it finishes: a queued wake-up on the route itself
// would be lost if the route were deleted first. A route destroyed unfinished gives none.
QCoro::Task<QVariant> resultOf(Route* route) {
  // Shared by this coroutine and the slot below, so the value outlives the route that delivered
  // it.
  auto result = std::make_shared<QVariant>();
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> done = promise->future();
  promise->start();
  QObject::connect(route, &Route::finished, route, [result, promise](const QVariant& value) {
    *result = value;
    // Finished after the value is stored, because the waiting coroutine reads it once it wakes.
    promise->finish();
  });
  // The connection now holds the only promise: a route deleted unfinished cancels it.
  promise.reset();
  // The route may already be deleted on waking, so nothing below touches it. If it was destroyed
  // unfinished, the value is still an invalid QVariant.
  co_await done;
  co_return *result;
}

}  // namespace

QCoro::Task<std::optional<QByteArray>> openStampBuilder(QWidget* context) {
  Navigator* navigator = navigatorFor(context);
  if (!navigator) co_return std::nullopt;
  const QString initialTopText = AppState::instance().appName();
  // Measured once: resizing the window later does not turn an open panel into a page or back.
  const int screenWidth = Breakpoints::windowWidth(context ? context : navigator);
  Route* route =
      StampBuilderRules::opensAsPanel(screenWidth)
          ? navigator->pushOverlay(new StampBuilderPanel(initialTopText),
                                   QStringLiteral("stamp_builder"))
          : navigator->push(new StampBuilderPage(initialTopText), QStringLiteral("stamp_builder"));
  const QVariant result = co_await resultOf(route);
  // Validity separates the two outcomes: cancelling passes a default QVariant, while saved bytes
  // make a valid one.
  if (!result.isValid()) co_return std::nullopt;
  co_return result.toByteArray();
}

// ---- Shared

StampBuilderHost::StampBuilderHost(const QString& initialTopText, bool asPanel,
                                   StampRenderer renderer, QWidget* parent)
    : QWidget(parent) {
  body_ = new StampBuilderBody({.onSaved = [this](const QByteArray& png) { finishWith(png); },
                                .onCancel = [this] { finishWith({}); },
                                .asPanel = asPanel,
                                .initialTopText = initialTopText,
                                .renderer = std::move(renderer)});
}

// Refuses the pop and lets the body decide, since it may have to ask the user first. The actual
// pop comes later through finishWith(), which sets `closing_`.
bool StampBuilderHost::allowPop() {
  if (closing_) return true;
  body_->requestClose();
  return false;
}

void StampBuilderHost::finishWith(const QVariant& result) {
  // Set before popping, so that a pop which consults allowPop() goes through instead of asking the
  // body again.
  closing_ = true;
  if (Navigator* navigator = Navigator::of(this)) navigator->popRouteOf(this, result);
}

// ---- Full page

StampBuilderPage::StampBuilderPage(const QString& initialTopText, StampRenderer renderer,
                                   QWidget* parent)
    : StampBuilderHost(initialTopText, false, std::move(renderer), parent) {
  setObjectName(QStringLiteral("stampBuilderPage"));
  PageScaffold::wrap(this, QStringLiteral("Create Stamp"), body());
}

// ---- Side panel

StampBuilderPanel::StampBuilderPanel(const QString& initialTopText, StampRenderer renderer,
                                     QWidget* parent)
    : StampBuilderHost(initialTopText, true, std::move(renderer), parent) {
  setObjectName(QStringLiteral("stampBuilderPanel"));
  sheet_ = new QWidget(this);
  sheet_->setObjectName(QStringLiteral("stampBuilderSheet"));
  sheet_->setAttribute(Qt::WA_StyledBackground);
  // The selector names the sheet, so the background and rounded corners do not spread to the
  // widgets inside it.
  sheet_->setStyleSheet(
      QStringLiteral("#stampBuilderSheet { background: white; border-top-left-radius: 16px;"
                     " border-bottom-left-radius: 16px; }"));
  auto* column = new QVBoxLayout(sheet_);
  column->setContentsMargins(0, 8, 0, 0);
  column->addWidget(body());
  slide_.setStartValue(0.0);
  slide_.setEndValue(1.0);
  slide_.setEasingCurve(QEasingCurve::OutCubic);
  // One value drives both the sheet's position and the painted barrier and shadow, so each step
  // needs a move and a repaint.
  connect(&slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    shown_ = value.toDouble();
    placeSheet();
    update();
  });
}

void StampBuilderPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown again after being hidden; the slide runs on the first show only.
  if (entered_) return;
  entered_ = true;
  const int duration = Motion::ms(kSlideTime);
  if (duration == 0) {
    shown_ = 1;
    placeSheet();
    return;
  }
  slide_.setDuration(duration);
  slide_.start();
}

void StampBuilderPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeSheet();
}

void StampBuilderPanel::placeSheet() {
  const int sheetWidth = StampBuilderRules::panelWidth(Breakpoints::windowWidth(this));
  // At 0 the sheet starts exactly at the right edge, at 1 it ends there. With a 1200 px layer and
  // a 400 px sheet, x goes from 1200 through 1000 at one half to 800.
  const int x = width() - sheetWidth + static_cast<int>((1.0 - shown_) * sheetWidth);
  sheet_->setGeometry(x, 0, sheetWidth, height());
}

void StampBuilderPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The barrier darkens with the slide: alpha 45 halfway, 90 at the end.
  painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(kBarrierAlpha * shown_)));
  // A soft edge along the sheet's left side, so it reads as raised above the screen.
  const int left = sheet_->geometry().left();
  QLinearGradient shadow(left - kShadowWidth, 0, left, 0);
  shadow.setColorAt(0, QColor(0, 0, 0, 0));
  shadow.setColorAt(1, QColor(0, 0, 0, static_cast<int>(60 * shown_)));
  painter.fillRect(QRect(left - kShadowWidth, 0, kShadowWidth, height()), shadow);
}

void StampBuilderPanel::mousePressEvent(QMouseEvent* event) {
  // Every press that reaches the layer outside the sheet asks to close; presses on the sheet's
  // own blank areas arrive here too and are ignored.
  if (!sheet_->geometry().contains(event->position().toPoint())) body()->requestClose();
  // Accepted in both cases, so the press does not travel on to the parent widget.
  event->accept();
}
