#pragma once
// A small coloured badge with an item's stock level.

#include <QWidget>

#include "viewmodels/sale_stock_check.h"

class StockWarningBadge : public QWidget {
  Q_OBJECT

 public:
  explicit StockWarningBadge(double quantity, double lowThreshold = 10,
                             double criticalThreshold = 5, double emptyThreshold = 0,
                             QWidget* parent = nullptr);
  const StockBadge& badge() const { return badge_; }
  QColor color() const;
  QSize sizeHint() const override;

  // Paints a badge into `rect` (also used by list delegates).
  static void paintBadge(QPainter& painter, const QRect& rect, const StockBadge& badge,
                         const QFont& font);
  static QSize badgeSize(const StockBadge& badge, const QFont& font);
  static QColor colorOf(StockBadgeLevel level);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  StockBadge badge_;
};
