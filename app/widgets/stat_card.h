#pragma once
// A figure card of the home dashboards: an icon on a tinted square, a grey title and the amount
// in the card's colour. A card with a tap action reacts to a click anywhere on it.

#include <QColor>
#include <QFrame>
#include <functional>

class QLabel;

class StatCard : public QFrame {
  Q_OBJECT

 public:
  StatCard(const QColor& color, bool compact, const QString& iconName, const QString& title,
           double value, std::function<void()> onTap = {}, QWidget* parent = nullptr);

  QString title() const;
  QString valueText() const;
  bool isCompact() const { return compact_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitValue();

  QLabel* title_;
  QLabel* value_;
  std::function<void()> onTap_;
  bool compact_;
  double baseValuePoints_;
};
