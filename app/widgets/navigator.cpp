/*
 * Keeps a stack of routes, the last one on top, and decides which of them show. Each push goes
 * through add and each removal through take, so the list, the visible widgets, the focus and
 * routesChanged move together. The current navigator and the page source are shared by the whole
 * program; pages open by key only once a source is set.
 */
#include "widgets/navigator.h"

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/enter_presses_button.h"
#include "widgets/first_text_field.h"

namespace {
// Constant-initialised, so the registry may install itself during static initialisation.
const PageSource* gPageSource = nullptr;

// A QPointer, so appNavigator() answers null once the navigator is destroyed, not a dangling
// pointer.
QPointer<Navigator>& currentNavigator() {
  static QPointer<Navigator> navigator;
  return navigator;
}
}  // namespace

Navigator* appNavigator() { return currentNavigator(); }
void setAppNavigator(Navigator* navigator) { currentNavigator() = navigator; }

// The layout makes the content a child of the route, so deleting the route deletes the content
// too. Only a page fills its background; an overlay leaves the routes beneath it visible.
Route::Route(QWidget* content, QString name, Kind kind, QWidget* parent)
    : QWidget(parent), content_(content), name_(std::move(name)), kind_(kind) {
  auto* layout = new QVBoxLayout(this);
  if (kind == Kind::page) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    setAutoFillBackground(true);
  } else if (kind == Kind::overlay) {
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
  } else {
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(content, 0, Qt::AlignCenter);
  }
}

void Route::finish(const QVariant& result) {
  if (finished_) return;
  // Set before the signal, so a slot that calls finish again does not emit a second time.
  finished_ = true;
  Q_EMIT finished(result);
}

void Route::paintEvent(QPaintEvent* event) {
  if (kind_ == Kind::dialog) {
    QPainter painter(this);
    // An alpha of 138 out of 255 darkens what lies beneath by about 54%.
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
    return;
  }
  QWidget::paintEvent(event);
}

Navigator::Navigator(QWidget* parent) : QWidget(parent) {
  // Every screen and dialog lies under a navigator, so Enter on a focused button holds in all.
  makeEnterPressFocusedButtons();
}

Navigator* Navigator::of(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* navigator = qobject_cast<Navigator*>(w)) return navigator;
  }
  return nullptr;
}

Route* Navigator::push(QWidget* page, const QString& name) {
  return add(page, name, Route::Kind::page);
}

Route* Navigator::pushDialog(QWidget* card, const QString& name) {
  return add(card, name, Route::Kind::dialog);
}

Route* Navigator::pushOverlay(QWidget* overlay, const QString& name) {
  return add(overlay, name, Route::Kind::overlay);
}

Route* Navigator::pushNamed(const QString& name) {
  if (name == QLatin1String("/access-denied")) return pushPage(name);
  return nullptr;
}

Route* Navigator::pushPage(const QString& key) {
  if (!gPageSource) return nullptr;
  return push(gPageSource->create(key), key);
}

Route* Navigator::pushSaleForm(const Sale& sale) {
  if (!gPageSource) return nullptr;
  return push(gPageSource->createSaleForm(sale), QStringLiteral("sale_form"));
}

void Navigator::setPageSource(const PageSource* source) { gPageSource = source; }

bool Navigator::maybePop(const QVariant& result) {
  if (routes_.size() <= 1) return false;
  // Only the content widget itself is asked; a PopGuard nested deeper inside it is not found.
  if (auto* guard = dynamic_cast<PopGuard*>(routes_.last()->content())) {
    if (!guard->allowPop()) return true;
  }
  take(routes_.last(), result);
  return true;
}

void Navigator::popRouteOf(QWidget* content, const QVariant& result) {
  if (routes_.size() <= 1) return;
  for (Route* route : routes_) {
    if (route->isAncestorOf(content)) {
      if (auto* guard = dynamic_cast<PopGuard*>(route->content())) {
        if (!guard->allowPop()) return;
      }
      // The return must follow at once, since take changes the list this loop walks.
      take(route, result);
      return;
    }
  }
}

Route* Navigator::replace(QWidget* page, const QString& name) {
  // Read before add, after which top() is the new page. The old route's PopGuard is not asked.
  Route* old = top();
  Route* route = add(page, name, Route::Kind::page);
  if (old) take(old, {});
  return route;
}

Route* Navigator::pushAsOnlyRoute(QWidget* page, const QString& name) {
  Route* route = add(page, name, Route::Kind::page);
  // A copy, because take shrinks routes_ during the loop.
  const QList<Route*> others = routes_.mid(0, routes_.size() - 1);
  for (Route* other : others) take(other, {});
  return route;
}

void Navigator::remove(Route* route) {
  if (routes_.contains(route)) take(route, {});
}

Route* Navigator::add(QWidget* content, const QString& name, Route::Kind kind) {
  auto* route = new Route(content, name, kind, this);
  routes_.append(route);
  route->setGeometry(rect());
  restack();
  if (kind == Route::Kind::dialog) {
    // A dialog that asks for text takes typing at once; once more when it is on screen, since
    // a card built before it was shown may have lost the focus on the way.
    focusFirstTextField(content);
    // The route as context drops the call if the route is gone by then; the QPointer covers
    // content deleted on its own.
    QTimer::singleShot(0, route, [content = QPointer<QWidget>(content)] {
      if (content) focusFirstTextField(content);
    });
  }
  Q_EMIT routesChanged();
  return route;
}

// The route leaves the list and the rest is restacked before finish, so whoever waits for the
// result sees the new stack and may push onto it. deleteLater keeps the route alive while a slot
// of its own content is still running, such as the button that closed it.
void Navigator::take(Route* route, const QVariant& result) {
  routes_.removeOne(route);
  route->hide();
  restack();
  route->finish(result);
  route->deleteLater();
  Q_EMIT routesChanged();
}

void Navigator::restack() {
  // Everything from the topmost page upwards is visible; a page hides what lies beneath it.
  qsizetype firstVisible = 0;
  // With page A, dialog B, page C and dialog D, the search stops at C: A and B are hidden, C and D
  // shown. Raising from the bottom up gives the list's order on screen.
  for (qsizetype i = routes_.size() - 1; i >= 0; --i) {
    if (routes_[i]->kind() == Route::Kind::page) {
      firstVisible = i;
      break;
    }
  }
  for (qsizetype i = 0; i < routes_.size(); ++i) {
    Route* route = routes_[i];
    if (i < firstVisible) {
      route->hide();
      continue;
    }
    route->show();
    route->raise();
  }
  if (Route* topRoute = top()) {
    // Focus already inside the top route stays; otherwise it moves there, so keys do not go to a
    // covered route.
    if (!topRoute->isAncestorOf(focusWidget())) topRoute->setFocus();
  }
}

void Navigator::resizeEvent(QResizeEvent* event) {
  // Hidden routes are resized too, so they already fit when they show again.
  for (Route* route : routes_) route->setGeometry(QRect(QPoint(0, 0), event->size()));
  QWidget::resizeEvent(event);
}
