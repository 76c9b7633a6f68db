/*
 * Paints a rounded badge with an icon and a text for a stock level. The constructor turns the
 * quantity and its three thresholds into a StockBadge once, and sizeHint, color and paintEvent
 * read that stored value. Measuring and painting are static, so code without such a widget can
 * draw the same badge; the two share paddings, icon size and font, and must change together.
 */
#include "widgets/stock_warning_badge.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include "widgets/app_icons.h"

namespace {
constexpr int kIconSize = 14;

QString iconName(StockBadgeLevel level) {
  switch (level) {
    case StockBadgeLevel::Empty:
      return QStringLiteral("dialog-error");
    case StockBadgeLevel::Critical:
      return QStringLiteral("dialog-warning");
    case StockBadgeLevel::Low:
      return QStringLiteral("go-down");
    case StockBadgeLevel::Plenty:
      return QStringLiteral("emblem-ok");
  }
  return {};
}

// Replaces the size and weight of the caller's font but keeps its family, so measuring and drawing
// agree whatever size comes in.
QFont badgeFont(QFont font) {
  font.setPixelSize(12);
  font.setWeight(QFont::DemiBold);
  return font;
}
}  // namespace

StockWarningBadge::StockWarningBadge(double quantity, double lowThreshold, double criticalThreshold,
                                     double emptyThreshold, QWidget* parent)
    : QWidget(parent),
      badge_(stockBadge(quantity, lowThreshold, criticalThreshold, emptyThreshold)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The text is painted, not held in a child label, so assistive tools get it from here.
  setAccessibleName(badge_.text);
}

QColor StockWarningBadge::colorOf(StockBadgeLevel level) {
  switch (level) {
    case StockBadgeLevel::Empty:
      return QColor(0xF4, 0x43, 0x36);
    case StockBadgeLevel::Critical:
      return QColor(0xD3, 0x2F, 0x2F);
    case StockBadgeLevel::Low:
      return QColor(0xFF, 0x98, 0x00);
    case StockBadgeLevel::Plenty:
      return QColor(0x4C, 0xAF, 0x50);
  }
  return Qt::black;
}

QColor StockWarningBadge::color() const { return colorOf(badge_.level); }

QSize StockWarningBadge::badgeSize(const StockBadge& badge, const QFont& font) {
  const QFontMetrics metrics(badgeFont(font));
  // Padding, icon, gap, text, padding: a 40 px text gives 8 + 14 + 4 + 40 + 8 = 74 px. paintBadge
  // starts the text at the same 26 px.
  return {8 + kIconSize + 4 + metrics.horizontalAdvance(badge.text) + 8,
          4 + std::max(kIconSize, metrics.height()) + 4};
}

QSize StockWarningBadge::sizeHint() const { return badgeSize(badge_, font()); }

void StockWarningBadge::paintBadge(QPainter& painter, const QRect& rect, const StockBadge& badge,
                                   const QFont& font) {
  const QColor colour = colorOf(badge.level);
  const bool subtle = badge.level == StockBadgeLevel::Plenty;
  // The painter may be a list delegate's, so its pen, font and render hints are put back at the
  // end.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = colour;
  fill.setAlphaF(subtle ? 0.10 : 0.15);
  QColor border = colour;
  border.setAlphaF(subtle ? 0.30 : 1.0);
  QPainterPath path;
  // The half-pixel inset puts the 1 px outline on whole pixels instead of smearing it over two.
  path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  painter.fillPath(path, fill);
  painter.setPen(QPen(border, 1));
  painter.drawPath(path);
  const QRect iconRect(rect.left() + 8, rect.center().y() - kIconSize / 2, kIconSize, kIconSize);
  AppIcons::themed(iconName(badge.level)).paint(&painter, iconRect);
  painter.setFont(badgeFont(font));
  painter.setPen(colour);
  painter.drawText(rect.adjusted(8 + kIconSize + 4, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   badge.text);
  painter.restore();
}

void StockWarningBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintBadge(painter, rect(), badge_, font());
}
