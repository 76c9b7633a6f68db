/*
 * Lays out a title and an amount once, in the constructor, with sizes picked by the compact flag.
 * After that only the amount's font changes: each resize runs fitValue, which searches for a size
 * that fits starting from baseValuePoints_. A left click released inside the card calls the tap
 * action if one was given.
 */
#include "widgets/stat_card.h"

#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "core/config.h"
#include "widgets/app_icons.h"

StatCard::StatCard(const QColor& color, bool compact, const QString& iconName, const QString& title,
                   double value, std::function<void()> onTap, QWidget* parent)
    : QFrame(parent), onTap_(std::move(onTap)), compact_(compact) {
  setObjectName(QStringLiteral("statCard"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#statCard { background: white; border-radius: 8px; }"));
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(6);
  shadow->setOffset(0, 1);
  shadow->setColor(QColor(0, 0, 0, 40));
  setGraphicsEffect(shadow);
  // The hand cursor appears only when there is an action to run.
  if (onTap_) setCursor(Qt::PointingHandCursor);

  const int margin = compact ? 10 : 12;
  const int square = compact ? 26 : 30;
  const int iconSize = compact ? 15 : 17;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->setSpacing(compact ? 6 : 8);
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  auto* icon = new QLabel;
  icon->setFixedSize(square, square);
  icon->setAlignment(Qt::AlignCenter);
  // The square uses the card's colour at 12% opacity, while the icon on it keeps the full colour.
  QColor tint = color;
  tint.setAlphaF(0.12);
  icon->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 6px;")
                          .arg(tint.red())
                          .arg(tint.green())
                          .arg(tint.blue())
                          .arg(tint.alphaF()));
  icon->setPixmap(AppIcons::tinted(iconName, color, iconSize));
  top->addWidget(icon);
  title_ = new QLabel(title);
  title_->setObjectName(QStringLiteral("statTitle"));
  title_->setStyleSheet(QStringLiteral("color: #757575;"));
  QFont titleFont = title_->font();
  titleFont.setPointSizeF(compact ? 11.5 * 0.75 : 12.5 * 0.75);
  title_->setFont(titleFont);
  // Without an explicit minimum, the label would ask for its whole text width and a long title
  // could force the card wider.
  title_->setMinimumWidth(10);
  top->addWidget(title_, 1);
  layout->addLayout(top);

  value_ = new QLabel(formatAmount(value));
  value_->setObjectName(QStringLiteral("statValue"));
  value_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  // Gives 12 points when compact and 14.25 otherwise. It is kept apart from the label's font,
  // which fitValue overwrites.
  baseValuePoints_ = (compact ? 16 : 19) * 0.75;
  QFont valueFont = value_->font();
  valueFont.setWeight(QFont::DemiBold);
  valueFont.setPointSizeF(baseValuePoints_);
  value_->setFont(valueFont);
  // The label must be able to become narrower than its text, or fitValue would never see a lack of
  // room.
  value_->setMinimumWidth(10);
  layout->addWidget(value_);
}

QString StatCard::title() const { return title_->text(); }
QString StatCard::valueText() const { return value_->text(); }

void StatCard::mouseReleaseEvent(QMouseEvent* event) {
  // Dragging off the card before letting go cancels the tap. Other buttons, and cards without an
  // action, go to the base class.
  if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    onTap_();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

void StatCard::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Qt lets the layout handle the resize before this method runs, so value_ already has its new
  // width.
  fitValue();
}

// The amount shrinks to fit the card's width; it never wraps.
void StatCard::fitValue() {
  QFont font = value_->font();
  // Starting from the base size each time lets the amount grow back when the card widens.
  font.setPointSizeF(baseValuePoints_);
  const int available = qMax(10, value_->width());
  // The size is tested before each half-point step, so a compact card goes from 12 down to 6 at
  // the least, and a normal one from 14.25 through 6.25 to 5.75. Text still too wide at that size
  // is left as it is.
  while (font.pointSizeF() > 6 &&
         QFontMetrics(font).horizontalAdvance(value_->text()) > available) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  value_->setFont(font);
}
