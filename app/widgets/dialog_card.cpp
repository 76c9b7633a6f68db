/*
 * Builds the white card that dialogs share and opens cards as routes on a navigator.
 * Dialogs::open() pushes the card and, if it is dismissible, attaches a filter that removes the
 * route on a press outside it. Dialogs::exec() does the same and then waits for the route's
 * finished signal, whose value is the dialog's result. A card ends its own dialog through
 * finish(), which pops the route it sits in.
 */
#include "widgets/dialog_card.h"

#include <qcoro/qcorosignal.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/button_text.h"
#include "widgets/navigator.h"

namespace {

// Closes a dismissible dialog route when a press lands on its barrier, outside the card.
class BarrierDismiss : public QObject {
 public:
  // The route is the parent, so the filter lives as long as the route it watches and needs no
  // other owner.
  BarrierDismiss(Route* route) : QObject(route), route_(route) { route->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == route_ && event->type() == QEvent::MouseButtonPress) {
      const auto* press = static_cast<QMouseEvent*>(event);
      QWidget* card = route_->content();
      // The press is in the route's coordinates, and the card's geometry is in those of its
      // parent, so the test relies on the card being a direct child of the route.
      if (card && !card->geometry().contains(press->position().toPoint())) {
        if (Navigator* navigator = Navigator::of(route_)) navigator->remove(route_);
        // The press is used up here, so the route being removed does not handle it as well.
        return true;
      }
    }
    return false;
  }

 private:
  Route* route_;
};

// Prefers the navigator around the context and falls back to the app's own. Both can be missing,
// so callers must check for null.
Navigator* navigatorFor(QWidget* context) {
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  return navigator ? navigator : appNavigator();
}

}  // namespace

// Lays out three parts from top to bottom: a title row, the body and the actions. Icon and title
// start hidden and appear once setTitle() gives them something to show.
DialogCard::DialogCard(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("dialogCard"));
  setMaximumWidth(520);
  setMinimumWidth(320);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(8);
  icon_ = new QLabel;
  icon_->hide();
  title_ = new QLabel;
  title_->setTextFormat(Qt::PlainText);
  title_->setObjectName(QStringLiteral("dialogTitle"));
  title_->setWordWrap(true);
  title_->hide();
  QFont font = title_->font();
  font.setPointSizeF(font.pointSizeF() * 1.35);
  font.setWeight(QFont::DemiBold);
  title_->setFont(font);
  titleRow->addWidget(icon_);
  titleRow->addWidget(title_, 1);
  layout->addLayout(titleRow);
  body_ = new QVBoxLayout;
  body_->setSpacing(8);
  layout->addLayout(body_);
  actions_ = new QHBoxLayout;
  actions_->setSpacing(8);
  // The stretch comes first and pushes the buttons to the right; addAction() appends after it, so
  // they stand in the order they were added.
  actions_->addStretch(1);
  layout->addLayout(actions_);
}

void DialogCard::paintEvent(QPaintEvent*) {
  // Painted here rather than by a style sheet, whose selector a caller's object name would undo:
  // a card without its white ground shows the screen under the barrier through its text.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}

// An empty text hides the title, but an invalid colour or a null icon leaves what an earlier call
// set.
void DialogCard::setTitle(const QString& text, const QIcon& icon, const QColor& color) {
  title_->setText(text);
  title_->setVisible(!text.isEmpty());
  if (color.isValid()) {
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  }
  if (!icon.isNull()) {
    icon_->setPixmap(icon.pixmap(24, 24));
    icon_->show();
  }
}

// The card gets no behaviour from the button: the caller connects the returned pointer, for
// example to finish(). The text may hold any "&", as it is doubled before use.
QPushButton* DialogCard::addAction(const QString& text, ActionStyle style) {
  auto* button = new QPushButton(ButtonText::plain(text));
  button->setCursor(Qt::PointingHandCursor);
  button->setMinimumHeight(36);
  switch (style) {
    case ActionStyle::filled:
      button->setProperty("filled", true);
      button->setStyleSheet(QStringLiteral(
          "QPushButton { background: #1E90FF; color: white; border: none; border-radius: 18px;"
          " padding: 0 18px; } QPushButton:disabled { background: #B0C4DE; }"));
      break;
    case ActionStyle::outlined:
      button->setStyleSheet(QStringLiteral(
          "QPushButton { background: white; border: 1px solid #9E9E9E; border-radius: 18px;"
          " padding: 0 18px; }"));
      break;
    case ActionStyle::text:
      button->setFlat(true);
      button->setStyleSheet(
          QStringLiteral("QPushButton { color: #1E90FF; border: none; padding: 0 12px; }"
                         " QPushButton:disabled { color: #9E9E9E; }"));
      break;
  }
  actions_->addWidget(button);
  return button;
}

// Does nothing when the card is not inside a navigator.
void DialogCard::finish(const QVariant& result) {
  if (Navigator* navigator = Navigator::of(this)) navigator->popRouteOf(this, result);
}

// Takes over the card in either case. Without a navigator it is scheduled for deletion and null
// comes back, so the caller must not go on using it.
Route* Dialogs::open(QWidget* context, QWidget* card, bool dismissible, const QString& name) {
  Navigator* navigator = navigatorFor(context);
  if (!navigator) {
    card->deleteLater();
    return nullptr;
  }
  Route* route = navigator->pushDialog(card, name);
  if (dismissible) new BarrierDismiss(route);
  return route;
}

QCoro::Task<QVariant> Dialogs::exec(QWidget* context, QWidget* card, bool dismissible,
                                    QString name) {
  QPointer<Route> route = open(context, card, dismissible, name);
  // With no route there is no signal to wait for, so the caller goes on at once with an invalid
  // QVariant.
  if (!route) co_return QVariant();
  const QVariant result = co_await qCoro(route.data(), &Route::finished);
  co_return result;
}
