#pragma once
// The page stack of the main window. Pages and dialogs are routes: a page fills the window, a
// dialog is a card on a dimmed barrier above the routes under it, an overlay fills the window
// above the routes under it and draws its own barrier (a side panel). Every route announces its
// end once with `finished`, which a coroutine can await for the result.

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

struct Sale;

// Builds the pages that screens open by key. The page registry, on the floor above the screens,
// is the program's source and installs itself when the screens library loads.
class PageSource {
 public:
  virtual ~PageSource() = default;
  // The page of `key`; a placeholder titled after the key's screen when none is registered.
  virtual QWidget* create(const QString& key) const = 0;
  // The sale form on one sale (a new one carries its receipt number already).
  virtual QWidget* createSaleForm(const Sale& sale) const = 0;
};

// A page that may refuse the back action (for example while it holds unsaved work). It shows
// its own message and answers false to stay.
class PopGuard {
 public:
  virtual ~PopGuard() = default;
  virtual bool allowPop() = 0;
};

class Route : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { page, dialog, overlay };

  Route(QWidget* content, QString name, Kind kind, QWidget* parent);

  const QString& name() const { return name_; }
  Kind kind() const { return kind_; }
  QWidget* content() const { return content_; }
  bool isFinished() const { return finished_; }

  // Emits `finished` once; later calls do nothing.
  void finish(const QVariant& result);

 Q_SIGNALS:
  void finished(const QVariant& result);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* content_;
  QString name_;
  Kind kind_;
  bool finished_ = false;
};

class Navigator : public QWidget {
  Q_OBJECT

 public:
  explicit Navigator(QWidget* parent = nullptr);

  Route* push(QWidget* page, const QString& name = {});
  Route* pushDialog(QWidget* card, const QString& name = {});
  Route* pushOverlay(QWidget* overlay, const QString& name = {});
  // Pops the top route with a result; does nothing when only one route is left. A page that
  // is a PopGuard may refuse; the back action then counts as handled.
  bool maybePop(const QVariant& result = {});
  // Takes out the route that shows `content` (a page closing itself); keeps the last route.
  void popRouteOf(QWidget* content, const QVariant& result = {});
  // Puts `page` in place of the top route; the old one finishes with no result.
  Route* replace(QWidget* page, const QString& name = {});
  // Takes a route out wherever it stands; it finishes with no result.
  void remove(Route* route);
  // Opens `page` and takes out every other route (each finishes with no result), so that the
  // back action cannot return to any of them.
  Route* pushAsOnlyRoute(QWidget* page, const QString& name = {});
  // The named routes: "/access-denied".
  Route* pushNamed(const QString& name);
  // Opens the page of `key` from the page source, as a route named after the key.
  Route* pushPage(const QString& key);
  // Opens the sale form on `sale`, as the route "sale_form".
  Route* pushSaleForm(const Sale& sale);
  // None (the default) makes pushPage, pushSaleForm and pushNamed open nothing.
  static void setPageSource(const PageSource* source);

  Route* top() const { return routes_.isEmpty() ? nullptr : routes_.last(); }
  const QList<Route*>& routes() const { return routes_; }
  // The navigator that shows `widget`, or none.
  static Navigator* of(QWidget* widget);

 Q_SIGNALS:
  void routesChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  Route* add(QWidget* content, const QString& name, Route::Kind kind);
  void take(Route* route, const QVariant& result);
  void restack();

  QList<Route*> routes_;
};

// The one navigator of the main window, which every screen reaches through this; set by the root.
Navigator* appNavigator();
void setAppNavigator(Navigator* navigator);
