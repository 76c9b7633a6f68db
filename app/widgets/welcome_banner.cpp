/*
 * Shows a greeting, a date and an animated picture, arranged side by side or stacked according to
 * the window's size. The constructor sets the texts once and loads the clip; relayout then sizes
 * the labels and picture, and rebuilds the arrangement when the compact state changes. Showing the
 * banner lays it out again and may start frames_, whose ticks advance frame_ and call renderFrame;
 * hiding it stops the timer but keeps frame_, so the animation resumes where it was.
 */
#include "widgets/welcome_banner.h"

#include <QBoxLayout>
#include <QFile>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "platform/platform_services.h"
#include "platform/vector_animation.h"
#include "widgets/breakpoints.h"
#include "widgets/motion.h"

namespace {

// Prefers the registered animation service and falls back to a local Rlottie loader. Gives null
// when the resource cannot be opened; the banner then works with an empty picture.
std::unique_ptr<VectorAnimationClip> loadClip() {
  QFile file(QStringLiteral(":/quorvane/animations/welcome_desk.json"));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  const QByteArray json = file.readAll();
  PlatformServices& services = PlatformServices::instance();
  if (services.has<VectorAnimation>()) {
    return services.get<VectorAnimation>().load(json, QStringLiteral("welcome_desk"));
  }
  RlottieVectorAnimation fallback;
  return fallback.load(json, QStringLiteral("welcome_desk"));
}

bool isCompactWindow(const QWidget* widget) {
  const QWidget* window = widget->window();
  // Judged by the shorter side, so a wide but low window counts too: 900 x 400 is compact, 1024 x
  // 768 is not.
  return std::min(window->width(), window->height()) <= 700;
}

}  // namespace

WelcomeBanner::WelcomeBanner(QDate today, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("welcomeBanner"));
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  greeting_ =
      new QLabel(QStringLiteral("Welcome on ") + english.toString(today, QStringLiteral("dddd")));
  greeting_->setObjectName(QStringLiteral("welcomeGreeting"));
  date_ = new QLabel(english.toString(today, QStringLiteral("d MMM yyyy")));
  date_->setObjectName(QStringLiteral("welcomeDate"));
  picture_ = new QLabel;
  picture_->setAlignment(Qt::AlignCenter);
  layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  layout_->setContentsMargins(20, 16, 20, 16);
  clip_ = loadClip();
  // A rate of 30 gives int(33.3) = 33 ms, and the floor of 1.0 prevents a division by zero.
  // Without a clip the interval does not matter, as showEvent leaves the timer stopped.
  frames_.setInterval(clip_ ? int(1000 / std::max(1.0, clip_->frameRate())) : 1000);
  connect(&frames_, &QTimer::timeout, this, [this] {
    if (!clip_) return;
    frame_ = (frame_ + 1) % std::max(1, clip_->frameCount());
    renderFrame();
  });
  relayout();
}

// Defined here because the header only forward-declares the clip's type, and unique_ptr needs the
// full type to delete it.
WelcomeBanner::~WelcomeBanner() = default;

QString WelcomeBanner::greeting() const { return greeting_->text(); }
QString WelcomeBanner::dateText() const { return date_->text(); }

void WelcomeBanner::relayout() {
  const int w = Breakpoints::windowWidth(this);
  const bool compact = isCompactWindow(this);
  // The sizes go in the labels' own style sheets: a font set on a widget is taken back to the one
  // it was first polished with whenever the application's fonts change (a sign-in, "Use Offline
  // App"), which would leave the greeting at the size of a wider window.
  greeting_->setStyleSheet(QStringLiteral("font-weight: bold; font-size: %1pt;")
                               .arg(std::clamp(w * 0.05, 18.0, 30.0), 0, 'f', 1));
  date_->setStyleSheet(QStringLiteral("color: #757575; font-size: %1pt;")
                           .arg(std::clamp(w * 0.035, 12.0, 20.0), 0, 'f', 1));
  const int pictureWidth = compact ? int(w * 0.6) : 280;
  // Keeps the 220 to 150 shape: 280 px wide gives 190 px high, and a compact window 400 px wide
  // gives 240 by 163.
  picture_->setFixedSize(pictureWidth, pictureWidth * 150 / 220);
  lastWidth_ = w;
  // compact_ is empty until the first call, so that call always builds the arrangement; later ones
  // rebuild it when the state flips and otherwise just redraw at the new size.
  if (compact_ == compact) {
    renderFrame();
    return;
  }
  compact_ = compact;
  while (layout_->count() > 0) delete layout_->takeAt(0);
  // Deleting the old layout items left the labels themselves alive, so the same three are placed
  // again here.
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addStretch(1);
  texts->addWidget(greeting_);
  texts->addWidget(date_);
  texts->addStretch(1);
  const Qt::Alignment align = compact ? Qt::AlignHCenter : Qt::AlignLeft;
  greeting_->setAlignment(align);
  date_->setAlignment(align);
  if (compact) {
    layout_->setDirection(QBoxLayout::TopToBottom);
    layout_->addWidget(picture_, 0, Qt::AlignHCenter);
    layout_->addLayout(texts);
  } else {
    layout_->setDirection(QBoxLayout::LeftToRight);
    layout_->addLayout(texts, 1);
    layout_->addWidget(picture_);
  }
  renderFrame();
}

void WelcomeBanner::renderFrame() {
  if (!clip_) return;
  const QSize size = picture_->size();
  if (size.isEmpty()) return;
  picture_->setPixmap(QPixmap::fromImage(clip_->render(frame_, size)));
}

void WelcomeBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient gradient(0, 0, width(), height());
  gradient.setColorAt(0, QColor(0x1E, 0x90, 0xFF, 20));
  gradient.setColorAt(1, QColor(0x1E, 0x90, 0xFF, 8));
  painter.fillRect(rect(), gradient);
  painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(0x1E, 0x90, 0xFF, 40));
}

void WelcomeBanner::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (Breakpoints::windowWidth(this) != lastWidth_ || compact_ != isCompactWindow(this)) {
    relayout();
  }
}

void WelcomeBanner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The banner may have been built before it was put in its final window, so the sizes are worked
  // out again now.
  relayout();
  if (clip_ && Motion::enabled()) frames_.start();
}

void WelcomeBanner::hideEvent(QHideEvent* event) {
  frames_.stop();
  QWidget::hideEvent(event);
}
