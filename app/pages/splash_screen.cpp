/*
 * Shows the branded start screen and, after a pause and any required unlock, replaces it with the
 * home page. The first show event starts a coroutine that outlives single events, so it checks
 * after each wait that the splash still exists.
 */
#include "pages/splash_screen.h"

#include <qcoro/qcorotimer.h>

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/detached.h"
#include "pages/page_registry.h"
#include "ports/screen_app_lock.h"
#include "ports/screen_ports.h"
#include "ports/screen_update_check.h"
#include "widgets/app_icons.h"
#include "widgets/navigator.h"

namespace {
QCoro::Task<> splashSequence(QPointer<SplashScreen> splash, std::chrono::milliseconds pause) {
  // Read before the pause and carried along to the home page's arguments, so home can report the
  // update.
  const UpdateCheck update = ScreenPorts::updateCheck().checkUpdateFlag();
  if (!splash) co_return;
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(pause);
  co_await timer;
  if (!splash) co_return;
  // The unlock is awaited before the home page is even created, so no business data appears ahead
  // of it.
  co_await ScreenPorts::appLock().requireUnlockIfNeeded();
  if (!splash) co_return;
  Navigator* navigator = Navigator::of(splash);
  if (!navigator) co_return;
  const HomeArguments arguments{.updatedTo = update.updatedTo,
                                .updateReportedError = update.reportedError};
  // Replaces the splash rather than pushing on top, so going back from home does not return here.
  navigator->replace(PageRegistry::instance().createHome(arguments), QStringLiteral("/home"));
}
}  // namespace

SplashScreen::SplashScreen(std::chrono::milliseconds pause, QWidget* parent)
    : QWidget(parent), pause_(pause) {
  setObjectName(QStringLiteral("splashScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#splashScreen { background: #1E90FF; }"));

  auto* layout = new QVBoxLayout(this);
  layout->setAlignment(Qt::AlignCenter);
  layout->setSpacing(0);
  icon_ = new QLabel;
  icon_->setAlignment(Qt::AlignCenter);
  auto* title = new QLabel(QStringLiteral("Quorvane"));
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(
      QStringLiteral("color: white; font-size: 28pt; font-weight: bold; letter-spacing: 1.1px;"));
  auto* subtitle = new QLabel(tr("Sales, purchases and stock of your business in one place"));
  subtitle->setAlignment(Qt::AlignCenter);
  subtitle->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 179);"));

  layout->addWidget(icon_);
  layout->addSpacing(16);
  layout->addWidget(title);
  layout->addSpacing(8);
  layout->addWidget(subtitle);
}

void SplashScreen::resizeEvent(QResizeEvent* event) {
  // The icon follows the window width but never drops below 16 pixels: a width of 500 gives 140,
  // while 50 would give 14 and is raised to 16.
  const int size = qMax(16, int(width() * 0.28));
  icon_->setPixmap(AppIcons::storefrontPixmap(size, Qt::white));
  QWidget::resizeEvent(event);
}

void SplashScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget can be shown more than once; without this flag each show would start another sequence
  // and replace the page again.
  if (started_) return;
  started_ = true;
  // After the first frame, so the splash is on screen before the sequence starts.
  QTimer::singleShot(0, this, [this] { runSequence(); });
}

void SplashScreen::runSequence() { detached(splashSequence(QPointer<SplashScreen>(this), pause_)); }
