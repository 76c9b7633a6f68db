#pragma once
// "Recent Activity" of the home dashboard: the newest lines and payments, ten more with each
// "See More", grouped by day. It redraws when the parties counter moves.

#include <QDate>
#include <QWidget>
#include <functional>

class QVBoxLayout;
class QPushButton;

class RecentActivityWidget : public QWidget {
  Q_OBJECT

 public:
  // `today` is asked at every redraw; tests fix it.
  explicit RecentActivityWidget(
      std::function<QDate()> today = [] { return QDate::currentDate(); },
      QWidget* parent = nullptr);

  int visibleCount() const { return visibleCount_; }
  void rebuild();

 private:
  std::function<QDate()> today_;
  QVBoxLayout* layout_;
  int visibleCount_ = 10;
};
