#pragma once
// The first visit of a module page between two logouts: the page is built at once but stays
// invisible under a loading screen until it has painted, and 50 ms later the loading screen
// goes.

#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;

class FirstLoadWrapper : public QWidget {
  Q_OBJECT

 public:
  FirstLoadWrapper(const QString& title, QWidget* page, QWidget* parent = nullptr);

  bool isLoading() const { return loading_; }
  QWidget* page() const { return page_; }

 Q_SIGNALS:
  void loaded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onChildBuilt();

  QWidget* page_;
  QWidget* loadingLayer_;
  QGraphicsOpacityEffect* pageOpacity_;
  bool loading_ = true;
  bool childBuilt_ = false;
};
