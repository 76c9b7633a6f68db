/*
 * Covers a page with a loading layer until the page has been built, then reveals it. The page lies
 * underneath at zero opacity, and an event filter waits for its first paint or resize. That calls
 * onChildBuilt, which after two timers hides the layer, drops the opacity effect and the filter,
 * and emits loaded. This happens once per wrapper.
 */
#include "widgets/first_load_wrapper.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/app_icons.h"
#include "widgets/busy_spinner.h"
#include "widgets/navigator.h"

FirstLoadWrapper::FirstLoadWrapper(const QString& title, QWidget* page, QWidget* parent)
    : QWidget(parent), page_(page) {
  setObjectName(QStringLiteral("firstLoadWrapper"));
  page_->setParent(this);
  pageOpacity_ = new QGraphicsOpacityEffect(page_);
  pageOpacity_->setOpacity(0.0);
  page_->setGraphicsEffect(pageOpacity_);
  page_->installEventFilter(this);

  loadingLayer_ = new QWidget(this);
  loadingLayer_->setObjectName(QStringLiteral("loadingLayer"));
  // Without its own filled background the layer would let whatever lies below show through.
  loadingLayer_->setAutoFillBackground(true);
  QPalette palette = loadingLayer_->palette();
  palette.setColor(QPalette::Window, QColor(0xF5, 0xF5, 0xF5));
  loadingLayer_->setPalette(palette);
  auto* layout = new QVBoxLayout(loadingLayer_);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("appBar"));
  // A plain QWidget needs this attribute to draw a background set by a style sheet.
  bar->setAttribute(Qt::WA_StyledBackground);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(8, 8, 16, 8);
  auto* back = new QToolButton;
  back->setIcon(AppIcons::themed(QStringLiteral("go-previous")));
  back->setToolTip(tr("Back"));
  back->setAutoRaise(true);
  // Back works while the page is still loading; the timers then find the wrapper gone or finish as
  // usual.
  connect(back, &QToolButton::clicked, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) navigator->popRouteOf(this);
  });
  auto* titleLabel = new QLabel(title);
  titleLabel->setObjectName(QStringLiteral("appBarTitle"));
  QFont titleFont = titleLabel->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  titleFont.setWeight(QFont::DemiBold);
  titleLabel->setFont(titleFont);
  barLayout->addWidget(back);
  barLayout->addWidget(titleLabel, 1);
  layout->addWidget(bar);
  layout->addStretch(1);
  auto* spinner = new BusySpinner(36);
  layout->addWidget(spinner, 0, Qt::AlignHCenter);
  auto* text = new QLabel(QStringLiteral("Loading ") + title + QStringLiteral("..."));
  text->setObjectName(QStringLiteral("loadingText"));
  text->setStyleSheet(QStringLiteral("color: #757575;"));
  QFont textFont = text->font();
  textFont.setPointSizeF(textFont.pointSizeF() * 1.2);
  text->setFont(textFont);
  text->setAlignment(Qt::AlignHCenter);
  layout->addSpacing(12);
  layout->addWidget(text);
  layout->addStretch(1);
  loadingLayer_->raise();
}

bool FirstLoadWrapper::eventFilter(QObject* watched, QEvent* event) {
  if (watched == page_ && (event->type() == QEvent::Paint || event->type() == QEvent::Resize)) {
    onChildBuilt();
  }
  return QWidget::eventFilter(watched, event);
}

// Page and layer overlap and belong to no layout, so both are sized by hand. The page's own resize
// is one of the events the filter waits for.
void FirstLoadWrapper::resizeEvent(QResizeEvent* event) {
  page_->setGeometry(rect());
  loadingLayer_->setGeometry(rect());
  QWidget::resizeEvent(event);
}

void FirstLoadWrapper::onChildBuilt() {
  // Paint and resize events keep coming until the filter is removed, and the flag keeps them from
  // starting more timers.
  if (childBuilt_) return;
  childBuilt_ = true;
  QPointer<FirstLoadWrapper> self(this);
  // After the next frame, then 50 ms: the page has laid itself out before it shows.
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    QTimer::singleShot(50, self, [self] {
      if (!self) return;
      self->loading_ = false;
      self->loadingLayer_->hide();
      // Qt deletes the effect here, so pageOpacity_ must not be used afterwards.
      self->page_->setGraphicsEffect(nullptr);
      self->page_->removeEventFilter(self);
      // Emitted last, so a listener finds the page already revealed and nothing here touches the
      // wrapper after it.
      Q_EMIT self->loaded();
    });
  });
}
