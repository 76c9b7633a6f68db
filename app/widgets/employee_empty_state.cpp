/*
 * Lays out a centred notice whose button runs an action that can be replaced at any time. The
 * constructor builds the widgets once, and setContent then swaps the texts and the stored action
 * without touching the layout. The two getters read the labels directly, so no second copy of the
 * texts is kept.
 */
#include "widgets/employee_empty_state.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/app_icons.h"

EmployeeEmptyState::EmployeeEmptyState(const QString& iconName, const QString& actionLabel,
                                       QWidget* parent)
    : QWidget(parent), title_(new QLabel), message_(new QLabel), action_(new QPushButton) {
  setObjectName(QStringLiteral("employeeEmptyState"));
  // The widgets made without a parent become children of this one when they are added to the
  // column, which gives them their owner.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(32, 32, 32, 32);
  column->addStretch(1);
  auto* icon = new QLabel;
  icon->setPixmap(AppIcons::themed(iconName).pixmap(80, 80));
  icon->setAlignment(Qt::AlignCenter);
  column->addWidget(icon);
  column->addSpacing(24);
  title_->setObjectName(QStringLiteral("emptyTitle"));
  title_->setAlignment(Qt::AlignCenter);
  title_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: #424242;"));
  message_->setObjectName(QStringLiteral("emptyMessage"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setStyleSheet(QStringLiteral("color: #757575;"));
  column->addWidget(title_);
  column->addSpacing(8);
  column->addWidget(message_);
  column->addSpacing(24);
  action_->setObjectName(QStringLiteral("emptyActionButton"));
  action_->setText(actionLabel);
  action_->setIcon(AppIcons::themed(QStringLiteral("list-add")));
  column->addWidget(action_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  // Connected once: the click looks up onAction_ when it happens, so setContent never has to
  // reconnect.
  connect(action_, &QPushButton::clicked, this, [this] {
    if (onAction_) onAction_();
  });
}

void EmployeeEmptyState::setContent(const QString& title, const QString& message,
                                    std::function<void()> onAction) {
  title_->setText(title);
  message_->setText(message);
  onAction_ = std::move(onAction);
  // Tests the member, because the parameter has just been moved from.
  action_->setVisible(static_cast<bool>(onAction_));
}

QString EmployeeEmptyState::title() const { return title_->text(); }
QString EmployeeEmptyState::message() const { return message_->text(); }
