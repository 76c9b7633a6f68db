/*
 * Builds the common frame of a settings section and the small pieces placed in it. The constructor
 * stacks a header row over an empty body layout, and a section then adds its own widgets through
 * header() and body(). addSwitchRow appends to whatever layout it is given and returns the switch,
 * which the caller sets and connects. The two style functions only return style sheet text for a
 * button.
 */
#include "widgets/settings_card.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "widgets/app_icons.h"

SettingsCard::SettingsCard(const QString& objectName, const QString& iconName, const QString& title,
                           const QColor& color, QWidget* parent)
    : QFrame(parent) {
  // The name must be set before setBackground runs, because that method builds its selector from
  // objectName().
  setObjectName(objectName);
  setAttribute(Qt::WA_StyledBackground);
  setBackground(QStringLiteral("white"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 16);
  layout->setSpacing(12);
  header_ = new QHBoxLayout;
  header_->setSpacing(10);
  auto* icon = new QLabel;
  icon->setPixmap(AppIcons::tinted(iconName, color, 22));
  header_->addWidget(icon);
  title_ = new QLabel(title);
  title_->setObjectName(QStringLiteral("cardTitle"));
  QFont font = title_->font();
  font.setPixelSize(18);
  font.setBold(true);
  title_->setFont(font);
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
  // Stretch 1 gives the title the spare width, so a widget added to the header later sits at the
  // right end.
  header_->addWidget(title_, 1);
  layout->addLayout(header_);
  body_ = new QVBoxLayout;
  body_->setSpacing(10);
  layout->addLayout(body_);
}

void SettingsCard::setBackground(const QString& color) {
  // The sheet is replaced as a whole, so any other rule set on the card is lost here. The id
  // selector keeps the background and the rounding off child widgets.
  setStyleSheet(
      QStringLiteral("#%1 { background: %2; border-radius: 12px; }").arg(objectName(), color));
}

QCheckBox* addSwitchRow(QVBoxLayout* layout, const QString& objectName, const QString& label,
                        const QString& subtitle) {
  auto* row = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QLabel(label);
  title->setWordWrap(true);
  QFont font = title->font();
  font.setWeight(QFont::Medium);
  title->setFont(font);
  texts->addWidget(title);
  auto* sub = new QLabel(subtitle);
  sub->setWordWrap(true);
  sub->setStyleSheet(QStringLiteral("color: #757575; font-size: 12px;"));
  texts->addWidget(sub);
  row->addLayout(texts, 1);
  auto* toggle = new QCheckBox;
  toggle->setObjectName(objectName);
  // The switch has no text of its own; the label beside it is a separate widget, so assistive
  // tools get the name from here.
  toggle->setAccessibleName(label);
  toggle->setCursor(Qt::PointingHandCursor);
  row->addWidget(toggle, 0, Qt::AlignVCenter);
  layout->addLayout(row);
  return toggle;
}

QString filledButtonStyle(const QString& color) {
  return QStringLiteral(
             "QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
             " padding: 10px 16px; font-weight: 600; } QPushButton:disabled { background: "
             "#BDBDBD; }")
      .arg(color);
}

QString outlinedButtonStyle(const QString& color) {
  // The single arg call fills both %1 places, so text and border share the colour.
  return QStringLiteral(
             "QPushButton { background: white; color: %1; border: 1px solid %1; border-radius: "
             "8px; padding: 10px 16px; } QPushButton:disabled { color: #9E9E9E; border-color: "
             "#BDBDBD; }")
      .arg(color);
}
